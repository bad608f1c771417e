/*
 * Tests the command line tool and the main program from outside, as child processes whose HOME is
 * a temporary folder. Most tests run the tool through cvtool() or line() and compare its exit code
 * and text, then look at the files it left behind. In these tests exit code 1 means that the
 * operation failed and 2 that the arguments were not usable. Each test starts from init(), since
 * settings and files in the shared home would otherwise carry over to the next.
 */
#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include "cvtoolrun.h"
#include "foundation/cioutils.h"
#include "testhome.h"

namespace {
using Run = cvtest::CvtoolRun;

// The bytes are the same on each call, so a test can rebuild the expected content instead of
// keeping it: 11, 48, 85 and so on, modulo 256. A shorter pattern is a prefix of a longer one,
// which hashFile() relies on.
QByteArray pattern(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) bytes[i] = char((i * 37 + 11) & 0xff);
    return bytes;
}

// The QFile closes on return, which flushes the bytes before a child process opens the file.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from one that is empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QProcessEnvironment environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only HOME is replaced; the child still gets PATH and the rest of the test's own environment.
    env.insert("HOME", cvtest::temporaryHome());
    return env;
}
}  // namespace

class TestCvtoolFoundation : public QObject {
    Q_OBJECT

    Run cvtool(const QStringList& args) { return cvtest::runCvtool(args, environment(), 30000); }

    // Gives the output without its final newline. A non-zero exit code or a missing newline gives
    // "<failed>", so an empty result means that the program succeeded and printed an empty line.
    QString line(const QStringList& args) {
        const Run run = cvtool(args);
        return run.exitCode == 0 && run.text.endsWith('\n') ? run.text.chopped(1) : QStringLiteral("<failed>");
    }

private Q_SLOTS:
    void init() { cvtest::resetTemporaryHome(); }

    void cipherRoundTrip() {
        const QString text = QString::fromUtf8("ä ö x");
        const QString cipher = line({"encrypt", text});
        QVERIFY(!cipher.isEmpty() && cipher != "<failed>");
        QCOMPARE(line({"decrypt", cipher}), text);
        const QString keyed = line({"encrypt", text, "0123456789abcdef"});
        QVERIFY(keyed != cipher);
        QCOMPARE(line({"decrypt", keyed, "0123456789abcdef"}), text);
        QCOMPARE(line({"decrypt", keyed, ""}), QString());
        QCOMPARE(cvtool({"encrypt"}).exitCode, 2);
    }

    void filePassword() {
        const QString password = line({"file-password", "42"});
        // 56 characters ending in "==" fit Base64 of 40 bytes: 14 groups of 3 bytes make 42, less
        // 2 for the padding.
        QCOMPARE(password.length(), 56);
        QVERIFY(password.endsWith("=="));
    }

    void paths() {
        const Run run = cvtool({"paths"});
        QCOMPARE(run.exitCode, 0);
        // This path ends in a slash, so the names below are appended without one.
        // QStringList::contains() matches whole lines, not parts of them.
        const QString data = cvtest::temporaryHome() + "/aerovanta/cyclevane/";
        const QStringList lines = run.text.split('\n', Qt::SkipEmptyParts);
        QVERIFY(lines.contains("data=" + data));
        QVERIFY(lines.contains("config=" + data + "settings.conf"));
        QVERIFY(lines.contains("logs=" + data + "logs"));
        QVERIFY(lines.contains("server=https://api.aerovanta.com"));
        for (const QString& l : lines) QVERIFY2(l.contains('='), qPrintable(l));
    }

    void hashFile() {
        const QString dir = cvtest::temporaryHome();
        QVERIFY(writeFile(dir + "/short", pattern(1023)));
        QVERIFY(writeFile(dir + "/long", pattern(5000)));
        QCOMPARE(line({"hash-file", dir + "/short"}),
                 QString::fromLatin1(QCryptographicHash::hash(pattern(1023), QCryptographicHash::Md5).toHex()));
        const Run missingRun = cvtool({"hash-file", dir + "/missing"});
        // A missing file is no error for this command: it exits with 0 and prints an empty line.
        QCOMPARE(missingRun.exitCode, 0);
        QCOMPARE(missingRun.text, QString("\n"));
        // Only the first 1024 bytes count, so the 5000-byte file has the digest of pattern(1024).
        // The 1023-byte file above stays below that limit and is hashed whole.
        QCOMPARE(line({"hash-file", dir + "/long"}),
                 QString::fromLatin1(QCryptographicHash::hash(pattern(1024), QCryptographicHash::Md5).toHex()));
    }

