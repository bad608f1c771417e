#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include "foundation/cnetworkstatus.h"
#include "guikit.h"
#include "model/cmainwindowmodel.h"
#include "recordingwindow.h"
#include "ui/widgets/ccircularprogressbar.h"
#include "ui/widgets/cstackedlist.h"
#include "ui/widgets/cstackedlistinnerwidget.h"
#include "ui/widgets/cstackedlistitem.h"
#include "ui/widgets/viewstylesheets.h"
#include "ui/window/cmainwindow.h"

namespace {

QLabel* labelOf(CStackedListItem* row) {
    return row->findChild<QLabel*>(QStringLiteral("backgroundLabel"));
}
QToolButton* closeButtonOf(CStackedListItem* row) {
    return row->findChild<QToolButton*>(QStringLiteral("messageCloseButton"));
}
CCircularProgressBar* ringOf(CStackedListItem* row) {
    return row->findChild<CCircularProgressBar*>(QStringLiteral("messageCountdownRing"));
}
QTimer* timerOf(CStackedListItem* row) {
    return row->findChild<QTimer*>(QStringLiteral("messageCountdownTimer"));
}
// The row's countdown runs.
bool counting(CStackedListItem* row) {
    QTimer* timer = timerOf(row);
    return timer && timer->isActive();
}

QStringList texts(QList<CStackedListItem*> const& rows) {
    QStringList out;
    for (CStackedListItem* row : rows) out << row->message();
    return out;
}

// "m0", "m1", ... in the order given by the indices.
QStringList named(QList<int> const& indices) {
    QStringList out;
    for (int i : indices) out << QStringLiteral("m%1").arg(i);
    return out;
}

struct Window {
    std::unique_ptr<CMainWindow> window = cvgui::makeWindow();
    CStackedList* list = cvgui::find<CStackedList>(window.get(), QStringLiteral("messageList"));
    // On screen: the list view, the overlay gone, the countdowns still paused as the
    // window left them at its start.
    Window() { window->switchView(DISPLAY_MODE_ADDON_LIST); }
    QList<CStackedListItem*> screen() const { return list->innerWidget()->rows(); }
    // A row joins the shown column on the next turn of the event loop.
    bool rowsShown() const {
        return QTest::qWaitFor([this] {
            for (CStackedListItem* row : list->items())
                if (!row->isVisibleTo(window.get())) return false;
            return true;
        });
    }
};

}  // namespace

// The message list: its order, colours, heights, countdowns, removal and links.
class TestMessageList : public QObject {
    Q_OBJECT
private slots:
    void init() { cvgui::keepServerLocal(); }
    void cleanup() {
        CStackedListItem::setStepInterval(0);
        CStackedList::setHeardAgainAfter(0);
        CNetworkStatus::setProbeHook({});
    }

    // The views' scroll bar but for rules 7 to 9: white pages and white arrow buttons.
    void listStyle() {
        Window w;
        const QStringList list = w.list->styleSheet().split(QStringLiteral("} "));
        const QStringList views = viewScrollBarStylesheet().split(QStringLiteral("} "));
        QCOMPARE(list.size(), 14);
        QCOMPARE(views.size(), 14);
        for (int rule = 0; rule < 14; ++rule)
            if (rule < 6 || rule > 8) QCOMPARE(list[rule], views[rule]);
        QCOMPARE(list[6], QStringLiteral("QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { "
                                         "background: #ffffff; "));
        QCOMPARE(list[7], QStringLiteral("QScrollBar::add-line:vertical { border: none; background: #ffffff; height: "
                                         "20px; subcontrol-position: bottom; subcontrol-origin: margin; "));
        QCOMPARE(list[8], QStringLiteral("QScrollBar::sub-line:vertical { border: none; background: #ffffff; height: "
                                         "20px; subcontrol-position: top; subcontrol-origin: margin; "));
        QCOMPARE(w.list->frameShape(), QFrame::NoFrame);
        QVERIFY(w.list->widgetResizable());
        QCOMPARE(w.list->widget(), w.list->innerWidget());
    }

