#pragma once

// The GUI test kit: what the window's tests share.
//
//   CV_GUI_TEST_MAIN(Test)        main() of a GUI test (temporary home, the program's
//                                 GUI set-up, the fixed font, no server reachable)
//   makeWindow()                  the main window on the passive model, shown
//   typeLoginOnPage               the real model's login page, reached and filled in
//   fillLoginForm                 the login form emptied and filled in
//   find / click / trigger        controls by object name, failing with a sentence
//   state / dump                  control states by name (CControlDump)
//   ModalAnswer                   answers the next message boxes, file dialogs and
//                                 menus by button text, path or entry text
//   NoModalExpected               fails on (and closes) any dialog that opens
//   NothingMore                   the same, once a ModalAnswer has given its answers
//   closeInLoop                   closes the window as the running program does
//   grabPng                       a picture of a widget for people to look at
//   LinkRecorder                  records the links the program opens
//   ShownToScreenReaders          records what shows, as a screen reader hears of it
//   PageEdits                     marks the pages changed for the display chain and
//                                 records its calls on the model and the pages
//   addSupportedAddon, rowRecord, writeBackups   fixtures
//
// Helpers that can fail a test do so through QTest; the caller checks
// `if (QTest::currentTestFailed()) return;` where it matters.

#include <QAccessible>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>

#include "dataindex/serializertypes.h"
#include "model/windowrecords.h"
#include "testhome.h"
#include "ui/display/ccontentdisplaybase.h"
#include "ui/window/cguisetup.h"

class CMainWindow;
class QWidget;

namespace cvgui {

// Before the test object exists: the kit's own set-up of the test home.
void prepareTestProcess();

// ---- the window

// Points "server/address" of the test home at a closed port of this machine, so that
// nothing the window's objects start leaves it.
void keepServerLocal();

// The next connectivity probes answer with that result; waits for the first answer.
bool answerProbe(QNetworkReply::NetworkError answer);

// A main window on the model started passively, shown (960 x 700) and exposed.
std::unique_ptr<CMainWindow> makeWindow();
// Shows a window as makeWindow does (960 x 700 at 0, 0) and waits until it is exposed.
void showWindow(QWidget* window);
// Waits until the real model's start-up without a session rests on the login page (the
// server has answered, the current cycle is known, the waiting overlay is gone) and
// types the user's name and password into its form; pressing Login is the caller's.
void typeLoginOnPage(CMainWindow* window, QString const& user, QString const& password, int timeoutMs);
// Empties the login form's two fields and types the user's name and password into them.
void fillLoginForm(QWidget* root, QString const& user, QString const& password);

// ---- controls by name

// The named control under root; a failed test (and null) when there is none.
template <typename T = QWidget>
T* find(QObject* root, QString const& name) {
    T* found = root ? root->findChild<T*>(name) : nullptr;
    if (!found && root && root->objectName() == name) found = qobject_cast<T*>(root);
    if (!found) QTest::qFail(qPrintable(QStringLiteral("no control named %1").arg(name)), __FILE__, __LINE__);
    return found;
}

// Clicks the named button; it must be shown and enabled.
void click(QWidget* root, QString const& name);
// Triggers the named action; it must be enabled.
void trigger(QWidget* root, QString const& name);
// "shown checked", "hidden", ... (CControlDump::state); "missing" when absent.
QString state(QWidget* root, QString const& name);
// Every named control, one line each (CControlDump::text).
QString dump(QWidget* root);

// ---- pictures

// The folder for the test's pictures: $CV_SHOTS_DIR, else <build>/test-shots/<program>.
QString pictureFolder();
// Writes the widget's picture as <pictureFolder>/<name>.png; the path written, or
// empty (and a failed test) when it could not be written.
QString grabPng(QWidget* widget, QString const& name);

// ---- modal answers

// Answers the next modal dialogs and popup menus, in order, one answer each:
//   a QMessageBox: clicks the button whose text (without '&') is the answer;
//   a QFileDialog: accepts the answer as the chosen path;
//   a QMenu: activates the entry whose text (without '&') is the answer; an entry
//     with a sub-menu opens it, and the next answer is given in the sub-menu;
//   ModalAnswer::cancel: Escape (a box's escape button, a dialog rejected, a menu closed);
//   ModalAnswer::enter: Enter on a box, which presses its default button; the role of
//     that button is recorded in defaults().
// `during` runs inside the first nested loop, a turn before the first answer.
// Unanswered answers fail the test when the object goes; an answer that matches
// nothing fails it and closes the dialog or menu, so the test never hangs.
class ModalAnswer : public QObject {
    Q_OBJECT
public:
    static QString const cancel;  // Escape
    static QString const enter;   // Enter: the box's default button

