// A panel of the main window: a drawer that opens below the control bar with a title bar, rolls
// up to that bar and closes again, and the tool button in the action toolbar that drives it.
// Every panel exists for the whole program; the main window creates them and its PanelList owns
// them. A panel creates its widget (an IPanelWidget under the main window's central widget) the
// first time it opens and asks the main window to insert, roll up or remove it. GUI thread only.
//
// A subclass calls setupToolButton in its constructor unless it has no tool button; its widget
// registers its PanelTitle with setTitleBar, connects the title's roll signal to onBtnRollPanel
// and the title's close signal to a slot that ends with close(). Panels whose widgets have no
// title bar (the notification widgets) replace open and close.
#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>

class IPanelWidget;
class PanelTitle;
class ParticipantInfo;
class QAction;
class QPixmap;
class QWidget;

// The fixed number of each panel; 1, 7, 8 and 13 are not used, and 15 is never created.
enum PanelId {
    SESSION_INFORMATION_PANEL = 0,
    ACCOUNT_INFORMATION_PANEL = 2,
    JOIN_SESSION_PANEL = 3,
    PROFILE_MANAGER_PANEL = 4,
    SETTINGS_PANEL = 5,
    START_SESSION_PANEL = 6,
    FILE_TRANSFER_PANEL = 9,
    SCHEDULER_PANEL = 10,
    APPLICATION_SELECTION_PANEL = 11,
    CHAT_PANEL = 12,
    REMOTE_KEYBOARD_PANEL = 14,
    WHITEBOARD_PANEL = 15,
    SETTINGS_PANEL_VIEWER = 16,
    SESSION_SETTINGS_PANEL = 17,
    SESSION_TOOLBAR_PANEL = 18,
    COMPANY_LOGO_PANEL = 19,
    CONTROLBAR_PANEL = 20,
};

class Panel : public QObject {
    Q_OBJECT
public:
    Panel();
    // Destroys the tool button, not the widget (a child of the main window's central widget).
    ~Panel() override;

    virtual PanelId panelId() const = 0;
    // The translated title, also the tool button's tooltip.
    virtual QString title() const = 0;
    // The panel's name, also the style class of its tool button.
    virtual QString panelName() const = 0;
    // Whether the panel may be offered in the current session state.
    virtual bool isAllowed() const = 0;
    // A second availability test; the tray shows a panel's entry only while it holds.
    virtual bool isEnabled() const = 0;
    virtual IPanelWidget* widget() const { return nullptr; }
    // Creates the widget under parent, or returns the existing one.
    virtual IPanelWidget* createWidget(QWidget* parent);
    // The panel to open once this one's task is done; only the account panel keeps one, and
    // opens it after a successful save.
    virtual void setFollowUpPanel(Panel*) {}
    virtual void setLayoutIndex(int) {}
    virtual int layoutIndex() const { return -1; }
    // Broadcasts of the PanelList; every panel gets them, whatever its state.
    virtual void onStateChanged() {}
    virtual void onSettingsChanged() {}
    virtual void onParticipantAdded(ParticipantInfo*) {}
    // The entry is still valid during the call.
    virtual void onParticipantRemoved(ParticipantInfo*) {}
    // The tool button's images for the blinking look, filled where the panel has them.
    virtual void activeIcon(QPixmap&) {}
    virtual void icon(QPixmap&) {}
    // Asked before a closed panel opens from its tool button; false cancels the opening.
    virtual bool prepareOpen() { return true; }
    virtual bool canOpen() { return isAllowed() || isEnabled(); }
    // Opens at full height below the top notification widgets; on an open panel only checks the
    // tool button; nothing when canOpen says no or there is no main window.
    virtual void open();
    // Unchecks the tool button and takes the widget out of the main window.
    virtual void close();
    // Reduces the open widget to its title bar, and back.
    virtual void rollUp();
    virtual void unroll();
    virtual bool isOpen() const { return m_open; }
    // 34x34, checkable, tooltip the title, style class "<name> toolbutton".
    virtual void setupToolButton();
    virtual void setButtonChecked(bool checked);
    virtual void retranslateToolTip();
    // The action under which the main window placed the tool button; none while it is not there.
    virtual void setToolbarAction(QAction* action) { m_toolbarAction = action; }
    virtual QAction* toolbarAction() const { return m_toolbarAction; }
    virtual QPushButton* toolButton() const { return m_toolButton; }
    virtual bool hasToolButton() const { return true; }
    virtual void setUnrolled(bool unrolled) { m_unrolled = unrolled; }
    virtual bool isUnrolled() const { return m_unrolled; }
    virtual bool isRolledUp() const { return m_rolledUp; }
    // Also copied into the widget when it exists.
    virtual void setRolledUp(bool rolledUp);
    virtual bool isRolledUpInLayout() const { return m_rolledUpInLayout; }
    virtual void setRolledUpInLayout(bool rolledUp) { m_rolledUpInLayout = rolledUp; }
    virtual void setTitleBar(PanelTitle* titleBar) { m_titleBar = titleBar; }
    // Whether a roll animation is under way; the window rolls without one, so never here.
    virtual bool isAnimating() const { return false; }

public slots:
    // Rolls up an unrolled panel, else unrolls it.
    void onBtnRollPanel();

protected:
    PanelTitle* titleBar() const { return m_titleBar; }
    // Runs update, which may change the widget's height; while the panel is open the change is
    // reported to the main window.
    void reportingHeight(const std::function<void()>& update);

private:
    // Without a parent while the panel is not in the toolbar; the toolbar never deletes it, and
    // the guard covers a toolbar that is destroyed before its panels all the same.
    QPointer<QPushButton> m_toolButton;
    QAction* m_toolbarAction = nullptr;
    bool m_unrolled = true;
    bool m_rolledUp = false;
    bool m_rolledUpInLayout = false;
    bool m_open = false;
    PanelTitle* m_titleBar = nullptr;
};
