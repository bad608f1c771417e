/*
 * Drives a real main window from UI tests and turns whatever goes wrong on the way into a recorded
 * test failure. A test first points the server address at a dead local port, then builds the
 * window, and presses its controls by object name. Dialogs block the code that opens them, so
 * helper objects set up beforehand poll by timer inside the nested event loop, answer or close
 * what appears, and report in their destructors. Other scoped objects divert process-wide hooks
 * for links, accessibility and page edits while they live. The last functions fill the data index
 * and write backup archives as fixtures.
 */
#include "guikit.h"

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include "ccontroldump.h"
#include "commands/cbackuparchive.h"
#include "commands/cqueueable.h"
#include "dataindex/cbackupconfigserializer.h"
#include "dataindex/cdataindex.h"
#include "foundation/cioutils.h"
#include "foundation/cnetworkstatus.h"
#include "foundation/cstringutils.h"
#include "model/cmainwindowmodel.h"
#include "session/cdatacycle.h"
#include "session/cuser.h"
#include "testfiles.h"
#include "ui/window/cmainwindow.h"

namespace cvgui {

void prepareTestProcess() {
    registerFoundationMetaTypes();
    registerDataIndexMetaTypes();
    registerCommandMetaTypes();
    registerModelMetaTypes();
    keepServerLocal();
}

void keepServerLocal() {
    // Port 9 (discard) is closed on test machines: every request fails at once.
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    // The value is stored in the configuration file itself when the local QSettings is destroyed
    // on return. It replaces an address already there and stays after the test, while the other
    // keys of the file are kept.
    settings.setValue(QStringLiteral("server/address"), QStringLiteral("http://127.0.0.1:9"));
}

bool answerProbe(QNetworkReply::NetworkError answer) {
    // The hook is not taken away on return, so later checks get the same answer until another call
    // replaces it. It holds the answer by value because it outlives this call.
    CNetworkStatus::setProbeHook([answer] { return answer; });
    QSignalSpy answered(CNetworkStatus::instance(), &CNetworkStatus::connectionChanged);
    CNetworkStatus::instance()->checkConnectionStatus();
    // wait() counts only signals that arrive while it runs the event loop. The result is false
    // when none has come within 10 seconds.
    return answered.wait(10000);
}

std::unique_ptr<CMainWindow> makeWindow() {
    // This is a static setting, so it has to be made before the constructor runs, and it also
    // holds for windows created later in the same process.
    CMainWindowModel::setPassiveStart(true);
    std::unique_ptr<CMainWindow> window(new CMainWindow(nullptr));
    showWindow(window.get());
    return window;
}

void showWindow(QWidget* window) {
    window->resize(960, 700);
    window->move(0, 0);
    window->show();
    // QTest::qFail only records the failure. Unlike the QFAIL macro it does not return, so the
    // caller carries on with a window that is not exposed. The same holds for the other qFail
    // calls here.
    if (!QTest::qWaitForWindowExposed(window)) QTest::qFail("the main window was not exposed", __FILE__, __LINE__);
}

// The QTRY macros leave with a plain return when they fail, which is why this returns void. A
// failed wait therefore ends only this function: the form stays empty and the caller goes on
// unless it checks for a failure. Each wait has the full timeoutMs to itself, so four of them can
// take up to four times that long.
void typeLoginOnPage(CMainWindow* window, QString const& user, QString const& password, int timeoutMs) {
    QTRY_VERIFY_WITH_TIMEOUT(CNetworkStatus::instance()->isConnected(), timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(CDataCycle::instance()->currentCycle(), timeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(window->currentState(), int(DISPLAY_MODE_LOGIN), timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!window->waitingWidgetVisible(), timeoutMs);
    fillLoginForm(window, user, password);
}

void fillLoginForm(QWidget* root, QString const& user, QString const& password) {
    auto* name = find<QLineEdit>(root, QStringLiteral("usernameEdit"));
    auto* secret = find<QLineEdit>(root, QStringLiteral("passwordEdit"));
    if (!name || !secret) return;
    // keyClicks types at the cursor and does not replace what is there, so text left from an
    // earlier attempt would stay in front of the new one.
    name->clear();
    secret->clear();
    QTest::keyClicks(name, user);
    QTest::keyClicks(secret, password);
}

void click(QWidget* root, QString const& name) {
    auto* button = find<QAbstractButton>(root, name);
    if (!button) return;
    // A disabled or hidden button would not act on the click, and the test would fail much later
    // for no visible reason. Visibility is judged relative to the window: a button on a hidden
    // page fails, while the window itself need not be shown.
    if (!button->isVisibleTo(root->window()) || !button->isEnabled()) {
        QTest::qFail(qPrintable(QStringLiteral("%1 is %2").arg(name, state(root, name))), __FILE__, __LINE__);
        return;
    }
    // The click is delivered synchronously. If its handler opens a dialog with exec(), this call
    // returns only after that dialog has closed, so a ModalAnswer must be created before the
    // click.
    QTest::mouseClick(button, Qt::LeftButton);
}

void trigger(QWidget* root, QString const& name) {
    auto* action = find<QAction>(root, name);
    if (!action) return;
    // QAction::trigger() does nothing on a disabled action, so the check makes that case a failure
    // instead of a silent skip.
    if (!action->isEnabled()) {
        QTest::qFail(qPrintable(QStringLiteral("%1 is disabled").arg(name)), __FILE__, __LINE__);
        return;
    }
    action->trigger();
}

QString state(QWidget* root, QString const& name) {
    return CControlDump::state(root, name);
}

QString dump(QWidget* root) {
    return CControlDump::text(root);
}

// CV_SHOTS_DIR is used exactly as given. Otherwise the name of the test program becomes the last
// folder, so that programs using the same picture names do not overwrite each other: a build
// folder /b and a program tst_login give /b/test-shots/tst_login.
QString pictureFolder() {
    const QString chosen = qEnvironmentVariable("CV_SHOTS_DIR");
    if (!chosen.isEmpty()) return chosen;
    const QString build = cvtest::buildDir().isEmpty() ? QDir::tempPath() : cvtest::buildDir();
    return build + QStringLiteral("/test-shots/") + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

QString grabPng(QWidget* widget, QString const& name) {
    const QString path = pictureFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    // The folder is taken from the finished path and not from pictureFolder(), so a name may hold
    // subfolders: "dark/login" creates the folder dark first. save() would fail in a folder that
    // does not exist.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!widget || !widget->grab().save(path, "PNG")) {
        QTest::qFail(qPrintable(QStringLiteral("cannot write %1").arg(path)), __FILE__, __LINE__);
        return QString();
    }
    return path;
}

// ---------------------------------------------------------------- ModalAnswer

QString const ModalAnswer::cancel = QStringLiteral("<cancel>");
QString const ModalAnswer::enter = QStringLiteral("<enter>");

namespace {

// Removes the mnemonic marks, so "&Save" is compared as "Save". The expected answer does not go
// through here and has to be written without ampersands.
QString plain(QString text) {
    return text.remove(QLatin1Char('&'));
}

// The names are fixed English text, so a test can compare the default button of a box whatever
// language its label is in.
QString roleName(QMessageBox::ButtonRole role) {
    switch (role) {
        case QMessageBox::AcceptRole:
            return QStringLiteral("AcceptRole");
        case QMessageBox::RejectRole:
            return QStringLiteral("RejectRole");
        case QMessageBox::DestructiveRole:
            return QStringLiteral("DestructiveRole");
        case QMessageBox::ActionRole:
            return QStringLiteral("ActionRole");
        case QMessageBox::HelpRole:
            return QStringLiteral("HelpRole");
        case QMessageBox::YesRole:
            return QStringLiteral("YesRole");
        case QMessageBox::NoRole:
            return QStringLiteral("NoRole");
        case QMessageBox::ApplyRole:
            return QStringLiteral("ApplyRole");
        case QMessageBox::ResetRole:
            return QStringLiteral("ResetRole");
        default:
            return QStringLiteral("InvalidRole");
    }
}

}  // namespace

// The first poll waits for an event loop to run, so the object is made before the call that opens
// the dialog and must stay alive until that call returns. The answers are used up in order, one
// for each dialog or menu.
ModalAnswer::ModalAnswer(QStringList answers, std::function<void()> during)
    : m_answers(std::move(answers)), m_during(std::move(during)) {
    arm(0);
}

ModalAnswer::ModalAnswer(QString const& answer, std::function<void()> during)
    : ModalAnswer(QStringList{answer}, std::move(during)) {}

ModalAnswer::~ModalAnswer() {
    for (QString const& failure : qAsConst(m_failures)) QTest::qFail(qPrintable(failure), __FILE__, __LINE__);
    // Left-over answers are reported only when nothing else failed, since a wrong answer usually
    // explains them. With the answers "Yes" and "OK" and a single box, the message names "OK" as
    // unanswered and lists that box as seen.
    if (m_failures.isEmpty() && !done())
        QTest::qFail(
            qPrintable(QStringLiteral("unanswered: %1 (seen: %2)")
                           .arg(m_answers.mid(m_next).join(QStringLiteral(", ")), m_seen.join(QStringLiteral("; ")))),
            __FILE__, __LINE__);
}

void ModalAnswer::arm(int milliseconds) {
    // `this` as context: no stray timer outlives the object.
    QTimer::singleShot(milliseconds, this, [this] { poll(); });
}

void ModalAnswer::poll() {
    if (done()) return;
    // A popup is looked for first, because a menu opened over a dialog takes the input before the
    // dialog does.
    QWidget* widget = QApplication::activePopupWidget();
    if (!widget) widget = QApplication::activeModalWidget();
    // The one answered last may still be on its way out.
    if (!widget || (widget == m_lastAnswered && widget->isVisible())) {
        // Nothing can be answered yet. The pause of 5 ms keeps the wait from spinning the event
        // loop at full speed.
        arm(5);
        return;
    }
    // This happens once for the whole object, at the first dialog, and not again for later ones.
    if (m_during && !m_duringDone) {
        // Inside the nested loop; the answer comes a turn later, so that what `during`
        // posts runs in this loop first.
        m_duringDone = true;
        m_during();
        arm(0);
        return;
    }
    const QString text = m_answers.at(m_next);
    // Widget and position are noted before answering, because the answer can run code under test
    // before it returns.
    m_lastAnswered = widget;
    ++m_next;
    if (!answer(widget, text)) {
        // Nothing matched: close it, so that the code under test goes on.
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            dialog->reject();
        else
            widget->close();
    }
    if (!done()) arm(0);
}

// Returns false only after adding the reason to m_failures, and poll() then closes the widget. The
// answer counts as used either way, so the next one goes to the next dialog. Only message boxes,
// file dialogs and menus can be answered; for another widget even the cancel marker is a failure.
bool ModalAnswer::answer(QWidget* widget, QString const& text) {
    if (auto* box = qobject_cast<QMessageBox*>(widget)) {
        m_seen << QStringLiteral("box: %1: %2").arg(box->windowTitle(), box->text());
        if (text == cancel) {
            // As the user's Escape: the box's escape button, when it has one.
            QTest::keyClick(box, Qt::Key_Escape);
            return true;
        }
        if (text == enter) {
            // The button Enter presses: the one set as default, else the one the dialog
            // made default when it got the focus.
            QAbstractButton* pressed = box->defaultButton();
            for (QPushButton* button : box->findChildren<QPushButton*>())
                if (!pressed && button->isDefault() && button->isVisible()) pressed = button;
            // The role is stored before the key is sent, while the box is still open. A box
            // without a default button adds "none", so m_defaults has one entry for each box
            // answered with the enter marker.
            m_defaults << (pressed ? roleName(box->buttonRole(pressed)) : QStringLiteral("none"));
            QTest::keyClick(box, Qt::Key_Return);
            return true;
        }
        QStringList offered;
        for (QAbstractButton* button : box->buttons()) {
            offered << plain(button->text());
            // The whole label must match, including case: "Yes" does not press "Yes to All". If
            // two buttons have the same label, the first one wins.
            if (plain(button->text()) == text) {
                button->click();
                return true;
            }
        }
        m_failures << QStringLiteral("no button \"%1\" in the box \"%2\" (buttons: %3)")
                          .arg(text, box->windowTitle(), offered.join(QStringLiteral(", ")));
        return false;
    }
    if (auto* dialog = qobject_cast<QFileDialog*>(widget)) {
        m_seen << QStringLiteral("file dialog: %1").arg(dialog->windowTitle());
        if (text == cancel) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return true;
        }
        // For a file dialog the answer is a path. selectFile() may leave only the file name in the
        // field, so the full path is then put there. The field is looked up by the name Qt's own
        // widget dialog gives it, and the step is skipped if there is no such field.
        dialog->selectFile(text);
        // An absolute path in the name field is taken as it stands.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(text);
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, through the public base
        return true;
    }
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
        QStringList entries;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isVisible()) continue;
            entries << plain(action->text());
            // The first visible entry with this text is taken. A disabled entry is still listed
            // and matched here, and is refused below, so that the failure message shows it among
            // the entries.
            if (!chosen && plain(action->text()) == text) chosen = action;
        }
        m_seen << QStringLiteral("menu: %1").arg(entries.join(QLatin1Char('|')));
        if (text == cancel) {
            QTest::keyClick(menu, Qt::Key_Escape);
            return true;
        }
        if (!chosen || !chosen->isEnabled()) {
            m_failures << QStringLiteral("no enabled entry \"%1\" in the menu (entries: %2)")
                              .arg(text, entries.join(QStringLiteral(", ")));
            return false;
        }
        // As the keyboard does it, so that exec() returns the entry.
        menu->setActiveAction(chosen);
        // An entry with a submenu is opened with the right arrow and does not end the menu. The
        // submenu is then the active popup and takes the next answer, so the answers "Export" and
        // "As text" walk through two levels.
        QTest::keyClick(menu, chosen->menu() ? Qt::Key_Right : Qt::Key_Return);
        return true;
    }
    m_seen << QStringLiteral("%1: %2").arg(QString::fromLatin1(widget->metaObject()->className()),
                                           widget->windowTitle());
    m_failures << QStringLiteral("cannot answer a %1 with \"%2\"")
                      .arg(QString::fromLatin1(widget->metaObject()->className()), text);
    return false;
}

