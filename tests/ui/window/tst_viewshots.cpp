#include <QDir>
#include <QImage>
#include <QProcess>
#include <QtTest>
#include <algorithm>

#include "foundation/cioutils.h"
#include "shotreading.h"
#include "testfiles.h"
#include "testhome.h"

// build/tools/viewshots: every state as a PNG and a control dump, each in a home of
// its own.
class TestViewshots : public QObject {
    Q_OBJECT

    struct Run {
        int exitCode = -1;
        QString out;
    };

    static Run viewshots(QStringList const& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(cvtest::buildDir() + "/tools/viewshots", args);
        if (!p.waitForFinished(cvshots::runBoundMs())) p.kill();
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAll())};
    }

    QString m_all;  // every state, rendered once

private slots:
    void initTestCase() { m_all = cvtest::temporaryHome() + "/shots"; }

    void listNamesTheStates() {
        const Run run = viewshots({"--list"});
        QCOMPARE(run.exitCode, 0);
        for (const char* name : {"frame-login", "frame-addon-list", "frame-mapping-view", "frame-settings",
                                 "frame-after-login", "frame-theme-off", "frame-select-menu"})
            QVERIFY2(run.out.contains(QString(name) + " "), qPrintable(run.out));
    }

    void allStatesWritten() {
        QStringList names;
        for (QString const& line : viewshots({"--list"}).out.split('\n', Qt::SkipEmptyParts))
            names << line.section(' ', 0, 0);
        QVERIFY(!names.isEmpty());
        const QString folder = m_all;
        const Run run = viewshots({"--all", folder});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out));
        QVERIFY2(run.out.contains(QDir(folder).absolutePath()), qPrintable(run.out));
        for (QString const& name : names) {
            const QImage picture(folder + "/" + name + ".png");
            QVERIFY2(!picture.isNull(), qPrintable(name));
            // The window (960 x 700, or as a state sized it, never below its minimum of
            // 960 x 480), and a menu that opens past its edge drawn whole beside it.
            const QString dump = QString::fromUtf8(cvtest::readFile(folder + "/" + name + ".txt"));
            QVERIFY2(dump.contains("CMainWindow (CMainWindow): shown"), qPrintable(name));
            const QSize window = cvshots::placeInPicture(dump, QStringLiteral("CMainWindow")).size();
            QVERIFY2(window.width() >= 960 && window.height() >= 480, qPrintable(name));
            QVERIFY2(picture.width() >= window.width() && picture.height() >= window.height(), qPrintable(name));
            QCOMPARE(picture.pixelColor(0, 0).alpha(), 255);
        }
        QCOMPARE(QImage(folder + "/frame-addon-list.png").size(), QSize(960, 700));
        const QByteArray login = cvtest::readFile(folder + "/frame-login.txt");
        QVERIFY(login.contains("loginButton (QToolButton): shown checked \"&Login\""));
        QVERIFY(login.contains("waitingWidget (CWaitingWidget): shown"));
        const QByteArray list = cvtest::readFile(folder + "/frame-addon-list.txt");
        QVERIFY(list.contains("addonListButton (QToolButton): shown checked"));
        QVERIFY(list.contains("waitingWidget (CWaitingWidget): hidden"));
        QVERIFY(cvtest::readFile(folder + "/frame-select-menu.txt").contains("selectMenu (QMenu): shown"));
        // The states ran in homes of their own.
        QVERIFY(!QFileInfo::exists(CIOUtils::Path::defaultConfigPath()));
    }

    // Menus open under the buttons they belong to, as on a desktop: the offscreen
    // screen is larger than the window.
    void popupsOpenUnderTheirButtons_data() {
        QTest::addColumn<QString>("shot");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("button");
        QTest::newRow("a row's backup menu") << "list-backup-menu"
                                             << "backupMenu"
                                             << "rowRestoreButton";
        QTest::newRow("the Select menu") << "frame-select-menu"
                                         << "selectMenu"
                                         << "selectButton";
        QTest::newRow("the Sort menu") << "frame-sort-menu"
                                       << "sortMenu"
                                       << "sortButton";
    }
    void popupsOpenUnderTheirButtons() {
        QFETCH(QString, shot);
        QFETCH(QString, menu);
        QFETCH(QString, button);
        const QString dump = QString::fromUtf8(cvtest::readFile(m_all + "/" + shot + ".txt"));
        const QList<QRect> menus = cvshots::placesInDump(dump, menu);
        QVERIFY2(menus.size() == 1, qPrintable(dump));
        // Its top left within 8 px of the button's bottom left: one of the buttons of
        // that name (every row has a Restore button) is the menu's own.
        bool under = false;
        for (QRect const& place : cvshots::placesInDump(dump, button)) {
            const QPoint offset = menus.first().topLeft() - place.bottomLeft();
            under = under || (qAbs(offset.x()) <= 8 && offset.y() >= 0 && offset.y() <= 8);
        }
        QVERIFY2(under, qPrintable(dump));
        // Drawn whole in the picture.
        const QImage picture(m_all + "/" + shot + ".png");
        const QRect window = cvshots::placesInDump(dump, "CMainWindow").value(0);
        QVERIFY(!window.isNull());
        QVERIFY(QRect(QPoint(0, 0), picture.size()).contains(menus.first().translated(-window.topLeft())));
    }

    // The colour most of the given pixels of a picture have.
    static QRgb commonest(QImage const& picture, QList<QPoint> const& pixels) {
        QHash<QRgb, int> counts;
        for (QPoint const& p : pixels) ++counts[picture.pixel(p) & 0xffffff];
        QRgb best = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                best = it.key();
            }
        return best;
    }

    // The states with the keyboard on a control show its focus frame: the control
    // differs from the same view without the focus, and nothing else does (but the
    // control that had the focus there); the frame's colour stands out at least 3:1
    // against what its pixels show without it.
    void focusStatesShowTheFrame_data() {
        QTest::addColumn<QString>("shot");
        QTest::addColumn<QString>("plainShot");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("focusedBefore");  // the control with the focus in the plain shot
        QTest::newRow("toolbar") << "frame-focus-toolbar"
                                 << "frame-addon-list"
                                 << "refreshButton"
                                 << "";
        QTest::newRow("header") << "frame-focus-header"
                                << "frame-addon-list"
                                << "addonMappingsButton"
                                << "";
        QTest::newRow("a row's button") << "list-focus-row-button"
                                        << "list-statuses"
                                        << "rowUpdateButton"
                                        << "";
        QTest::newRow("filter box") << "toolbar-filter-focus"
                                    << "toolbar-filter"
                                    << "filterEdit"
                                    << "";
        QTest::newRow("login field") << "pages-login-focus-password"
                                     << "pages-login"
                                     << "passwordEdit"
                                     << "usernameEdit";
    }
    void focusStatesShowTheFrame() {
        QFETCH(QString, shot);
        QFETCH(QString, plainShot);
        QFETCH(QString, control);
        QFETCH(QString, focusedBefore);
        const QImage focused(m_all + "/" + shot + ".png");
        const QImage plain(m_all + "/" + plainShot + ".png");
        QCOMPARE(focused.size(), plain.size());
        const QString dump = QString::fromUtf8(cvtest::readFile(m_all + "/" + shot + ".txt"));
        const QRect place = cvshots::placeInPicture(dump, control);
        QVERIFY2(!place.isEmpty(), qPrintable(dump));
        const QRect before = focusedBefore.isEmpty() ? QRect() : cvshots::placeInPicture(dump, focusedBefore);
        QList<QPoint> frame;
        int outside = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x) {
                if (focused.pixel(x, y) == plain.pixel(x, y)) continue;
                if (place.contains(x, y))
                    frame << QPoint(x, y);
                else if (!before.contains(x, y))
                    ++outside;
            }
        QVERIFY2(frame.size() > 20, qPrintable(QString::number(frame.size())));
        QCOMPARE(outside, 0);
        // The frame runs along the control's edge: its pixels reach all four sides.
        int left = place.right(), right = place.left(), top = place.bottom(), bottom = place.top();
        for (QPoint const& p : frame) {
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
        QVERIFY2(left - place.left() <= 6 && place.right() - right <= 6 && top - place.top() <= 6 &&
                     place.bottom() - bottom <= 6,
                 qPrintable(QStringLiteral("frame %1,%2 to %3,%4 in %5,%6 %7x%8")
                                .arg(left)
                                .arg(top)
                                .arg(right)
                                .arg(bottom)
                                .arg(place.x())
                                .arg(place.y())
                                .arg(place.width())
                                .arg(place.height())));
        const QRgb frameColour = commonest(focused, frame);
        const QRgb underneath = commonest(plain, frame);
        const double ratio = cvshots::contrastRatio(frameColour, underneath);
        QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("frame #%1 on #%2: %3:1")
                                              .arg(frameColour, 6, 16, QLatin1Char('0'))
                                              .arg(underneath, 6, 16, QLatin1Char('0'))
                                              .arg(ratio, 0, 'f', 2)));
    }

    // The settings states of a logged-in user show one: the header offers the list and
    // the mapping view, the banner and the account section greet the user.
    void settingsStatesOfALoggedInUser() {
        for (char const* shot :
             {"pages-settings-top", "pages-settings-paths", "pages-settings-bottom", "pages-settings-saved",
              "pages-settings-proxy-disabled", "pages-settings-proxy-enabled"}) {
            const QByteArray dump = cvtest::readFile(m_all + "/" + shot + ".txt");
            QVERIFY2(dump.contains("addonListButton (QToolButton): shown unchecked"), shot);
            QVERIFY2(dump.contains("addonMappingsButton (QToolButton): shown unchecked"), shot);
            QVERIFY2(dump.contains("loginButton (QToolButton): hidden"), shot);
            QVERIFY2(dump.contains("bannerLabel (QLabel): shown \"Welcome <b>pilot</b>. The current AIRAC cycle"),
                     shot);
            QVERIFY2(dump.contains("accountNameLabel (QLabel): shown \"Welcome pilot.\""), shot);
        }
        const QByteArray out = cvtest::readFile(m_all + "/pages-settings-logged-out.txt");
        QVERIFY(out.contains("loginButton (QToolButton): shown unchecked"));
        QVERIFY(out.contains("accountNameLabel (QLabel): hidden"));
    }

    void namedStatesAndWrongUse() {
        const QString folder = cvtest::temporaryHome() + "/named";
        QCOMPARE(viewshots({folder, "frame-settings"}).exitCode, 0);
        QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList{"frame-settings.png", "frame-settings.txt"}));
        QCOMPARE(viewshots({folder, "no-such-state"}).exitCode, 2);
        QCOMPARE(viewshots({}).exitCode, 2);
        QCOMPARE(viewshots({"--all"}).exitCode, 2);
    }
};

CV_TEST_MAIN(TestViewshots)
#include "tst_viewshots.moc"
