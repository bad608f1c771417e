#include "testhome.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <cstdlib>
#include <unistd.h>

namespace cvtest {

namespace {
QString g_root;

QString baseTemp() {
    const char* t = std::getenv("TMPDIR");
    if (t && *t && QDir(QString::fromLocal8Bit(t)).exists()) return QString::fromLocal8Bit(t);
    return QStringLiteral("/tmp");
}

void removeRoot() {
    if (!g_root.isEmpty()) QDir(g_root).removeRecursively();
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
        QByteArray templ = QFile::encodeName(baseTemp() + QStringLiteral("/cvtest-XXXXXX"));
        char* made = mkdtemp(templ.data());
        if (!made) qFatal("cannot create a temporary home");
        g_root = QFile::decodeName(made);
        std::atexit(removeRoot);
        pointEnvironment();
    }
    return temporaryHome();
}

QString temporaryHome() { return g_root.isEmpty() ? QString() : g_root + QStringLiteral("/home"); }

void resetTemporaryHome() {
    if (g_root.isEmpty()) {
        setUpTemporaryHome();
        return;
    }
    for (const char* sub : {"/home", "/tmp", "/run"}) QDir(g_root + QLatin1String(sub)).removeRecursively();
    pointEnvironment();
}

QString buildDir() { return QString::fromLocal8Bit(qgetenv("CV_BUILD_DIR")); }
QString sourceDir() { return QString::fromLocal8Bit(qgetenv("CV_SOURCE_DIR")); }

}  // namespace cvtest