// ---------------------------------------------------------------- NoModalExpected

NoModalExpected::NoModalExpected() {
    QTimer::singleShot(0, this, [this] { poll(); });
}

// Reported at the end of the scope, so the code under test has already run past the dialogs that
// were closed for it.
NoModalExpected::~NoModalExpected() {
    if (!m_seen.isEmpty())
        QTest::qFail(qPrintable(QStringLiteral("unexpected: %1").arg(m_seen.join(QStringLiteral("; ")))), __FILE__,
                     __LINE__);
}

// Looks again every 5 ms for as long as the object lives and closes whatever is open. It must not
// be alive together with a ModalAnswer that still has work, since it would take that object's
// dialogs away.
void NoModalExpected::poll() {
    QWidget* widget = QApplication::activePopupWidget();
    if (!widget) widget = QApplication::activeModalWidget();
    if (widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        m_seen << (box ? box->windowTitle() + QStringLiteral(": ") + box->text()
                       : QString::fromLatin1(widget->metaObject()->className()));
        QTest::keyClick(widget, Qt::Key_Escape);
        // A box without an escape button ignores Escape.
        if (widget->isVisible()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget))
                dialog->reject();
            else
                widget->close();
        }
    }
    QTimer::singleShot(5, this, [this] { poll(); });
}

