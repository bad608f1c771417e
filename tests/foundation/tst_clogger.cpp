#include <QDir>
#include <QRegularExpression>
#include <QtTest>
#include <thread>
#include <vector>

#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "testhome.h"

namespace {
QString logPath() {
    return CIOUtils::Path::defaultLogPath(CLogger::LOG_FILENAME);
}

QByteArray logBytes() {
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

QStringList logLines() {
    QString text = QString::fromUtf8(logBytes());
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

const QString kTime = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");
}  // namespace

class TestCLogger : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        cvtest::resetTemporaryHome();
        CLogger::LOG_FILENAME = QStringLiteral("20260101-120000.log");
    }

    void commonCallFiltersBelowSix_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("written");
        QTest::newRow("negative") << -7 << false;
        QTest::newRow("1") << 1 << false;
        QTest::newRow("5") << 5 << false;
        QTest::newRow("6") << 6 << true;
        QTest::newRow("8") << 8 << true;
    }
    void commonCallFiltersBelowSix() {
        QFETCH(int, level);
        QFETCH(bool, written);
        CLogger::Log(level, "fn", "/src/a.cpp", 42, "message text");
        QCOMPARE(QFile::exists(logPath()), written);
        if (!written) return;
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 1);
        const QRegularExpression format(
            QStringLiteral("^\\[%1\\]\\[%2\\]\\[0\\] - fn \\[a:42\\]: message text$").arg(kTime).arg(level));
        QVERIFY2(format.match(lines.first()).hasMatch(), qPrintable(lines.first()));
    }

    void errorCodeCallAlwaysWrites() {
        CLogger::Log(1, 503, "get", "/src/b.cpp", 7, "down");
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 1);
        const QRegularExpression format(
            QStringLiteral("^\\[%1\\]\\[Web Service: 1\\]\\[503\\] - get \\[b:7\\]: down$").arg(kTime));
        QVERIFY2(format.match(lines.first()).hasMatch(), qPrintable(lines.first()));
    }

    void exceptionRecords() {
        CLogger::Log(Exception{12, 5, "quiet", 1, "f", "g.cpp"});
        QVERIFY(!QFile::exists(logPath()));
        CLogger::Log(Exception{12, 7, "it failed", 99, "run", "/src/c.cpp"});
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 1);
        const QRegularExpression format(
            QStringLiteral("^\\[%1\\]\\[7\\]\\[12\\] - run \\[c:99\\]: it failed$").arg(kTime));
        QVERIFY2(format.match(lines.first()).hasMatch(), qPrintable(lines.first()));
    }

    void webServiceCall() {
        CLogger::Log(QString("operator()"), QString("reply"));
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^\\[%1\\]\\[operator\\(\\)\\]: reply$").arg(kTime))
                     .match(lines.first())
                     .hasMatch(),
                 qPrintable(lines.first()));
    }

    void macrosNameTheirPlace() {
        CV_LOG(6, "from macro");
        CV_LOG_CODE(1, 3, "coded");
        CLogger::Log(CV_EXCEPTION(4, 8, "raised"));
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 3);
        for (const QString& line : lines) {
            QVERIFY2(line.contains("macrosNameTheirPlace [tst_clogger:"), qPrintable(line));
        }
        QVERIFY(lines.at(1).contains("[Web Service: 1][3]"));
        QVERIFY(lines.at(2).contains("[8][4]"));
    }

    // Lines name a source file by its base name, with the two folders that the log
    // formats keep; never by the folders of the machine that built the program.
    void sourceNames_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("downloader") << "/home/b/src/downloader/chttpdownloadmanager.cpp"
                                    << "downloader/chttpdownloadmanager";
        QTest::newRow("ui") << "/home/b/src/ui/cmainwindow_feedback.cpp"
                            << "ui/cmainwindow_feedback";
        QTest::newRow("ui feature folder") << "/home/b/src/ui/window/cmainwindow_feedback.cpp"
                                           << "ui/cmainwindow_feedback";
        QTest::newRow("under another ui") << "/home/b/src/ui/x/window/cmainwindow.cpp"
                                          << "cmainwindow";
        QTest::newRow("other folder") << "/home/b/src/session/cinitializer.cpp"
                                      << "cinitializer";
        QTest::newRow("header") << "/home/b/src/downloader/cfilepiece.h"
                                << "downloader/cfilepiece";
        QTest::newRow("windows separators") << "C:\\b\\src\\ui\\cmainwindow.cpp"
                                            << "ui/cmainwindow";
        QTest::newRow("already a name") << "cinitializer"
                                        << "cinitializer";
        QTest::newRow("already with folder") << "downloader/chttpdownloadworker"
                                             << "downloader/chttpdownloadworker";
        QTest::newRow("bare file") << "main.cpp"
                                   << "main";
    }
    void sourceNames() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(CLogger::sourceName(path), name);
        CLogger::Log(6, 0, "f", path, 1, "m");
        QVERIFY2(logLines().value(0).endsWith(QStringLiteral(" - f [%1:1]: m").arg(name)),
                 qPrintable(logLines().value(0)));
    }

    // Query values that look like credentials never reach the file, whoever logs them.
    void credentialsAreMasked() {
        CLogger::Log(6, 0, "f", "x.cpp", 1,
                     "GET http://h/a%2Fb.zip?Token=SeCrEt1&sig=s2;KEY=k3&signature=s4&monkey=m5#frag 'q?token=t6'");
        CLogger::LogMessage("plain http://h/p?x=1&token=t7");
        const QByteArray text = logBytes();
        for (const char* secret : {"SeCrEt1", "s2", "k3", "s4", "m5", "t6", "t7"})
            QVERIFY2(!text.contains(secret), secret);
        // A harmless name that holds one of the words ("monkey") is masked as well.
        QVERIFY(text.contains("a%2Fb.zip?Token=***&sig=***;KEY=***&signature=***&monkey=***#frag 'q?token=***'"));
        QVERIFY(text.contains("plain http://h/p?x=1&token=***\n"));
    }

    void lineEnds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << "a" << QByteArray("a\n");
        QTest::newRow("lf") << "a\n" << QByteArray("a\n");
        QTest::newRow("cr") << "a\r" << QByteArray("a\r");
        QTest::newRow("crlf") << "a\r\n" << QByteArray("a\r\n");
        QTest::newRow("inner lf") << "a\nb" << QByteArray("a\nb\n");
        QTest::newRow("nul") << QString::fromLatin1("ab\0cd", 5) << QByteArray("ab\n");
        QTest::newRow("utf-8") << QString::fromUtf8("grüß") << QByteArray("gr\xC3\xBC\xC3\x9F\n");
    }
    void lineEnds() {
        QFETCH(QString, text);
        QFETCH(QByteArray, written);
        CLogger::LogMessage(text);
        QCOMPARE(logBytes(), written);
    }

    void percentSignsInValuesStayText() {
        CLogger::Log(6, "f%5", "/src/%1.cpp", 3, "GET /a%20b %1");
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().endsWith("][6][0] - f%5 [%1:3]: GET /a%20b %1"), qPrintable(lines.first()));
    }

    void emptyMessageCreatesNothing() {
        CLogger::LogMessage(QString());
        QVERIFY(!QFile::exists(logPath()));
        QVERIFY(QDir(QFileInfo(logPath()).path()).exists());
    }

    void appendsAndRecreatesTheFolder() {
        CLogger::LogMessage("one");
        CLogger::LogMessage("two");
        QCOMPARE(logBytes(), QByteArray("one\ntwo\n"));
        QVERIFY(QDir(QFileInfo(logPath()).path()).removeRecursively());
        CLogger::LogMessage("three");
        QCOMPARE(logBytes(), QByteArray("three\n"));
    }

    void dataFolderIsPrivate() {
        CLogger::LogMessage("x");
        const QFileInfo data(QDir::cleanPath(CIOUtils::Path::defaultDataPath()));
        QVERIFY(data.isDir());
        QCOMPARE(data.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
    }

    // Lines written from eight threads at once all arrive whole.
    void concurrentLinesStayWhole() {
        constexpr int kThreads = 8;
        constexpr int kLines = 150;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                const QString body(600 + t, QChar('a' + t));
                for (int i = 0; i < kLines; ++i)
                    CLogger::Log(6, 0, "worker", "w.cpp", t, QStringLiteral("%1|%2|").arg(i).arg(body));
            });
        }
        for (std::thread& thread : threads) thread.join();

        const QStringList lines = logLines();
        QCOMPARE(lines.size(), kThreads * kLines);
        QVector<QSet<int>> seen(kThreads);
        const QRegularExpression format(
            QStringLiteral("^\\[%1\\]\\[Web Service: 6\\]\\[0\\] - worker \\[w:(\\d)\\]: (\\d+)\\|([a-h]+)\\|$")
                .arg(kTime));
        for (const QString& line : lines) {
            const QRegularExpressionMatch match = format.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line.left(120)));
            const int t = match.captured(1).toInt();
            QCOMPARE(match.captured(3), QString(600 + t, QChar('a' + t)));
            seen[t].insert(match.captured(2).toInt());
        }
        for (int t = 0; t < kThreads; ++t) QCOMPARE(seen[t].size(), kLines);
    }
};

CV_TEST_MAIN(TestCLogger)
#include "tst_clogger.moc"
