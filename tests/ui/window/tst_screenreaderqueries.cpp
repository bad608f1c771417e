// What screen readers read of the window over the desktop's accessibility bus, and
// that no question they ask ends the program: each chooser heard with its current
// entry and its caption once, also after a change of entry; each scroll area, asked
// for a child index it told a moment before its scroll bar went, answers with none.

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QtTest>
#include <functional>

#include "foundation/cioutils.h"
#include "foundation/cnetworkstatus.h"
#include "guikit.h"
#include "rowfixture.h"
#include "ui/list/cnormalview.h"
#include "ui/pages/csettingsview.h"
#include "ui/pages/cwelcomeview.h"
#include "ui/window/cmainwindow.h"

namespace {

const QString kAddon = QStringLiteral("Aerovanta Skyliner A320");

// The captions a screen reader says with the interface's name: its labels' names.
QStringList labelsOf(QAccessibleInterface* face) {
    QStringList labels;
    for (auto const& relation : face->relations(QAccessible::Label))
        if (relation.first) labels << relation.first->text(QAccessible::Name).trimmed();
    return labels;
}

// A scroll area in the two sizes the test asks of it: one that shows its vertical
// scroll bar, one that needs none.
struct Scrolled {
    QAbstractScrollArea* area = nullptr;
    std::function<void()> showBar;
    std::function<void()> dropBar;
};

}  // namespace

class TestScreenReaderQueries : public QObject {
    Q_OBJECT
    std::unique_ptr<CMainWindow> m_window;
    std::unique_ptr<QWidget> m_standalone;  // a scroll area the window does not make

    // The window on the list, past the overlay of the start.
    void openWindow() {
        m_window = cvgui::makeWindow();
        m_window->switchView(DISPLAY_MODE_ADDON_LIST);
    }