// ---------------------------------------------------------------- NothingMore

NothingMore::NothingMore(ModalAnswer const& answer) : m_answer(answer) {
    arm();
}

NothingMore::~NothingMore() {
    if (!m_seen.isEmpty())
        QTest::qFail(qPrintable(QStringLiteral("unexpected: ") + m_seen.join(QStringLiteral("; "))), __FILE__,
                     __LINE__);
}

void NothingMore::arm() {
    QTimer::singleShot(20, this, [this] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // While answers are left, a dialog belongs to the ModalAnswer and is not touched. After
        // that, each visible modal dialog is noted and rejected, which lets the code that opened
        // it continue. Menus and other popups are not watched.
        if (m_answer.done() && dialog && dialog->isVisible()) {
            m_seen << dialog->windowTitle();
            dialog->reject();
        }
        arm();
    });
}

// ---------------------------------------------------------------- closing

bool closeInLoop(QWidget* window, int* code) {
    bool closed = false;
    // The close has to happen inside exec(), because a request to quit made before the loop starts
    // has no effect. A refused close ends the loop with -1. After an accepted one the loop ends
    // through the application's own quitting, or through the timer below with 99.
    QTimer::singleShot(0, window, [window, &closed] {
        closed = window->close();
        if (!closed) QCoreApplication::exit(-1);
    });
    QTimer stuck;  // a test gone wrong must not hang
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    stuck.start(30000);
    const int result = QCoreApplication::exec();
    // The last window's close also posts a request to quit, which the loop ended before
    // it came to: left over, it would end every loop the test opens next.
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
    if (code) *code = result;
    // The return value tells whether the window accepted the close, and the code tells how the
    // loop ended. A window that closed without ending the loop gives true together with 99.
    return closed;
}