    explicit ModalAnswer(QStringList answers, std::function<void()> during = {});
    explicit ModalAnswer(QString const& answer, std::function<void()> during = {});
    ~ModalAnswer() override;

    // What was seen, one line per answer: "box: <title>: <text>", "file dialog:
    // <caption>", "menu: <entry>|<entry>|...".
    QStringList seen() const { return m_seen; }
    // For each box answered with Enter, the role of the button that Enter pressed
    // ("NoRole", "YesRole", ...; "none" when the box had no default button).
    QStringList defaults() const { return m_defaults; }
    bool done() const { return m_next >= m_answers.size(); }

private:
    void arm(int milliseconds);
    void poll();
    bool answer(QWidget* widget, QString const& text);

    QStringList m_answers;
    std::function<void()> m_during;
    bool m_duringDone = false;
    int m_next = 0;
    QStringList m_seen;
    QStringList m_defaults;
    QStringList m_failures;
    QPointer<QWidget> m_lastAnswered;
};

// Once every answer of the ModalAnswer is given, closes (and records) any further box
// or dialog, so that one nobody expected fails the test instead of hanging it.
class NothingMore : public QObject {
    Q_OBJECT
public:
    explicit NothingMore(ModalAnswer const& answer);
    ~NothingMore() override;

private:
    void arm();
    ModalAnswer const& m_answer;
    QStringList m_seen;
};

// Fails the test when a modal dialog or popup menu opens while it lives, and closes
// it with Escape, so that a question nobody expected never hangs the test.
class NoModalExpected : public QObject {
    Q_OBJECT
public:
    NoModalExpected();
    ~NoModalExpected() override;

private:
    void poll();
    QStringList m_seen;
};

// Closes the window inside the application's event loop, as the program runs:
// whether it closed (the window then ends the loop, with `code` its exit code). A
// close refused ends the loop here. Outside the loop the window's request to quit
// would linger and end the next loop a test opens at once.
bool closeInLoop(QWidget* window, int* code = nullptr);

// ---- links

// Records every link opened through QDesktopServices for its schemes (http, https,
// file, mailto and ftp by default) instead of opening it.
class LinkRecorder : public QObject {
    Q_OBJECT
public:
    explicit LinkRecorder(QStringList schemes = {QStringLiteral("http"), QStringLiteral("https"),
                                                 QStringLiteral("file"), QStringLiteral("mailto"),
                                                 QStringLiteral("ftp")});
    ~LinkRecorder() override;
    QList<QUrl> opened;

public slots:
    void open(QUrl const& url);

private:
    QStringList m_schemes;
};

// ---- screen readers

// Records the objects that become showing while it lives, with the role and the name
// they had then, and the objects whose name the bus is told changed, with the name
// then: what the desktop's accessibility bus is told (the offscreen platform has none;
// under X with one, the bus hears the events too). A screen reader speaks a
// notification as it shows. One at a time.
class ShownToScreenReaders {
public:
    struct Shown {
        QPointer<QObject> object;
        QAccessible::Role role;
        QString name;
    };
    ShownToScreenReaders();
    ~ShownToScreenReaders();
    ShownToScreenReaders(ShownToScreenReaders const&) = delete;
    ShownToScreenReaders& operator=(ShownToScreenReaders const&) = delete;

