#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>

class CAddNewMappingItem;
class CMainWindow;
class CWaitingWidget;
class QAction;
class QButtonGroup;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QWidget;

Q_DECLARE_LOGGING_CATEGORY(lcDisplayChain)

// The window's controls that the display chain shows, hides and checks: one copy per
// link, filled from the window when the link is made and never refreshed.
struct InterfaceControls {
    QToolButton* logoButton = nullptr;
    QButtonGroup* headerButtonGroup = nullptr;
    QToolButton* addonMappingsButton = nullptr;
    QToolButton* addonListButton = nullptr;
    QToolButton* loginButton = nullptr;
    QToolButton* settingsButton = nullptr;
    QToolButton* selectButton = nullptr;  // with the select-all box on it
    QToolButton* sortButton = nullptr;
    QToolButton* restoreButton = nullptr;
    QToolButton* backupButton = nullptr;
    QToolButton* updateButton = nullptr;
    QToolButton* refreshButton = nullptr;
    QLineEdit* filterEdit = nullptr;
    QToolButton* removeButton = nullptr;
    QToolButton* scanButton = nullptr;
    QToolButton* addButton = nullptr;
    QToolButton* saveMappingButton = nullptr;
    QToolButton* importMappingButton = nullptr;
    QToolButton* exportMappingButton = nullptr;
    QToolButton* saveSettingsButton = nullptr;
    CWaitingWidget* waitingWidget = nullptr;
    QStackedWidget* pageStack = nullptr;
    CMainWindow* window = nullptr;
    QAction* selectOutdatedAction = nullptr;
    QAction* selectErroneousAction = nullptr;
    CAddNewMappingItem* addNewMappingItem = nullptr;
};

// Tests: stands in for the pages' answers to "are there unsaved edits?" and hears,
// one line each, the calls the chain makes on the model, the settings view and the
// add-on list ("model.saveMapping()", "settings.readSettings()", "list.save()"). The
// calls themselves are made as always.
class CDisplayChainProbe {
public:
    virtual ~CDisplayChainProbe() = default;
    // For the view being left (2 the mapping view, 3 the settings page): 1 unsaved
    // edits, 0 none, -1 ask the page itself.
    virtual int unsavedEdits(int view) = 0;
    virtual void called(QString const& call) = 0;
};

// A link of the display chain, the chain of responsibility that sets the window up
// for one display mode (EDisplayMode). A link owns one mode; every other mode goes on
// to the next link. The links are children of the window.
class CContentDisplayBase : public QObject {
    Q_OBJECT
public:
    // `window` is the main window and the link's parent; `next` the link that modes
    // not owned here go on to (null for the last link).
    CContentDisplayBase(QObject* window, CContentDisplayBase* next, int mode);
    ~CContentDisplayBase() override;

    virtual void switchMode(int mode) = 0;

    InterfaceControls* interfaceControls() const;
    int displayMode() const;

    // Tests: the probe the chain consults and tells (null: none).
    static void setProbe(CDisplayChainProbe* probe);

    // While it lives, a switch is under way: the window's focused control stays shown
    // until the end, and then stays focused when the new view shows it too, so that
    // the focus neither wanders along the controls hidden meanwhile nor leaves the
    // control the user pressed. A control hidden at the end gets the focus back when
    // a later switch before the event loop runs again shows it.
    class FocusHold {
    public:
        explicit FocusHold(QWidget* window);
        ~FocusHold();
        FocusHold(FocusHold const&) = delete;
        FocusHold& operator=(FocusHold const&) = delete;

    private:
        friend class CContentDisplayBase;
        QPointer<QWidget> m_control;
        bool m_shown = true;
        FocusHold* m_outer = nullptr;
    };

protected:
    CContentDisplayBase* nextLink() const;
    // Hands the mode to the next link, when there is one.
    void passOn(int mode);
    // Null-safe show or hide. The control that holds the keyboard focus while a
    // switch runs is shown or hidden only once every link has had its say.
    static void setShown(QWidget* widget, bool shown);
    // The probe's answer for the view, or -1.
    static int probedUnsavedEdits(int view);
    static void trace(QString const& call);

private:
    CContentDisplayBase* m_next = nullptr;
    InterfaceControls* m_controls = nullptr;
    QObject* m_window = nullptr;
    int m_displayMode = 0;
};