// ---------------------------------------------------------------- LinkRecorder

LinkRecorder::LinkRecorder(QStringList schemes) : m_schemes(std::move(schemes)) {
    // Qt calls the handler by its name, so open must remain a slot or otherwise invokable. The
    // registration holds for the whole process, but only for the listed schemes.
    for (QString const& scheme : qAsConst(m_schemes)) QDesktopServices::setUrlHandler(scheme, this, "open");
}

LinkRecorder::~LinkRecorder() {
    // Qt keeps a plain pointer to the handler, so it has to be unregistered before the object is
    // gone. Afterwards these schemes go to the desktop again; a handler that was set earlier is
    // not put back.
    for (QString const& scheme : qAsConst(m_schemes)) QDesktopServices::unsetUrlHandler(scheme);
}

void LinkRecorder::open(QUrl const& url) {
    // The link is only noted and not passed on, so no browser starts during a test.
    opened << url;
}

// ---------------------------------------------------------------- ShownToScreenReaders

namespace {

// Qt takes a plain function as update handler, which cannot carry an object, so the recorder is
// reached through this pointer. Only one recorder may exist at a time: a second would take over
// the events, and its end would stop the recording for both.
ShownToScreenReaders* g_shownRecorder = nullptr;
bool g_wasActive = false;

QPlatformAccessibility* platformAccessibility() {
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    return integration ? integration->accessibility() : nullptr;
}

// Role and name are read while the event is handled, because the object may change or disappear
// before the test looks. An installed handler replaces Qt's own delivery, so without the last step
// the platform would hear nothing.
void recordShown(QAccessibleEvent* event) {
    QAccessibleInterface* face = event->accessibleInterface();
    if (g_shownRecorder && face && event->type() == QAccessible::ObjectShow)
        g_shownRecorder->shown.append({event->object(), face->role(), face->text(QAccessible::Name)});
    // A combo box without a value interface reports a new choice as a changed value, and its name
    // is then recorded like a renaming. Value changes of other roles are left out.
    const bool comboValue = event->type() == QAccessible::ValueChanged && face &&
                            face->role() == QAccessible::ComboBox && !face->valueInterface();
    if (g_shownRecorder && face && (event->type() == QAccessible::NameChanged || comboValue))
        g_shownRecorder->renamed.append({event->object(), face->role(), face->text(QAccessible::Name)});
    // Passed on: a desktop's bus (a test run under X with one) hears it too.
    if (QPlatformAccessibility* platform = platformAccessibility()) platform->notifyAccessibilityUpdate(event);
}

}  // namespace

