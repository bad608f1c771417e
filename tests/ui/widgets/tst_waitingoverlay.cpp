#include <QLabel>
#include <QLayout>
#include <QMovie>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include "guikit.h"
#include "model/cmainwindowmodel.h"
#include "ui/widgets/cwaitingwidget.h"
#include "ui/window/cmainwindow.h"

namespace {

const QString kInitialText = QStringLiteral("Loading, please stand by...");

// DejaVu Sans Mono at 12 px: every character, dots included, advances about 7.2 px,
// so a text of n characters is about 7.2 n px wide and its integer average is 7.
QFont monoFont() {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(12);
    return font;
}

QString xs(int count) {
    return QString(count, QLatin1Char('x'));
}

const QChar kZeroWidth(0x200B);

}  // namespace

// The waiting overlay, the status bar, the cycle banner and the buttons that wait
// while a task runs.
class TestWaitingOverlay : public QObject {
    Q_OBJECT
private slots:
    void init() { cvgui::keepServerLocal(); }

    // Whole while the text leaves 120 px of the box free; else the first m characters
    // (m = (box - 120) / the text's integer average width) and "...".
    void shortening_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("shown");
        QTest::newRow("274 px: 120 px to spare") << xs(38) << 400 << xs(38);
        QTest::newRow("282 px, but within the 40 characters of a 7 px average") << xs(39) << 400 << xs(39);
        QTest::newRow("296 px: 40 characters remain") << xs(41) << 400 << xs(40) + "...";
        QTest::newRow("60 characters of 7 px") << xs(60) << 400 << xs(40) + "...";
        QTest::newRow("the cut ends with '...' already") << xs(37) + "..." + xs(20) << 400 << xs(37) + "...";
        QTest::newRow("a '...' earlier in the cut") << "..." + xs(57) << 400 << "..." + xs(37) + "...";
        QTest::newRow("a wider box") << xs(60) << 500 << xs(54) + "...";
        QTest::newRow("empty") << QString() << 400 << QString();
        QTest::newRow("zero-width characters only") << QString(500, kZeroWidth) << 400 << QString(500, kZeroWidth);
        // An average below one pixel counts as one: no division by zero.
        QTest::newRow("zero-width characters among others")
            << QString(500, kZeroWidth) + xs(50) << 400 << QString(280, kZeroWidth) + "...";
        QTest::newRow("a box of 120 px keeps only '...'") << xs(10) << 120 << QStringLiteral("...");
        QTest::newRow("a box narrower than '...'") << xs(10) << 10 << QStringLiteral("...");
        QTest::newRow("no box at all") << QStringLiteral("W") << 0 << QStringLiteral("...");
    }
    void shortening() {
        QFETCH(QString, text);
        QFETCH(int, box);
        QFETCH(QString, shown);
        const QFontMetrics metrics(monoFont());
        // The widths the table was written for.
        QCOMPARE(metrics.horizontalAdvance(xs(38)), 274);
        QCOMPARE(metrics.horizontalAdvance(xs(39)), 282);
        QCOMPARE(metrics.horizontalAdvance(xs(60)) / 60, 7);
        QCOMPARE(metrics.horizontalAdvance(QString(500, kZeroWidth)), 0);
        QCOMPARE(CWaitingWidget::shortened(text, metrics, box), shown);
    }

    // The overlay measures with its text label's font. In a window so narrow that the
    // box can grow no wider than its 400 px, a long text is cut as the table says.
    void overlayShortensItsText() {
        auto window = cvgui::makeWindow();
        auto* overlay = cvgui::find<CWaitingWidget>(window.get(), QStringLiteral("waitingWidget"));
        auto* label = cvgui::find<QLabel>(overlay, QStringLiteral("waitingTextLabel"));
        QCOMPARE(overlay->text(), kInitialText);
        QCOMPARE(label->text(), kInitialText);

        const QMargins margins = overlay->layout()->contentsMargins();
        window->setMinimumSize(0, 0);
        window->resize(400 + margins.left() + margins.right(), 700);
        QTRY_COMPARE(overlay->width(), 400 + margins.left() + margins.right());
        label->setFont(monoFont());
        window->displayWaitingMessage(xs(60));
        QCOMPARE(overlay->text(), xs(40) + "...");
        QCOMPARE(label->text(), overlay->text());

        label->setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        const QString whole = QStringLiteral("Determining your account status...");
        window->displayWaitingMessage(whole);
        QCOMPARE(overlay->text(), whole);
        const QString longer = QStringLiteral(
            "Gathering detailed information for your mapped addons in every simulator folder you have set up");
        window->displayWaitingMessage(longer);
        QVERIFY(overlay->text().endsWith("...") && overlay->text().size() < longer.size());
        QVERIFY(longer.startsWith(overlay->text().chopped(3)));
        cvgui::grabPng(window.get(), QStringLiteral("overlay-shortened"));
    }

    // The box grows to hold its text, up to the overlay's width less its margins, and
    // only a text longer than that is cut. The model's own text is whole at the
    // window's default size.
    void overlayBoxFitsItsText() {
        auto window = cvgui::makeWindow();
        auto* overlay = cvgui::find<CWaitingWidget>(window.get(), QStringLiteral("waitingWidget"));
        auto* box = cvgui::find<QFrame>(overlay, QStringLiteral("waitingBox"));
        auto* label = cvgui::find<QLabel>(overlay, QStringLiteral("waitingTextLabel"));
        QCOMPARE(window->size(), QSize(960, 700));
        QTRY_COMPARE(overlay->size(), window->size());
        const QMargins margins = overlay->layout()->contentsMargins();
        const int widest = overlay->width() - margins.left() - margins.right();
        const QFontMetrics metrics(label->font());
        // Whole, and not clipped by the label either.
        auto shownWhole = [&](QString const& text) {
            const QPoint offCentre = box->geometry().center() - overlay->rect().center();
            return overlay->text() == text && label->text() == text && label->width() >= label->sizeHint().width() &&
                   qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1;
        };

        // The model's text while it reads the user's mappings.
        const QString gathering = CMainWindowModel::tr("Gathering detailed information for your mapped addons...");
        QVERIFY(metrics.horizontalAdvance(gathering) + 120 > 400);
        window->displayWaitingMessage(gathering);
        QCOMPARE(box->width(), metrics.horizontalAdvance(gathering) + 120);
        QTRY_VERIFY2(shownWhole(gathering), qPrintable(overlay->text()));
        cvgui::grabPng(window.get(), QStringLiteral("overlay-model-text"));

        // Longer than the window: the box as wide as it can be, the text cut to it.
        const QString longer = gathering + QString(100, QLatin1Char('x'));
        QVERIFY(metrics.horizontalAdvance(longer) + 120 > widest);
        QVERIFY(metrics.horizontalAdvance(longer) + 120 < 1600 - margins.left() - margins.right());
        window->displayWaitingMessage(longer);
        QCOMPARE(box->width(), widest);
        QCOMPARE(overlay->text(), CWaitingWidget::shortened(longer, metrics, widest));
        QVERIFY(overlay->text().endsWith("...") && overlay->text().size() < longer.size());
        QTRY_VERIFY(label->width() >= label->sizeHint().width());

        // A wider window gives the cut text room again; a short text, the 400 px box.
        window->resize(1600, 700);
        QTRY_COMPARE(overlay->width(), 1600);
        QCOMPARE(box->width(), metrics.horizontalAdvance(longer) + 120);
        QTRY_VERIFY2(shownWhole(longer), qPrintable(overlay->text()));
        window->displayWaitingMessage(QStringLiteral("Determining account status..."));
        QCOMPARE(box->width(), 400);
    }

    void overlayConstruction() {
        auto window = cvgui::makeWindow();
        auto* overlay = cvgui::find<CWaitingWidget>(window.get(), QStringLiteral("waitingWidget"));
        auto* box = cvgui::find<QFrame>(overlay, QStringLiteral("waitingBox"));
        auto* animation = cvgui::find<QLabel>(overlay, QStringLiteral("waitingAnimationLabel"));
        QVERIFY(window->waitingWidgetVisible());
        QCOMPARE(overlay->pos(), QPoint(0, 0));
        QCOMPARE(overlay->palette().brush(QPalette::Active, QPalette::Window).color(), QColor(190, 190, 190, 192));
        QVERIFY(overlay->autoFillBackground());
        QCOMPARE(box->size(), QSize(400, 60));
        QCOMPARE(box->palette().brush(QPalette::Active, QPalette::Window).color(), QColor(255, 255, 255, 255));
        QTRY_COMPARE(box->geometry().center(), overlay->rect().center());
        QCOMPARE(animation->size(), QSize(24, 24));
        QVERIFY(animation->hasScaledContents());
        QVERIFY(animation->movie() && animation->movie()->isValid());
        QCOMPARE(animation->movie()->state(), QMovie::Running);
        // The box is white over the grey window, the window's corner shaded.
        const QImage picture = window->grab().toImage();
        QCOMPARE(picture.pixelColor(box->geometry().right() - 60, box->geometry().center().y()), QColor(Qt::white));
    }

    // The Close link appears 30 s after the overlay was built (here the timer is made
    // to fire at once) and stays for every later showing; it hides the overlay and
    // opens nothing.
    void closeLinkAfterItsDelay() {
        auto window = cvgui::makeWindow();
        auto* overlay = cvgui::find<CWaitingWidget>(window.get(), QStringLiteral("waitingWidget"));
        auto* link = cvgui::find<QLabel>(overlay, QStringLiteral("waitingCloseLink"));
        QPointer<QTimer> timer = cvgui::find<QTimer>(overlay, QStringLiteral("waitingCloseTimer"));
        QVERIFY(!link->isVisibleTo(overlay));
        QCOMPARE(link->text(), QStringLiteral("<a href='#'>Close</a>"));
        QVERIFY(timer->isActive());
        QVERIFY(timer->isSingleShot());
        QCOMPARE(timer->interval(), 30000);

        window->hideWaitingWidget();
        timer->start(1);
        QTRY_VERIFY(link->isVisibleTo(overlay));
        QTRY_VERIFY(timer.isNull());

        window->displayWaitingWidget();
        QVERIFY(link->isVisibleTo(window.get()));
        cvgui::LinkRecorder recorder;
        emit link->linkActivated(QStringLiteral("#"));
        QVERIFY(!window->waitingWidgetVisible());
        QVERIFY(recorder.opened.isEmpty());
        window->displayWaitingMessage(QStringLiteral("Scanning for addon information"));
        QVERIFY(window->waitingWidgetVisible());
        QVERIFY(link->isVisibleTo(window.get()));
    }

    // displayWaitingWidget keeps the last text, displayWaitingMessage replaces it; the
    // texts are not restored on hiding.
    void overlayTexts() {
        auto window = cvgui::makeWindow();
        auto* overlay = cvgui::find<CWaitingWidget>(window.get(), QStringLiteral("waitingWidget"));
        window->hideWaitingWidget();
        QVERIFY(!window->waitingWidgetVisible());
        window->displayWaitingWidget();
        QVERIFY(window->waitingWidgetVisible());
        QCOMPARE(overlay->text(), kInitialText);
        window->displayWaitingMessage(QStringLiteral("Updating your data index..."));
        window->hideWaitingWidget();
        window->displayWaitingWidget();
        QCOMPARE(overlay->text(), QStringLiteral("Updating your data index..."));
    }

    void banner_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("cycle");
        QTest::addColumn<QString>("shown");
        QTest::newRow("without a name") << QString() << 1805 << "The current AIRAC cycle is <b>1805</b>.";
        QTest::newRow("with a name") << "Pilot" << 1805
                                     << "Welcome <b>Pilot</b>. The current AIRAC cycle is <b>1805</b>.";
        // The server's name is shown as written: neither markup nor a place for an argument.
        QTest::newRow("a name with markup and a '%1'")
            << "A <i>&amp; %1" << 1712
            << "Welcome <b>A &lt;i&gt;&amp;amp; %1</b>. The current AIRAC cycle is <b>1712</b>.";
    }
    void banner() {
        QFETCH(QString, name);
        QFETCH(int, cycle);
        QFETCH(QString, shown);
        auto window = cvgui::makeWindow();
        auto* banner = cvgui::find<QLabel>(window.get(), QStringLiteral("bannerLabel"));
        QCOMPARE(banner->text(), QString());
        window->setCurrentCycle(name, cycle);
        QCOMPARE(banner->text(), shown);
        QCOMPARE(banner->textFormat(), Qt::RichText);
        QCOMPARE(banner->alignment(), Qt::AlignRight | Qt::AlignVCenter);

        window->setCycleStatusBannerVisible(false);
        QCOMPARE(cvgui::state(window.get(), QStringLiteral("bannerLabel")), QStringLiteral("hidden"));
        window->setCycleStatusBannerVisible(true);
        QCOMPARE(cvgui::state(window.get(), QStringLiteral("bannerLabel")), QStringLiteral("shown"));
        QCOMPARE(banner->text(), shown);
    }

    void statusBar() {
        auto window = cvgui::makeWindow();
        auto* left = cvgui::find<QLabel>(window.get(), QStringLiteral("statusLeftLabel"));
        window->updateStatusBarMessage(QStringLiteral("Downloading Skyliner A320 (FSX) - 42%"));
        QCOMPARE(left->text(), QStringLiteral("Downloading Skyliner A320 (FSX) - 42%"));
        window->clearStatusBarMessage();
        QCOMPARE(left->text(), QString());
        QCOMPARE(cvgui::find<QLabel>(window.get(), QStringLiteral("statusRightLabel"))->text(),
                 QStringLiteral("DATA PROVIDED BY TREMAVIK"));
    }

    // No counting of nested calls: one enable undoes any number of disables.
    void settingsButtons() {
        auto window = cvgui::makeWindow();
        window->switchView(DISPLAY_MODE_ADDON_LIST);
        const QStringList waiting{"addonMappingsButton", "settingsButton", "refreshButton"};
        const QStringList others{"addonListButton", "sortButton", "selectButton"};
        window->disableSettingsButton();
        window->disableSettingsButton();
        for (QString const& name : waiting)
            QVERIFY2(cvgui::state(window.get(), name).endsWith("disabled"), qPrintable(name));
        for (QString const& name : others)
            QVERIFY2(!cvgui::state(window.get(), name).endsWith("disabled"), qPrintable(name));
        cvgui::grabPng(window.get(), QStringLiteral("task-running"));
        window->enableSettingsButton();
        for (QString const& name : waiting)
            QVERIFY2(!cvgui::state(window.get(), name).endsWith("disabled"), qPrintable(name));
    }
};

CV_GUI_TEST_MAIN(TestWaitingOverlay)
#include "tst_waitingoverlay.moc"