    // Errors enter at the very top; level-8 rows stand first in items, newest first.
    void order_data() {
        QTest::addColumn<QList<int>>("levels");
        QTest::addColumn<QList<int>>("onScreen");
        QTest::addColumn<QList<int>>("items");
        QTest::newRow("three successes, then a fatal error")
            << QList<int>{2, 2, 2, 8} << QList<int>{3, 0, 1, 2} << QList<int>{3, 0, 1, 2};
        QTest::newRow("7, 8 and 7 again") << QList<int>{7, 8, 7} << QList<int>{2, 1, 0} << QList<int>{1, 0, 2};
        QTest::newRow("mixed") << QList<int>{3, 7, 5, 8, 1} << QList<int>{3, 1, 0, 2, 4} << QList<int>{3, 0, 1, 2, 4};
        QTest::newRow("two fatal errors") << QList<int>{8, 1, 8} << QList<int>{2, 0, 1} << QList<int>{2, 0, 1};
        QTest::newRow("the others in their order")
            << QList<int>{6, 1, 4, 3} << QList<int>{0, 1, 2, 3} << QList<int>{0, 1, 2, 3};
    }
    void order() {
        QFETCH(QList<int>, levels);
        QFETCH(QList<int>, onScreen);
        QFETCH(QList<int>, items);
        Window w;
        for (int i = 0; i < levels.size(); ++i) w.window->addMessage(levels[i], QStringLiteral("m%1").arg(i));
        QCOMPARE(texts(w.screen()), named(onScreen));
        QCOMPARE(texts(w.list->items()), named(items));
    }