ShownToScreenReaders::ShownToScreenReaders() {
    g_shownRecorder = this;
    QAccessible::installUpdateHandler(recordShown);
    // Qt tells only while a screen reader listens, as the desktop's bridge would say.
    g_wasActive = QAccessible::isActive();
    // The earlier state has been read before this call. Read afterwards, it would be true, and the
    // destructor would leave accessibility switched on.
    if (QPlatformAccessibility* platform = platformAccessibility()) platform->setActive(true);
}

ShownToScreenReaders::~ShownToScreenReaders() {
    if (QPlatformAccessibility* platform = platformAccessibility()) platform->setActive(g_wasActive);
    QAccessible::installUpdateHandler(nullptr);
    g_shownRecorder = nullptr;
}

QStringList ShownToScreenReaders::notifications() const {
    QStringList names;
    for (Shown const& one : shown)
        if (one.role == QAccessible::Notification) names << one.name;
    return names;
}

// Gives the recorded names in the order the events came. Repeats are kept, so a test can also
// count the announcements.
QStringList ShownToScreenReaders::namesOf(QObject const* object) const {
    QStringList names;
    for (Shown const& one : renamed)
        if (one.object.data() == object) names << one.name;
    return names;
}

QList<QAccessible::Role> ShownToScreenReaders::rolesOf(QObject const* object) const {
    QList<QAccessible::Role> roles;
    for (Shown const& one : shown)
        if (one.object.data() == object) roles << one.role;
    return roles;
}