    // The view's scroll area and what shows and drops its scroll bar: the window
    // short and tall for the pages; messages added and closed for the message strip.
    Scrolled scrolled(QString const& view) {
        auto windowHeight = [this](int height) { return [this, height] { m_window->resize(800, height); }; };
        if (view == QLatin1String("welcome") || view == QLatin1String("dialog")) {
            QAbstractScrollArea* area = nullptr;
            if (view == QLatin1String("welcome")) {
                area = new CWelcomeView(nullptr);
            } else {
                auto* plain = new QScrollArea;
                auto* content = new QWidget;
                content->setFixedSize(300, 600);
                plain->setWidget(content);
                area = plain;
            }
            m_standalone.reset(area);
            cvgui::showWindow(area);
            return {area, [area] { area->resize(800, 60); }, [area] { area->resize(800, 1600); }};
        }
        openWindow();
        if (view == QLatin1String("messages")) {
            auto texts = [] {
                QStringList texts;
                for (int i = 1; i <= 6; ++i) texts << QStringLiteral("Warning number %1.").arg(i);
                return texts;
            };
            CMainWindow* window = m_window.get();
            return {cvgui::find<QAbstractScrollArea>(window, QStringLiteral("messageList")),
                    [window, texts] {
                        for (QString const& text : texts()) window->addMessage(5, text);
                    },
                    [window, texts] {
                        for (QString const& text : texts().mid(1)) window->removeMessage(text);
                    }};
        }
        if (view == QLatin1String("list") || view == QLatin1String("mappings")) {
            for (int i = 0; i < 8; ++i) {
                const QString name = QStringLiteral("%1 %2").arg(kAddon).arg(i);
                auto addon = cvgui::addSupportedAddon(name, {{SIM_FSX, QStringLiteral("/Volumes/Sims/") + name}});
                if (!rowfixture::addRow(*m_window, addon, 0, 1805, 2, STATUS_CURRENT))
                    QTest::qFail("no row", __FILE__, __LINE__);
            }
            if (view == QLatin1String("mappings")) m_window->switchView(DISPLAY_MODE_ADDON_MAPPING);
            return {m_window->normalView(), windowHeight(420), windowHeight(1600)};
        }
        if (view == QLatin1String("settings")) {
            m_window->switchView(DISPLAY_MODE_SETTINGS);
            m_window->settingsView()->setUserLoggedIn(true);  // every section shown
            return {m_window->settingsView(), windowHeight(420), windowHeight(2400)};
        }
        m_window->switchView(DISPLAY_MODE_LOGIN);
        // The form is short: its bar shows only below the window's least height (as
        // with a large font).
        CMainWindow* window = m_window.get();
        return {cvgui::find<QAbstractScrollArea>(window, QStringLiteral("loginView")),
                [window] {
                    window->setMinimumSize(0, 0);
                    window->resize(960, 300);
                },
                windowHeight(1600)};
    }

private slots:
    void init() { cvgui::keepServerLocal(); }
    void cleanup() {
        m_window.reset();
        m_standalone.reset();
        cvgui::clearCatalogues();
        QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat).remove(QStringLiteral("server/region"));
    }

    // The bridge reads a chooser's entry only from its name, and reads the name again
    // when told of a change of entry. A chooser with a caption beside it is named by
    // its entry (the caption comes as its label); one without by "caption: entry".
    // Down steps to the next entry: the name is told changed and reads it.
    void chooserHeardWithItsEntry_data() {
        QTest::addColumn<QString>("chooser");
        QTest::addColumn<int>("view");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("labelled");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("language") << "languageCombo" << int(DISPLAY_MODE_SETTINGS) << "Language" << true << "English"
                                  << "Deutsch";
        QTest::newRow("download region") << "regionCombo" << int(DISPLAY_MODE_SETTINGS) << "Download Region" << true
                                         << "Europe"
                                         << "North America";
        QTest::newRow("new mapping's add-on")
            << "addonComboBox" << int(DISPLAY_MODE_ADDON_MAPPING) << "Addon" << false
            << "Addon: Please select an addon..." << QStringLiteral("Addon: ") + kAddon;
        QTest::newRow("new mapping's install target") << "installTargetComboBox" << int(DISPLAY_MODE_ADDON_MAPPING)
                                                      << "Install into" << false << "Install into..."
                                                      << "Install into: Flight Simulator X";
    }
    void chooserHeardWithItsEntry() {
        QFETCH(QString, chooser);
        QFETCH(int, view);
        QFETCH(QString, caption);
        QFETCH(bool, labelled);
        QFETCH(QString, before);
        QFETCH(QString, after);
        CNetworkStatus::instance()->addServer(QStringLiteral("EU"), QStringLiteral("Europe"));
        CNetworkStatus::instance()->addServer(QStringLiteral("US"), QStringLiteral("North America"));
        QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat)
            .setValue(QStringLiteral("server/region"), QStringLiteral("EU"));
        cvgui::addSupportedAddon(kAddon, {{SIM_FSX, QStringLiteral("/Volumes/Sims/A320")}});
        openWindow();
        m_window->switchView(view);
        if (view == DISPLAY_MODE_SETTINGS) m_window->settingsView()->setUserLoggedIn(true);  // every section shown
        if (view == DISPLAY_MODE_ADDON_MAPPING) cvgui::click(m_window.get(), QStringLiteral("addButton"));
        auto* box = cvgui::find<QComboBox>(m_window.get(), chooser);
        QVERIFY(box);
        if (chooser == QLatin1String("languageCombo")) box->addItem(QStringLiteral("Deutsch"));
        if (chooser == QLatin1String("installTargetComboBox")) {
            auto* addons = cvgui::find<QComboBox>(m_window.get(), QStringLiteral("addonComboBox"));
            QVERIFY(addons);
            addons->setCurrentIndex(addons->findText(kAddon));
        }
        QVERIFY2(box->isVisibleTo(m_window.get()) && box->isEnabled(), qPrintable(chooser));
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box);
        QVERIFY(face);
        QCOMPARE(face->role(), QAccessible::ComboBox);
        QCOMPARE(face->text(QAccessible::Name), before);

        // The caption is heard once: from the label, or from the name.
        const QStringList labels = labelsOf(face);
        QCOMPARE(labels, labelled ? QStringList{caption} : QStringList());
        QCOMPARE((labels + QStringList{face->text(QAccessible::Name)}).join(QLatin1Char(' ')).count(caption), 1);

        cvgui::ShownToScreenReaders bus;
        box->setFocus(Qt::TabFocusReason);
        const int was = box->currentIndex();
        QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(box->currentIndex(), was + 1);
        QCOMPARE(face->text(QAccessible::Name), after);
        QCOMPARE(face->text(QAccessible::Value), box->currentText());
        const QStringList told = bus.namesOf(box);
        QVERIFY2(!told.isEmpty(), "no name change told");
        QCOMPARE(told.last(), after);
    }

    // Every scroll area, the window's and one it does not make, answers as Qt's own:
    // a client whose children are the viewport and, while it shows, the scroll bar's
    // container. Asked for a child past its last once the bar went (as a screen
    // reader asks for an index it learnt a moment before), it answers with none.
    // Last: Qt's own interface reads past its list there, which ends the program.
    void scrollAreaAnswersNoChildPastItsLast_data() {
        QTest::addColumn<QString>("view");
        QTest::newRow("add-on list") << "list";
        QTest::newRow("mappings") << "mappings";
        QTest::newRow("settings") << "settings";
        QTest::newRow("messages") << "messages";
        QTest::newRow("login") << "login";
        QTest::newRow("welcome") << "welcome";
        QTest::newRow("a dialog's scroll area") << "dialog";
    }
    void scrollAreaAnswersNoChildPastItsLast() {
        QFETCH(QString, view);
        const Scrolled scroll = scrolled(view);
        QVERIFY(scroll.area);
        QScrollBar* bar = scroll.area->verticalScrollBar();
        QWidget* viewport = scroll.area->viewport();
        scroll.showBar();
        QTRY_VERIFY(bar->isVisible());
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(scroll.area);
        QVERIFY(face);
        QCOMPARE(face->role(), QAccessible::Client);
        QCOMPARE(face->childCount(), 2);
        QCOMPARE(face->child(0)->object(), static_cast<QObject*>(viewport));
        QCOMPARE(face->child(1)->object(), static_cast<QObject*>(bar->parentWidget()));
        QCOMPARE(face->indexOfChild(face->child(1)), 1);

        scroll.dropBar();
        QTRY_VERIFY(!bar->isVisible());
        QCOMPARE(face->childCount(), 1);
        QVERIFY(!face->child(1));
        QVERIFY(!face->child(2));
        QVERIFY(!face->child(-1));
        QCOMPARE(face->child(0)->object(), static_cast<QObject*>(viewport));
        QCOMPARE(face->indexOfChild(QAccessible::queryAccessibleInterface(bar->parentWidget())), -1);
    }
};

CV_GUI_TEST_MAIN(TestScreenReaderQueries)
#include "tst_screenreaderqueries.moc"
