#include "testhome.h"

#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <cerrno>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CV_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(CV_TEST_ASAN)
#define CV_TEST_ASAN 1
#endif
#if defined(CV_TEST_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif

namespace cvtest {

namespace {
QString g_root;

QString baseTemp() {
    const char* t = std::getenv("TMPDIR");
    if (t && *t && QDir(QString::fromLocal8Bit(t)).exists()) return QString::fromLocal8Bit(t);
    return QStringLiteral("/tmp");
}

// The root's path as plain bytes: a sanitizer's leak report runs the clean-up after
// static objects such as g_root are destroyed, so it must not touch them.
char g_rootPath[4096];

int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    return 0;
}

void removeRoot() {
    if (g_rootPath[0]) ::nftw(g_rootPath, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Each temporary home holds the id of the process that made it. A home whose process
// is gone - killed at a time-out, or ended by a crash or a sanitizer report before its
// clean-up could run - is removed by the next test that starts.
const char kOwnerFile[] = "/owner.pid";

void removeAbandonedHomes(const QString& base) {
    const QFileInfoList homes =
        QDir(base).entryInfoList({QStringLiteral("cvtest-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& home : homes) {
        if (home.isSymLink() || home.ownerId() != ::getuid()) continue;
        QFile owner(home.filePath() + QLatin1String(kOwnerFile));
        if (!owner.open(QIODevice::ReadOnly)) continue;
        bool ok = false;
        const long pid = owner.read(32).trimmed().toLong(&ok);
        owner.close();
        if (!ok || pid <= 0) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        QDir(home.filePath()).removeRecursively();
    }
}

void pointEnvironment() {
    const QString home = g_root + QStringLiteral("/home");
    const QString tmp = g_root + QStringLiteral("/tmp");
    const QString run = g_root + QStringLiteral("/run");
    for (const QString& d : {home, tmp, run}) QDir().mkpath(d);
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", QFile::encodeName(home));
    qputenv("TMPDIR", QFile::encodeName(tmp));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
    // Keep XDG lookups inside the temporary home too.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/.cache")));
}
}  // namespace

QString setUpTemporaryHome() {
    if (g_root.isEmpty()) {
        const QString base = baseTemp();
        removeAbandonedHomes(base);
        QByteArray templ = QFile::encodeName(base + QStringLiteral("/cvtest-XXXXXX"));
        char* made = mkdtemp(templ.data());
        if (!made) qFatal("cannot create a temporary home");
        g_root = QFile::decodeName(made);
        ::snprintf(g_rootPath, sizeof g_rootPath, "%s", made);
        QFile owner(g_root + QLatin1String(kOwnerFile));
        if (owner.open(QIODevice::WriteOnly)) owner.write(QByteArray::number(qint64(::getpid())));
        std::atexit(removeRoot);
#if defined(CV_TEST_ASAN)
        // A sanitizer report ends the process without running atexit handlers.
        __sanitizer_set_death_callback(removeRoot);
#endif
        pointEnvironment();
    }
    return temporaryHome();
}

QString temporaryHome() {
    return g_root.isEmpty() ? QString() : g_root + QStringLiteral("/home");
}

void resetTemporaryHome() {
    if (g_root.isEmpty()) {
        setUpTemporaryHome();
        return;
    }
    for (const char* sub : {"/home", "/tmp", "/run"}) QDir(g_root + QLatin1String(sub)).removeRecursively();
    pointEnvironment();
}

QString buildDir() {
    return QString::fromLocal8Bit(qgetenv("CV_BUILD_DIR"));
}
QString sourceDir() {
    return QString::fromLocal8Bit(qgetenv("CV_SOURCE_DIR"));
}

}  // namespace cvtest