// ---------------------------------------------------------------- PageEdits

PageEdits::PageEdits() {
    // There is one probe for all pages, so two of these objects must not overlap. The destructor
    // clears it, as the pages would otherwise keep calling an object that no longer exists.
    CContentDisplayBase::setProbe(this);
}

PageEdits::~PageEdits() {
    CContentDisplayBase::setProbe(nullptr);
}

int PageEdits::unsavedEdits(int view) {
    // A value that was not set gives -1, a set one gives 1 for true and 0 for false. Each view
    // other than the settings is answered from mappingChanged.
    const std::optional<bool>& marked = view == DISPLAY_MODE_SETTINGS ? settingsChanged : mappingChanged;
    return marked ? (*marked ? 1 : 0) : -1;
}

void PageEdits::called(QString const& call) {
    calls << call;
}

// ---------------------------------------------------------------- fixtures

void settleDataIndex() {
    // Waits with the event loop running, so signals and timers of the program are handled
    // meanwhile. The fixtures call this before they touch the catalogues, which a running index
    // may be working on. After 20 seconds the failure is recorded and the caller still goes on.
    CDataIndex* index = CDataIndex::instance();
    if (!QTest::qWaitFor([index] { return !index->isRunning(); }, 20000))
        QTest::qFail("the data index kept running", __FILE__, __LINE__);
}

