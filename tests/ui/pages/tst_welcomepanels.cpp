/*
 * Checks the scrolling welcome view, the settings panels and the page base by building them
 * directly and reading back parents, layouts, texts and style sheets. Each test slot makes its own
 * objects and shares no state, so the slots do not depend on their order. One slot checks that the
 * view carries the shared scroll bar sheet, another checks the text of that sheet.
 */
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "guikit.h"
#include "ui/pages/caccountsettings.h"
#include "ui/pages/csettingscontainer.h"
#include "ui/pages/csettingsinnerwidget.h"
#include "ui/pages/cwelcomescreen.h"
#include "ui/pages/cwelcomeview.h"
#include "ui/pages/cwelcomeviewpage.h"
#include "ui/widgets/cpagebase.h"
#include "ui/widgets/viewstylesheets.h"

// The panels of the view family that the window does not show, and the page base.
class TestWelcomePanels : public QObject {
    Q_OBJECT
private slots:
    void pageBaseIsAPlainWidget() {
        QWidget parent;
        CPageBase page(&parent);
        QCOMPARE(page.parentWidget(), &parent);
        QVERIFY(!page.isWindow());
        // A parent that is a QObject but not a widget must leave the page without a parent widget.
        QObject notAWidget;
        CPageBase orphan(&notAWidget);
        QCOMPARE(orphan.parentWidget(), nullptr);
    }

    void welcomeView() {
        CWelcomeView view(nullptr);
        CWelcomeViewPage* page = view.page();
        QCOMPARE(view.widget(), page);
        QVERIFY(view.widgetResizable());
        QCOMPARE(view.styleSheet(), viewScrollBarStylesheet());
        QCOMPARE(page->sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
        QCOMPARE(page->titleLabel()->text(), QStringLiteral("Welcome!"));
        QCOMPARE(page->titleLabel()->styleSheet(), QStringLiteral("QLabel{font-size: 48px;color:#aaaaaa;}"));
        QVERIFY(page->textLabel()->text().startsWith(
            "Lorem Ipsum is simply dummy text of the printing and typesetting industry."));
        QVERIFY(page->textLabel()->wordWrap());
        auto* grid = qobject_cast<QGridLayout*>(page->layout());
        // QVERIFY leaves the slot on failure, so the null grid of a failed cast is not
        // dereferenced below.
        QVERIFY(grid);
        QCOMPARE(grid->itemAtPosition(0, 0)->widget(), page->titleLabel());
        QCOMPARE(grid->itemAtPosition(1, 0)->widget(), page->textLabel());
    }

    void settingsPanels() {
        QObject owner;
        CWelcomeScreen screen(&owner);
        QCOMPARE(screen.parent(), &owner);
        CSettingsContainer container(nullptr);
        QVERIFY(!container.widget());

        QPointer<CSettingsInnerWidget> inner = new CSettingsInnerWidget(&container);
        QCOMPARE(inner->parentWidget(), &container);
        QVERIFY(!inner->layout());
        // The inner widget starts bare: layout and account panel exist only after
        // initializeStyle(), so these checks must come before that call.
        QVERIFY(!inner->accountPanel());
        inner->initializeStyle();
        auto* layout = qobject_cast<QVBoxLayout*>(inner->layout());
        QVERIFY(layout);
        QCOMPARE(layout->count(), 1);
        QCOMPARE(inner->accountPanel()->title(), QStringLiteral("Account"));
        QCOMPARE(inner->accountPanel()->parentWidget(), inner.data());
        inner->accountPanel()->paint();
        // Deleting the child first takes it out of the container's children, so the container does
        // not delete it again at the end of the slot.
        delete inner;
        // Runs any deletions still queued by deleteLater() now, within this test; a null receiver
        // means for all objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        CAccountSettings account(nullptr, QStringLiteral("Profile"));
        QCOMPARE(account.title(), QStringLiteral("Profile"));
    }

    // The scroll bar of the views: fourteen rules, joined by single blanks.
    void viewScrollBarStyle() {
        const QString sheet = viewScrollBarStylesheet();
        QVERIFY(sheet.startsWith("QScrollBar:vertical { border: none; background: #ffffff; width: 12px;"));
        // Eleven rules with one selector and three with two give 11 + 3 * 2 = 17.
        QCOMPARE(sheet.count("QScrollBar"), 17);  // 14 rules; 6 and its two copies name two each
        QCOMPARE(sheet.count("QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"), 3);
        QVERIFY(sheet.contains("background:url(:/main/images/uup.png); }"));
        QVERIFY(sheet.endsWith("QScrollBar::sub-page:vertical { background: none; }"));
        // A doubled blank would mean that a piece brought its own blank to the join.
        QVERIFY(!sheet.contains("  "));
    }
};

CV_GUI_TEST_MAIN(TestWelcomePanels)
#include "tst_welcomepanels.moc"
