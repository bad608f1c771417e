// Button styles, the window icon, the theme, and the overlay and background that
// follow the window's size.

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include "ui/widgets/cwaitingwidget.h"
#include "ui/window/cmainwindow.h"

// An icon file can hold the same picture in several sizes. Each one read is added to the one
// QIcon, which then picks the best fit for the size being drawn. A file that cannot be read gives
// a null icon, and a picture that fails to decode ends the loop but keeps those already added.
QIcon CMainWindow::readIcoFile(QString const& path) {
    QIcon icon;
    QImageReader reader(path);
    reader.setAutoDetectImageFormat(true);
    if (!reader.canRead()) return icon;
    // The reader starts on the first picture, so it is read before any jump; jumping first would
    // skip it.
    do {
        const QImage image = reader.read();
        if (image.isNull()) break;
        icon.addPixmap(QPixmap::fromImage(image), QIcon::Normal, QIcon::Off);
    } while (reader.jumpToNextImage());
    return icon;
}

// The style sheet names no font, so the bold 13 pixel font set here stays in force, and
// setButtonSize measures the text with it.
void CMainWindow::setButtonStyle(QToolButton* button, int type, bool checkable) {
    QFont font = button->font();
    font.setWeight(QFont::Bold);
    font.setPixelSize(13);
    button->setFont(font);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCheckable(checkable);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(toolbarButtonStylesheet(type));
}

// Fixes the size from the button's present font, text and popup mode, so it has to run after these
// are set and again when one of them changes.
void CMainWindow::setButtonSize(QToolButton* button) {
    // The mnemonic's "&" is measured as a character.
    const int width = button->fontMetrics().horizontalAdvance(button->text());
    // A button with a separate menu part gets 18 pixels more: a text 50 pixels wide makes it 92
    // wide instead of 74.
    const int extra = button->popupMode() == QToolButton::MenuButtonPopup ? 42 : 24;
    button->setGeometry(0, 0, width + extra, 32);
    button->setFixedSize(width + extra, 32);
}

// The border text goes in at all three %0 places (normal, checked or hovered, disabled), so the
// corners keep their shape in each state. It stands after the general border rule, which lets
// "border-right: none" override it; in a joined group the next button's left border then draws the
// dividing line.
QString CMainWindow::toolbarButtonStylesheet(int type) {
    QString border;
    switch (type) {
        case 1:  // the left end of a joined group
            border =
                QStringLiteral("\tborder-right: none;\tborder-top-left-radius: 4px;\tborder-bottom-left-radius: 4px;");
            break;
        case 2:  // the middle of a group
            border = QStringLiteral("\tborder-right: none;");
            break;
        case 3:  // the right end of a group
            border = QStringLiteral("\tborder-top-right-radius: 4px;\tborder-bottom-right-radius: 4px;");
            break;
        default:  // a single button
            border = QStringLiteral("\tborder-radius: 4px;");
            break;
    }
    return QStringLiteral(
               "QToolButton  { \tbackground-color: rgb(255, 255, 255);\tborder: 1px solid rgb(173, 173, "
               "173);\t%0\tcolor: rgb(51, 51, 51);}QToolButton:checked , QToolButton:hover  { \tbackground-color: "
               "rgb(235, 235, 235);\tborder: 1px solid rgb(173, 173, 173);\t%0\tcolor: rgb(51, 51, "
               "51);}QToolButton::menu-button  { \tbackground-color: rgb(255, 255, 255);\tborder: 1px solid rgb(173, "
               "173, 173);\tborder-top-right-radius: 4px;\tborder-bottom-right-radius: 4px;\tcolor: rgb(51, 51, "
               "51);}QToolButton::menu-button:hover  { \tbackground-color: rgb(235, 235, 235);\tborder: 1px solid "
               "rgb(173, 173, 173);\tborder-top-right-radius: 4px;\tborder-bottom-right-radius: 4px;\tcolor: rgb(51, "
               "51, 51);}QToolButton::disabled { \tbackground-color: rgb(255, 255, 255);\tborder: 1px solid rgb(173, "
               "173, 173);\t%0\tcolor: rgb(112, 112, 112);}")
        .arg(border);
}