AddonFixture addSupportedAddon(QString const& name, QList<QPair<int, QString>> const& mappings, int cycle,
                               int revision) {
    settleDataIndex();
    AddonFixture fixture;
    fixture.addonGuid = QUuid::createUuid();
    fixture.name = name;
    auto* addon = new IndexInfo;
    addon->guid = fixture.addonGuid;
    addon->name = name;
    addon->cycle = cycle;
    addon->revision = revision;
    addon->masterFile = name + QStringLiteral(".zip");
    addon->internalId = QString::number(qHash(name));
    for (auto const& mapping : mappings) {
        auto* path = new IndexPathInfo;
        path->platform = 1;
        path->simulator = mapping.first;
        path->path = mapping.second;
        path->cycle = cycle;
        path->revision = revision;
        path->mappingGuid = QUuid::createUuid();
        // The paths are keyed by random GUIDs, so their order here says nothing about the order
        // given. The three lists in the fixture keep it: entry i of mappingGuids, simulators and
        // folders describes the same mapping.
        addon->paths.insert(path->mappingGuid, path);
        fixture.mappingGuids << path->mappingGuid;
        fixture.simulators << mapping.first;
        fixture.folders << mapping.second;
    }
    CDataIndex::instance()->addSupportedAddons(addon);
    return fixture;
}

// Builds its own records with the GUIDs of the fixture, which is what ties the installed addon to
// the offered one. They must not be shared between the catalogues, because clearCatalogues()
// deletes the contents of both. An installed cycle 1801 beside an offered 1802 makes an outdated
// addon.
void addInstalledAddon(AddonFixture const& fixture, int cycle, int revision) {
    settleDataIndex();
    auto* addon = new IndexInfo;
    addon->guid = fixture.addonGuid;
    addon->name = fixture.name;
    addon->cycle = cycle;
    addon->revision = revision;
    for (int i = 0; i < fixture.mappingGuids.size(); ++i) {
        auto* path = new IndexPathInfo;
        path->platform = 1;
        path->simulator = fixture.simulators.at(i);
        path->path = fixture.folders.at(i);
        path->cycle = cycle;
        path->revision = revision;
        path->manual = true;
        path->date = QDateTime::currentDateTime();
        path->mappingGuid = fixture.mappingGuids.at(i);
        addon->paths.insert(path->mappingGuid, path);
    }
    QMap<QUuid, IndexInfo*>* installed = CDataIndex::instance()->installedAddons();
    // The map holds plain pointers, so inserting over an existing entry would leak the old record.
    // take() gives null when there is none, and deleting null does nothing.
    delete installed->take(addon->guid);
    installed->insert(addon->guid, addon);
}

void clearCatalogues() {
    settleDataIndex();
    CDataIndex* index = CDataIndex::instance();
    for (QMap<QUuid, IndexInfo*>* catalogue : {index->supportedAddons(), index->installedAddons()}) {
        // Pointers to these records that were fetched earlier are invalid from here on. The maps
        // belong to the index and are only emptied.
        qDeleteAll(*catalogue);
        catalogue->clear();
    }
}

// A mapping number outside the fixture gives empty or zero fields and no assertion, as value() is
// used and not at().
ListItemMappingInfo rowRecord(AddonFixture const& addon, int mapping, int cycle, int revision, int color) {
    ListItemMappingInfo info;
    info.name = addon.name;
    info.simulatorName = CTranslator::translateSimulator(addon.simulators.value(mapping));
    info.installedPath = QDir::toNativeSeparators(addon.folders.value(mapping));
    info.addonGuid = addon.addonGuid;
    info.mappingGuid = addon.mappingGuids.value(mapping);
    info.cycle = cycle;
    info.revision = revision;
    info.color = color;
    info.specified = true;
    // The newest data offered, as the model puts it into the record.
    if (IndexInfo const* offered = CDataIndex::instance()->supportedAddons()->value(addon.addonGuid, nullptr)) {
        // Cycle and revision passed in describe the row itself, these two the offer: a row at 1801
        // with 1802 in the catalogue gets latestCycle 1802. For an addon that is not offered both
        // keep their initial values.
        info.latestCycle = offered->cycle;
        info.latestRevision = offered->revision;
    }
    return info;
}