    QList<Shown> shown;
    // A name change, or a combo box's change of value: the desktop's bridge tells a
    // combo box's new value as a change of its name, which the screen reader reads.
    QList<Shown> renamed;
    // The names the object was told renamed to, in order.
    QStringList namesOf(QObject const* object) const;
    // The names of the notifications shown, in order.
    QStringList notifications() const;
    // The role the object had each time it showed, in order.
    QList<QAccessible::Role> rolesOf(QObject const* object) const;
};

// ---- the display chain's questions

// Marks the pages changed for the display chain's questions (whatever the pages
// themselves would answer) and records, in order, the calls the chain makes on the
// model, the settings view and the list ("model.saveMapping()", ...). One at a time.
class PageEdits : public CDisplayChainProbe {
public:
    PageEdits();
    ~PageEdits() override;

    // Unsaved mapping edits (the mapping view) and unsaved settings (the settings
    // page); unset: the page answers itself.
    std::optional<bool> mappingChanged;
    std::optional<bool> settingsChanged;
    QStringList calls;

    int unsavedEdits(int view) override;
    void called(QString const& call) override;
};

// ---- fixtures

struct AddonFixture {
    QUuid addonGuid;
    QString name;
    QList<QUuid> mappingGuids;  // one per mapping, in the order given
    QList<int> simulators;
    QList<QString> folders;
};

// Waits until the data index's runs (its first use starts one) have ended, so that
// they do not replace what a fixture puts into its catalogues.
void settleDataIndex();

// Puts an add-on into the data index's supported catalogue, offering cycle and
// revision, with one mapping per (simulator bit, folder).
AddonFixture addSupportedAddon(QString const& name, QList<QPair<int, QString>> const& mappings, int cycle = 1805,
                               int revision = 2);
// The same add-on into the installed catalogue (the user's mappings), at the
// installed cycle and revision.
void addInstalledAddon(AddonFixture const& addon, int cycle, int revision);
// Empties both catalogues.
void clearCatalogues();
// The window's record for a row of the add-on's mapping (index into mappingGuids),
// with the newest data the supported catalogue offers, as the model makes it.
ListItemMappingInfo rowRecord(AddonFixture const& addon, int mapping, int cycle, int revision, int color);

struct BackupSpec {
    QDateTime date;  // whole seconds; names the archive
    int cycle = 0;
    int revision = 0;
};

// An add-on folder with a file mapping for the simulator and a few files (one large
// enough to give archives a fingerprint), then one real archive per spec made by the
// program's own backup code and recorded in "backup.index" of the backup folder.
// Returns the archives as "backup.index" lists them, in the order of the specs; the
// caller owns nothing. A failed test when an archive could not be made. The archives
// are encrypted for the session's user, or for backupFixtureUser() without a session.
int backupFixtureUser();
QList<AddonBackupInfo> writeBackups(QUuid const& addonGuid, QUuid const& mappingGuid, QString const& simulatorCode,
                                    QString const& addonFolder, QList<BackupSpec> const& specs);

}  // namespace cvgui

// main() of a GUI test.
#define CV_GUI_TEST_MAIN(TestObject)                           \
    int main(int argc, char** argv) {                          \
        cvtest::setUpTemporaryHome();                          \
        QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true); \
        CGuiSetup::beforeApplication();                        \
        QApplication app(argc, argv);                          \
        CGuiSetup::afterApplication();                         \
        CGuiSetup::useFixedFont();                             \
        cvgui::prepareTestProcess();                           \
        TestObject tc;                                         \
        QTEST_SET_MAIN_SOURCE_PATH                             \
        return QTest::qExec(&tc, argc, argv);                  \
    }