    void failedCopyAndRenameKeepTheDestination() {
        const QString dir = cvtest::temporaryHome();
        // A folder as the source makes both commands fail while the destination exists, the case
        // in which replacing it too early would lose its content.
        QVERIFY(QDir().mkpath(dir + "/srcdir/inner"));
        QVERIFY(writeFile(dir + "/dst", pattern(3000)));
        QCOMPARE(cvtool({"copy", dir + "/srcdir", dir + "/dst"}).exitCode, 1);
        QCOMPARE(cvtool({"rename", dir + "/srcdir", dir + "/dst"}).exitCode, 1);
        QCOMPARE(cvtool({"copy", dir + "/missing", dir + "/dst"}).exitCode, 1);
        QCOMPARE(readFile(dir + "/dst"), pattern(3000));

        QVERIFY(writeFile(dir + "/src", "fresh"));
        QCOMPARE(cvtool({"copy", dir + "/src", dir + "/dst"}).exitCode, 0);
        // The new content is much shorter than the 3000 bytes before it, so an old tail left in
        // place would show.
        QCOMPARE(readFile(dir + "/dst"), QByteArray("fresh"));
        QVERIFY(writeFile(dir + "/src", "moved"));
        QCOMPARE(cvtool({"rename", dir + "/src", dir + "/dst"}).exitCode, 0);
        QCOMPARE(readFile(dir + "/dst"), QByteArray("moved"));
        QVERIFY(!QFile::exists(dir + "/src"));
    }

    void displayUnderASimulatorRoot() {
        QCOMPARE(cvtool({"simroot", "set", "XP11", "/sims/X"}).exitCode, 0);
        QCOMPARE(line({"simroot", "get", "XP11"}), QString("/sims/X"));
        // The root was set as "/sims/X" and still matches "/sims/x", so case is ignored. The
        // matched part becomes "<XP11>", and the result ends in a slash.
        QCOMPARE(line({"display", "/sims/x/Aircraft/a", "20"}), QString("<XP11>/Aircraft/a/"));
        // Qt gives each class of user one hex digit; the mask keeps user, group and other and
        // drops the separate owner digit. 0x0600 is read and write for the user alone.
        QCOMPARE(QFileInfo(CIOUtils::Path::defaultConfigPath()).permissions() & 0x0777,
                 QFileDevice::Permissions(0x0600));
        // Setting a root without a path clears it, and reading it back then gives an empty line.
        QCOMPARE(cvtool({"simroot", "set", "XP11"}).exitCode, 0);
        QCOMPARE(line({"simroot", "get", "XP11"}), QString());
        QCOMPARE(cvtool({"display", "/x", "many"}).exitCode, 2);
        QCOMPARE(cvtool({"simroot", "list"}).exitCode, 2);
    }

    // A run of the program makes the log folder and keeps the data folder private,
    // also when an earlier version left it open.
    void programRunMakesItsLogFolder() {
        const QString data = cvtest::temporaryHome() + "/aerovanta/cyclevane";
        {
            // Keep the run's connectivity probe on this machine.
            QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
            // The settings object writes its file when it is destroyed at the closing brace. The
            // file must exist before its permissions are widened and before the program starts.
            settings.setValue("server/address", "http://127.0.0.1:9");
        }
        QVERIFY(QFile::setPermissions(data, QFileDevice::Permissions(0x7755)));
        QVERIFY(QFile::setPermissions(CIOUtils::Path::defaultConfigPath(), QFileDevice::Permissions(0x6644)));
        QVERIFY(!QFileInfo::exists(data + "/logs"));

        QProcess program;
        QProcessEnvironment env = environment();
        // Lets the graphical program start on a machine without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.start(cvtest::buildDir() + "/cyclevane", QStringList{});
        QVERIFY(program.waitForStarted(10000));
        // The program keeps running, so the test polls for its effects instead of waiting for it
        // to end. The folder's permissions are polled as well, because they may change after the
        // log folder appears.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(data + "/logs").isDir(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(data).permissions() & 0x0777, QFileDevice::Permissions(0x0700), 10000);
        // The program is stopped and waited for before the last check, so nothing changes the
        // settings file while it is looked at.
        program.kill();
        program.waitForFinished(10000);
        QCOMPARE(QFileInfo(CIOUtils::Path::defaultConfigPath()).permissions() & 0x0777,
                 QFileDevice::Permissions(0x0600));
    }
};

CV_TEST_MAIN(TestCvtoolFoundation)
#include "tst_cvtool_foundation.moc"