namespace {

// A task to report through while the archive is written; it is never queued.
class FixtureTask : public CQueueable {
public:
    FixtureTask(QUuid const& addon, QUuid const& mapping)
        : CQueueable(nullptr, new CommandInfo{addon, mapping, COMMAND_BACKUP}) {}
    void run() override {}
    void stop() override {}
};

}  // namespace

int backupFixtureUser() {
    // Archives are only written for a session user; without one a stand-in user.
    const int user = CUser::instance()->userid();
    return user > 0 ? user : 1;
}

QList<AddonBackupInfo> writeBackups(QUuid const& addonGuid, QUuid const& mappingGuid, QString const& simulatorCode,
                                    QString const& addonFolder, QList<BackupSpec> const& specs) {
    const QString guidText = CStringUtils::guidToString(addonGuid);
    // The index has to list exactly the files written below, so change both together. Its cycle
    // 1801 and revision 1 are the same for each backup; those of an archive come from its spec
    // through the request.
    cvtest::writeFile(addonFolder + QLatin1Char('/') + guidText + QStringLiteral(".index"),
                      QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<index cycle=\"1801\" revision=\"1\">\n"
                                     " <sim simulator=\"%1\">\n"
                                     "  <file name=\"navdata.dat\"/>\n"
                                     "  <directory name=\"proc\"><file name=\"procedures.txt\"/></directory>\n"
                                     " </sim>\n"
                                     "</index>\n")
                          .arg(simulatorCode)
                          .toUtf8());
    // Large enough that every archive has a fingerprint (its first 1024 bytes).
    QByteArray navdata;
    // The sequence starts 0, 7919, 5831 and is the same in each run. Since 10007 is prime no
    // number repeats within the 400, which together with the separators makes at least 1490 bytes.
    for (int i = 0; i < 400; ++i) navdata += QByteArray::number(i * 7919 % 10007) + ' ';
    cvtest::writeFile(addonFolder + QStringLiteral("/navdata.dat"), navdata);
    cvtest::writeFile(addonFolder + QStringLiteral("/proc/procedures.txt"), "SID KEPEK1A\n");

    const QString backupFolder = CBackupArchive::backupFolder();
    QList<AddonBackupInfo> written;
    for (BackupSpec const& spec : specs) {
        FixtureTask task(addonGuid, mappingGuid);
        CBackupArchive::Request request;
        request.addonGuid = addonGuid;
        request.mappingGuid = mappingGuid;
        request.simulator = simulatorCode;
        request.addonFolder = addonFolder;
        // The path is built from the folder, the mapping and the date only, so specs for one
        // mapping need different dates.
        request.archivePath = CBackupArchive::archivePath(backupFolder, mappingGuid, spec.date);
        request.when = spec.date;
        request.userId = backupFixtureUser();
        request.cycle = spec.cycle;
        request.revision = spec.revision;
        CBackupArchive::Written result;
        const QString hash = CBackupArchive::write(&task, {}, request, CBackupArchive::REPORT_BACKUP_COMMAND, &result);
        // An empty hash means that nothing was written. The archives finished before are still
        // returned, so a list shorter than the specs shows the failure.
        if (hash.isEmpty()) {
            QTest::qFail(qPrintable(QStringLiteral("no archive %1").arg(request.archivePath)), __FILE__, __LINE__);
            return written;
        }
        AddonBackupInfo info;
        info.addonGuid = addonGuid;
        info.mappingGuid = mappingGuid;
        // Path and date are taken from the result and not from the request, so the record
        // describes what write() reports as written.
        info.name = QFileInfo(result.path).completeBaseName();
        info.path = result.path;
        info.hash = hash;
        info.date = result.date;
        info.cycle = spec.cycle;
        info.revision = spec.revision;
        written << info;
    }
    return written;
}

}  // namespace cvgui