// Changes the look only: m_backgroundEnabled, which resizeEvent tests, is not set here. The
// palettes are edited as copies, so nothing takes effect before the setPalette calls at the end.
void CMainWindow::setBackgroundEnabled(bool enabled) {
    // Also called before the widgets exist.
    if (!m_logoButton || !m_bannerLabel || !m_statusLeftLabel || !m_statusRightLabel || !m_pageStack) return;
    QPalette banner = m_bannerLabel->palette();
    QPalette window = palette();
    QPalette right = m_statusRightLabel->palette();
    QPalette left = m_statusLeftLabel->palette();
    QPalette pages = m_pageStack->palette();
    if (enabled) {
        m_logoButton->setStyleSheet(
            QStringLiteral("QToolButton{ border:none; background-image:url(:/main/images/aerovanta-logo-white.png); "
                           "background-repeat: none;}"));
        window.setBrush(QPalette::All, QPalette::Window, QBrush(themeBackground()));
        banner.setBrush(QPalette::All, m_bannerLabel->foregroundRole(), QBrush(QColor(255, 255, 255, 255)));
        right.setBrush(QPalette::All, m_statusRightLabel->foregroundRole(), QBrush(Qt::white));
        left.setBrush(QPalette::All, m_statusLeftLabel->foregroundRole(), QBrush(Qt::white));
        // An alpha of 192 out of 255 is about three quarters opaque, so the picture can show
        // faintly through the pages.
        pages.setBrush(QPalette::All, m_pageStack->backgroundRole(), QBrush(QColor(255, 255, 255, 192)));
    } else {
        m_logoButton->setStyleSheet(
            QStringLiteral("QToolButton{ border:none; background-image:url(:/main/images/aerovanta-logo-black.png); "
                           "background-repeat: none;}"));
        window.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::white));
        banner.setBrush(QPalette::All, m_bannerLabel->foregroundRole(), QBrush(QColor(0, 0, 0, 255)));
        right.setBrush(QPalette::All, m_statusRightLabel->foregroundRole(), QBrush(Qt::black));
        left.setBrush(QPalette::All, m_statusLeftLabel->foregroundRole(), QBrush(Qt::black));
        pages.setBrush(QPalette::All, m_pageStack->backgroundRole(), QBrush(QColor(230, 230, 230)));
    }
    m_pageStack->setPalette(pages);
    setPalette(window);
    m_bannerLabel->setPalette(banner);
    m_statusRightLabel->setPalette(right);
    m_statusLeftLabel->setPalette(left);
}

QImage CMainWindow::themeBackground() {
    // Made again only for another size of the window: decoding and smooth scaling the
    // picture is the most costly part of showing the window.
    if (m_scaledBackground.isNull() || m_scaledBackgroundFor != size()) {
        // Expanding fills both dimensions and keeps the proportions, so the result can be larger
        // than the window: a 1920x1080 picture for a 960x700 window becomes about 1244x700. That
        // is why the window's size is remembered separately and not read from the image.
        m_scaledBackground = QImage(QStringLiteral(":/images/images/background.jpg"))
                                 .scaled(width(), height(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        m_scaledBackgroundFor = size();
    }
    return m_scaledBackground;
}

// Qt has already given the window its new size when this runs, so themeBackground, which reads
// size(), scales for the same size as the event carries.
void CMainWindow::resizeEvent(QResizeEvent* event) {
    if (m_waitingWidget) m_waitingWidget->setFixedSize(event->size());
    // The theme's picture covers the window at its new size; the rest stays.
    if (m_backgroundEnabled && m_pageStack && event->size() != m_scaledBackgroundFor) {
        QPalette window = palette();
        window.setBrush(QPalette::All, QPalette::Window, QBrush(themeBackground()));
        setPalette(window);
    }
    QMainWindow::resizeEvent(event);
}

void CMainWindow::showEvent(QShowEvent* event) {
    // The window's state and size are read when the timer fires, not now, so the overlay fits what
    // the window has become by then.
    QMainWindow::showEvent(event);
    // The window is the timer's context: a window gone within 200 ms runs nothing.
    QTimer::singleShot(200, this, [this] { fitWaitingWidget(); });
}

void CMainWindow::fitWaitingWidget() {
    if (!m_waitingWidget) return;
    QScreen* screen = QGuiApplication::primaryScreen();
    // The comparison is exact: maximized combined with another state flag takes the window's own
    // size, as does a missing screen.
    if (windowState() == Qt::WindowMaximized && screen)
        m_waitingWidget->setFixedSize(screen->geometry().size());
    else
        m_waitingWidget->setFixedSize(width(), height());
}