    // The six colour schemes: label colours, the countdown pie's colours and whether
    // the pie and the close button show. Every row counts down.
    void schemes_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QStringList>("label");  // background, border, text
        QTest::addColumn<QColor>("ringForeground");
        QTest::addColumn<QColor>("ringBackground");
        QTest::addColumn<bool>("closeButton");
        const QStringList blue{"#ddd9edf7", "#bce8f1", "#265871"};
        const QStringList green{"#dddff0d8", "#d6e9c6", "#305d31"};
        const QStringList yellow{"#ddfcf8e3", "#fbeed5", "#715629"};
        const QStringList red{"#ddf2dede", "#eed3d7", "#853433"};
        const QStringList grey{"#dddedede", "#cccccc", "#222222"};
        const QColor none;
        QTest::newRow("1") << 1 << blue << QColor(58, 135, 173, 221) << QColor(217, 237, 247, 221) << true;
        QTest::newRow("2") << 2 << green << QColor(70, 136, 71, 221) << QColor(223, 240, 216, 221) << true;
        QTest::newRow("3") << 3 << green << QColor(70, 136, 71, 221) << QColor(223, 240, 216, 221) << true;
        // The light colour in front: a dark disc shrinks.
        QTest::newRow("5") << 5 << yellow << QColor(252, 248, 227, 221) << QColor(134, 102, 49, 221) << true;
        QTest::newRow("6") << 6 << yellow << QColor(252, 248, 227, 221) << QColor(134, 102, 49, 221) << true;
        QTest::newRow("7") << 7 << red << none << none << true;
        QTest::newRow("8") << 8 << red << none << none << false;
        for (int level : {0, 4, -1, 9})
            QTest::addRow("%d", level) << level << grey << QColor(34, 34, 34, 221) << QColor(222, 222, 222, 221)
                                       << true;
    }
    void schemes() {
        QFETCH(int, level);
        QFETCH(QStringList, label);
        QFETCH(QColor, ringForeground);
        QFETCH(QColor, ringBackground);
        QFETCH(bool, closeButton);
        Window w;
        w.window->addMessage(level, QStringLiteral("A message"));
        QCOMPARE(w.list->items().size(), 1);
        CStackedListItem* row = w.list->items().first();
        QCOMPARE(row->getColor(), level);
        QVERIFY(w.rowsShown());
        QCOMPARE(labelOf(row)->styleSheet(),
                 QStringLiteral("QLabel#backgroundLabel { font-size:10px; background-color: %0; border: 1px solid %1; "
                                "border-radius: 5px; color: %2; }")
                     .arg(label[0], label[1], label[2]));
        CCircularProgressBar* ring = ringOf(row);
        QCOMPARE(ring->isVisibleTo(w.window.get()), ringForeground.isValid());
        if (ringForeground.isValid()) {
            QCOMPARE(ring->foregroundColor(), ringForeground);
            QCOMPARE(ring->backgroundColor(), ringBackground);
            QCOMPARE(ring->innerRadius(), 0.0);
            QCOMPARE(ring->outerRadius(), 0.5);
            QCOMPARE(ring->pos(), QPoint(4, -2));
        }
        QCOMPARE(closeButtonOf(row)->isVisibleTo(w.window.get()), closeButton);
        QVERIFY(counting(row));
        cvgui::grabPng(w.list, QStringLiteral("scheme-%1").arg(level));
    }

    // A text already listed (trimmed, in any letter case) adds nothing; blank texts and
    // a lone ':' are only logged.
    void duplicatesAndBlanks() {
        Window w;
        w.window->addMessage(2, QStringLiteral("Your addon mappings have been saved."));
        w.window->addMessage(5, QStringLiteral("  YOUR ADDON MAPPINGS have been SAVED.  "));
        w.window->addMessage(3, QString());
        w.window->addMessage(3, QStringLiteral("   "));
        w.window->addMessage(3, QStringLiteral(" : "));
        QCOMPARE(w.list->items().size(), 1);
        QCOMPARE(w.list->items().first()->getColor(), 2);
        QCOMPARE(w.list->items().first()->message(), QStringLiteral("Your addon mappings have been saved."));
        QCOMPARE(w.list->height(), 30);
    }

    // The presence test: a row's text, or the content of the model's
    // "<b>TITLE</b>: CONTENT" form up to a further ':', trimmed, with case.
    void presence_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("found");
        QTest::newRow("the content of the titled form") << "<b>Error</b>: Content"
                                                        << "Content" << true;
        QTest::newRow("blanks around the query") << "<b>Error</b>: Content"
                                                 << "  Content " << true;
        QTest::newRow("letter case counts") << "<b>Error</b>: Content"
                                            << "content" << false;
        QTest::newRow("not the whole titled text") << "<b>Error</b>: Content"
                                                   << "<b>Error</b>: Content" << false;
        QTest::newRow("up to a further colon") << "<b>Error</b>: a: b"
                                               << "a" << true;
        QTest::newRow("a plain text") << "Plain text"
                                      << "Plain text" << true;
        QTest::newRow("a plain text, other case") << "Plain text"
                                                  << "plain text" << false;
        QTest::newRow("bold without a colon: the whole text") << "<b>Bold</b> only"
                                                              << "<b>Bold</b> only" << true;
        QTest::newRow("nothing listed matches") << "Plain text"
                                                << "Other" << false;
    }
    void presence() {
        QFETCH(QString, row);
        QFETCH(QString, query);
        QFETCH(bool, found);
        Window w;
        w.window->addMessage(3, row);
        QCOMPARE(w.window->hasErrorMessage(query), found);
        w.window->removeErrorMessage(query);
        QCOMPARE(w.list->items().size(), found ? 0 : 1);
    }

    // The model's no-connection message (level 8, title "Error") is found and removed
    // by its content alone, and no other row goes with it.
    void noConnectionMessage() {
        Window w;
        const QString content = CMainWindowModel::noConnectionText();
        w.window->addMessage(3, content);
        w.window->model()->displayMessage(8, QStringLiteral("Error"), content);
        w.window->addMessage(8, QStringLiteral("Another fatal error"));
        w.window->addMessage(2, QStringLiteral("Saved."));
        QCOMPARE(texts(w.list->items()),
                 (QStringList{"Another fatal error", "<b>Error</b>: " + content, content, "Saved."}));
        QVERIFY(w.window->hasErrorMessage(content));
        w.window->removeErrorMessage(content);
        QCOMPARE(texts(w.list->items()), (QStringList{"Another fatal error", content, "Saved."}));
        QVERIFY(w.list->removeMessage(content));
        QVERIFY(!w.window->hasErrorMessage(content));
        QVERIFY(!w.list->removeMessage(content));
        QCOMPARE(texts(w.list->items()), (QStringList{"Another fatal error", "Saved."}));
    }

    // 30 px per row up to four rows, then 114 px with a scroll bar; the labels take the
    // list's width, 20 px less from five rows on.
    void heights_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("none") << 0 << 0 << false;
        QTest::newRow("one") << 1 << 30 << false;
        QTest::newRow("two") << 2 << 60 << false;
        QTest::newRow("three") << 3 << 90 << false;
        QTest::newRow("four") << 4 << 120 << false;
        QTest::newRow("five") << 5 << 114 << true;
        QTest::newRow("six") << 6 << 114 << true;
    }
    void heights() {
        QFETCH(int, rows);
        QFETCH(int, height);
        QFETCH(bool, scrolls);
        Window w;
        for (int i = 0; i < rows; ++i) w.window->addMessage(i == 3 ? 8 : 2, QStringLiteral("Message %1").arg(i));
        QCOMPARE(w.list->height(), height);
        QCOMPARE(w.list->innerWidget()->height(), 30 * rows);
        QTRY_COMPARE(w.list->verticalScrollBar()->isVisible(), scrolls);
        const int labelWidth = w.list->width() - (scrolls ? 20 : 0);
        for (CStackedListItem* row : w.list->items()) QTRY_COMPARE(labelOf(row)->width(), labelWidth);
    }

    // A removed row leaves items at once, narrows to nothing and is freed; the list
    // then shrinks. Removing it again does nothing.
    void removal() {
        Window w;
        for (const char* text : {"First", "Second", "Third", "Fourth"}) w.window->addMessage(3, text);
        QPointer<CStackedListItem> first = w.list->items().at(0);
        QPointer<CStackedListItem> second = w.list->items().at(1);
        QPointer<CStackedListItem> third = w.list->items().at(2);
        QPointer<CStackedListItem> fourth = w.list->items().at(3);
        QVERIFY(w.rowsShown());

        cvgui::click(first, QStringLiteral("messageCloseButton"));
        QCOMPARE(texts(w.list->items()), (QStringList{"Second", "Third", "Fourth"}));
        QVERIFY(first);  // still narrowing
        w.list->removeOne(first.data());
        w.window->removeMessage(QStringLiteral("  second "));
        w.list->removeAt(1);   // "Fourth"
        w.list->removeAt(5);   // out of range: nothing
        w.list->removeAt(-1);  // nothing
        QCOMPARE(texts(w.list->items()), QStringList{"Third"});
        QTRY_VERIFY(!first && !second && !fourth);
        QVERIFY(third);
        QCOMPARE(w.list->height(), 30);
        QCOMPARE(w.screen(), (QList<CStackedListItem*>{third.data()}));
        w.window->removeMessage(QStringLiteral("no such message"));
        QCOMPARE(w.list->items().size(), 1);
    }

    // Every row closes itself after 10 s, in 2 % steps of its pie every 200 ms; levels
    // 7 and 8 count without a pie. The ticks are shortened here, so the test counts
    // them instead of timing them.
    void autoClose() {
        {
            Window users;
            users.window->addMessage(1, QStringLiteral("Blue"));
            QCOMPARE(timerOf(users.list->items().at(0))->interval(), 200);
        }
        CStackedListItem::setStepInterval(5);
        Window w;
        w.window->addMessage(1, QStringLiteral("Blue"));
        w.window->addMessage(4, QStringLiteral("Grey"));
        w.window->addMessage(8, QStringLiteral("Red"));
        QPointer<CStackedListItem> blue = w.list->items().at(1);
        QPointer<CStackedListItem> grey = w.list->items().at(2);
        QPointer<CStackedListItem> red = w.list->items().at(0);
        QList<int> seen{ringOf(blue)->value()};
        int redTicks = 0;
        // Connected after the row's own step, so each sees the value that step set.
        connect(timerOf(blue), &QTimer::timeout, this, [&] {
            if (blue) seen << ringOf(blue)->value();
        });
        connect(timerOf(red), &QTimer::timeout, this, [&redTicks] { ++redTicks; });
        QTRY_VERIFY_WITH_TIMEOUT(!blue && !grey && !red, 60000);
        QList<int> steps;
        for (int value = 0; value <= 100; value += 2) steps << value;
        QCOMPARE(seen, steps);
        QCOMPARE(redTicks, 50);
        QTRY_VERIFY(w.list->items().isEmpty());
        QTRY_COMPARE(w.list->height(), 0);
    }

    // Showing the overlay pauses the listed rows; the chain's hiding and the Close link
    // do not resume them, hideWaitingWidget does; a row added while they are paused
    // counts down at once.
    void countdownsPausedBehindTheOverlay() {
        Window w;
        w.window->addMessage(1, QStringLiteral("Listed before"));
        CStackedListItem* before = w.list->items().at(0);
        QVERIFY(counting(before));

        w.window->displayWaitingWidget();
        QVERIFY(!counting(before));
        const int held = ringOf(before)->value();
        QTest::qWait(600);  // a fixed wait: three steps would pass, none may
        QCOMPARE(ringOf(before)->value(), held);

        w.window->addMessage(8, CMainWindowModel::noConnectionText());
        CStackedListItem* added = w.list->items().at(0);
        QVERIFY(counting(added));

        w.window->switchView(DISPLAY_MODE_ADDON_LIST);
        QVERIFY(!w.window->waitingWidgetVisible());
        QVERIFY(!counting(before));

        w.window->displayWaitingMessage(QStringLiteral("Determining your account status..."));
        QVERIFY(!counting(before));
        QVERIFY(!counting(added));
        auto* closeLink = cvgui::find<QLabel>(w.window.get(), QStringLiteral("waitingCloseLink"));
        emit closeLink->linkActivated(QStringLiteral("#"));
        QVERIFY(!w.window->waitingWidgetVisible());
        QVERIFY(!counting(before));

        w.window->hideWaitingWidget();
        QVERIFY(counting(before));
        QVERIFY(counting(added));
        QTRY_VERIFY(ringOf(before)->value() > held);
    }

    // Every message's whole text is its tooltip and its description for screen
    // readers; a screen reader hears its text without markup.
    void wholeTextAsTooltipAndDescription() {
        Window w;
        const QString text =
            QStringLiteral("<b>Warning</b>: See <a href=\"https://example.com\">the help</a> & retry.");
        const QString heard = QStringLiteral("Warning: See the help & retry.");
        w.window->addMessage(3, text);
        w.window->addMessage(2, QStringLiteral("Plain < text"));
        QLabel* rich = labelOf(w.list->items().at(0));
        QLabel* plain = labelOf(w.list->items().at(1));
        QCOMPARE(rich->toolTip(), text);
        QCOMPARE(plain->toolTip(), QStringLiteral("Plain < text"));
        QAccessibleInterface* richFace = QAccessible::queryAccessibleInterface(rich);
        QAccessibleInterface* plainFace = QAccessible::queryAccessibleInterface(plain);
        QVERIFY(richFace && plainFace);
        QCOMPARE(richFace->text(QAccessible::Name), heard);
        QCOMPARE(richFace->text(QAccessible::Description), heard);
        QCOMPARE(plainFace->text(QAccessible::Name), QStringLiteral("Plain < text"));
        QCOMPARE(plainFace->text(QAccessible::Description), QStringLiteral("Plain < text"));
    }

    // At the window's smallest size a download failure's message, longer than a line,
    // shows whole: wrapped, left of its countdown and close button. The list grows
    // for it while it stays within 120 px, else it is 114 px high and scrolls.
    void wholeTextAtMinimumSize_data() {
        QTest::addColumn<int>("shortOnes");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("alone") << 0 << false;
        QTest::newRow("with two short messages") << 2 << false;
        QTest::newRow("with three short messages: the list scrolls") << 3 << true;
    }
    void wholeTextAtMinimumSize() {
        QFETCH(int, shortOnes);
        QFETCH(bool, scrolls);
        Window w;
        w.window->resize(w.window->minimumSize());
        QCOMPARE(w.window->size(), QSize(960, 480));
        const QString text = QStringLiteral(
            "The data package cannot be downloaded. Code:400, Description: Unable to retrieve file header. The "
            "server answered 404 (Not Found) when asked for the size of "
            "http://127.0.0.1:8080/packages/1805/aerovanta-skyliner-a320-fsx-mac-1805-rev2.zip.");
        w.window->model()->displayMessage(6, QStringLiteral("Warning"), text);
        for (int i = 0; i < shortOnes; ++i) w.window->addMessage(3, QStringLiteral("Short message %1").arg(i));
        QVERIFY(w.rowsShown());
        CStackedListItem* row = w.list->items().first();
        QLabel* label = labelOf(row);
        QCOMPARE(label->toolTip(), QStringLiteral("<b>Warning</b>: ") + text);
        QCOMPARE(label->accessibleDescription(), QStringLiteral("Warning: ") + text);

        // The label's text area: inside its frame and margins, after the indent a framed
        // label gives its text (an 'x').
        QTRY_COMPARE(label->width(), w.list->width() - (scrolls ? 20 : 0));
        const QRect area =
            label->contentsRect().adjusted(QFontMetrics(label->font()).horizontalAdvance(QLatin1Char('x')), 0, 0, 0);
        QTextDocument layout;
        layout.setDefaultFont(label->font());
        layout.setDocumentMargin(0);
        layout.setHtml(label->text());
        layout.setTextWidth(area.width());
        QVERIFY2(layout.size().height() > QFontMetrics(label->font()).lineSpacing(), "the text fits one line");
        QVERIFY2(layout.size().height() <= area.height(),
                 qPrintable(QStringLiteral("%1 px of text in %2 px").arg(layout.size().height()).arg(area.height())));
        QToolButton* close = closeButtonOf(row);
        QVERIFY2(area.right() < close->x(),
                 qPrintable(QStringLiteral("text to x %1, close button from x %2").arg(area.right()).arg(close->x())));
        QVERIFY(label->rect().contains(close->geometry()));

        int column = 0;
        for (CStackedListItem* item : w.list->items()) column += item->height() + 6;
        QCOMPARE(w.list->innerWidget()->height(), column);
        QCOMPARE(w.list->height(), scrolls ? 114 : column);
        QTRY_COMPARE(w.list->verticalScrollBar()->isVisible(), scrolls);
        for (CStackedListItem* item : w.list->items()) QCOMPARE(labelOf(item)->width(), label->width());
        if (!scrolls)
            QVERIFY(w.list->viewport()->rect().contains(QRect(row->mapTo(w.list->viewport(), QPoint()), row->size())));
        cvgui::grabPng(w.window.get(), QStringLiteral("minimum-size-%1").arg(shortOnes));
    }

    // A message of a warning level or above is a notification for screen readers,
    // which speak one as it shows; the others are static text.
    void heardFromWarningsOn_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("heard");
        for (int level : {-1, 0, 1, 2, 3, 4}) QTest::addRow("%d", level) << level << false;
        for (int level : {5, 6, 7, 8, 9}) QTest::addRow("%d", level) << level << true;
    }
    void heardFromWarningsOn() {
        QFETCH(int, level);
        QFETCH(bool, heard);
        Window w;
        cvgui::ShownToScreenReaders shown;
        w.window->model()->displayMessage(level, QStringLiteral("Title"), QStringLiteral("Something happened."));
        QVERIFY(w.rowsShown());
        CStackedListItem* row = w.list->items().first();
        QLabel* label = labelOf(row);
        // The message alone shows: no scroll bar flashes as the list grows.
        for (auto const& one : shown.shown)
            QVERIFY2(
                one.object && (one.object == row || row->isAncestorOf(qobject_cast<QWidget*>(one.object))),
                qPrintable(
                    QStringLiteral("shown: %1").arg(one.object ? one.object->metaObject()->className() : "(gone)")));
        const QAccessible::Role role = heard ? QAccessible::Notification : QAccessible::StaticText;
        QCOMPARE(shown.rolesOf(label), QList<QAccessible::Role>{role});
        QCOMPARE(QAccessible::queryAccessibleInterface(label)->role(), role);
        QCOMPARE(shown.notifications(),
                 heard ? QStringList{QStringLiteral("Title: Something happened.")} : QStringList());
    }

    // The model's no-connection message comes back with every probe while the
    // connection stays away: heard as it first shows, not each time it comes back; a
    // text heard is heard again once it has been off the list for a while. Another
    // text is heard meanwhile.
    void eachTextHeardOnce() {
        CStackedListItem::setStepInterval(5);
        CNetworkStatus::setProbeHook([] { return QNetworkReply::HostNotFoundError; });
        cvgui::ShownToScreenReaders shown;
        auto window = cvgui::makeRecordingWindow(true);
        auto* list = cvgui::find<CStackedList>(window.get(), QStringLiteral("messageList"));
        const QString content = CMainWindowModel::noConnectionText();
        const QString heard =
            QStringLiteral("Error: No active Internet connection detected. Would you like to retry now?");
        // The no-connection row, once it shows.
        auto listed = [&]() -> CStackedListItem* {
            for (CStackedListItem* row : list->items())
                if (row->message().contains(content) && row->isVisibleTo(window.get())) return row;
            return nullptr;
        };
        QTRY_VERIFY(listed());
        QCOMPARE(shown.notifications().count(heard), 1);

        // It closes itself; the next probe lists it again.
        for (int probe = 0; probe < 2; ++probe) {
            QPointer<CStackedListItem> gone = listed();
            QTRY_VERIFY(gone.isNull());
            QVERIFY(cvgui::answerProbe(QNetworkReply::HostNotFoundError));
            QTRY_VERIFY(listed());
            QCOMPARE(shown.rolesOf(labelOf(listed())), QList<QAccessible::Role>{QAccessible::StaticText});
            QCOMPARE(shown.notifications().count(heard), 1);
        }
        window->addMessage(6, QStringLiteral("Another warning."));
        QTRY_COMPARE(shown.notifications().count(QStringLiteral("Another warning.")), 1);

        // Off the list long enough (the time shortened here).
        CStackedList::setHeardAgainAfter(1);
        QPointer<CStackedListItem> gone = listed();
        QTRY_VERIFY(gone.isNull());
        QVERIFY(cvgui::answerProbe(QNetworkReply::HostNotFoundError));
        QTRY_COMPARE(shown.notifications().count(heard), 2);
    }

    // Message texts carry server texts and file paths: a link opens only when it is a
    // valid http or https address.
    void links_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://www.example.com/help?topic=1" << true;
        QTest::newRow("http") << "http://example.com" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://EXAMPLE.COM/x" << true;
        QTest::newRow("the no-connection message's '#'") << "#" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("a file") << "file:///etc/passwd" << false;
        QTest::newRow("a path") << "/home/user/Documents" << false;
        QTest::newRow("mail") << "mailto:someone@example.com" << false;
        QTest::newRow("ftp") << "ftp://example.com/file" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("no host") << "http://" << false;
        QTest::newRow("no host, a path") << "https:///etc/passwd" << false;
        QTest::newRow("no scheme") << "www.example.com" << false;
    }
    void links() {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        Window w;
        cvgui::LinkRecorder recorder({"http", "https", "file", "mailto", "ftp", "javascript"});
        w.window->addMessage(3, QStringLiteral("See <a href=\"%1\">here</a>.").arg(link.toHtmlEscaped()));
        QLabel* label = labelOf(w.list->items().first());
        // As a click on the link would.
        emit label->linkActivated(link);
        QCOMPARE(recorder.opened.size(), opened ? 1 : 0);
        if (opened) QCOMPARE(recorder.opened.first(), QUrl(link, QUrl::TolerantMode));
    }
};

CV_GUI_TEST_MAIN(TestMessageList)
#include "tst_messagelist.moc"
