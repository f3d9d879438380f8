// The participant list panel's widget (250 wide, 340 high as built): the session's ID, password
// and login address; the presenter and remote-control boxes above the participant tree; the
// invitation button and, for the presenter, the countdown of the last five minutes before the
// session expires. Every state change of the controller runs refresh, which lays the rows out
// for the user's role and keeps one tree row per participant. GUI thread only.
//
// Rows carry the participant's id, never a pointer: the entry is looked up in ParticipantList
// whenever a row is read, so a row whose entry went away reads as no participant.
#pragma once

#include "ui/mainwindow/IPanelWidget.h"

#include "config/FeatureRecords.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QString>

#include <ctime>
#include <functional>

class Dlv;
class InfoDialog;
class PanelTitle;
class ParticipantInfo;
class ParticipantsListCustomDelegate;
class QColorDialog;
class QCustomComboBox;
class QFrame;
class QLabel;
class QListWidgetItem;
class QMenu;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class SessionInformationPanel;

// What the panel and its widget read of the running session.
struct SessionInformationState {
    int sessionMode = 0;
    bool presenterRole = false;
    bool viewerRole = false;
    bool organizer = false;
    bool automaticSession = false;
    // 0 show, 1 view, 2 view and control.
    int initialViewingDirection = 0;
    int ownId = 0;
    int organizerId = 0;
    QString sessionKey;
    // The account's own login address when the service grants one, else the default login page.
    QString loginAddress;
    QString joinAddress;
    bool viewersSeeParticipantList = false;
    UserFeatures userFeatures;

    // The controller's; a default state without one.
    static SessionInformationState current();
    // Test hook: while set, current() returns what it gives.
    static void setSourceForTests(std::function<SessionInformationState()> source);
};

class SessionInformationWidget : public IPanelWidget {
    Q_OBJECT
public:
    static constexpr int ROW_HEIGHT = 21;
    static constexpr int TIME_LEFT_SHOWN = 300;

    SessionInformationWidget(SessionInformationPanel* panel, QWidget* parent);
    ~SessionInformationWidget() override;

    // Dashes before the 7th and 4th character where characters follow, bold.
    void setSessionId(const QString& key);
    void setSessionPassword(const QString& password);
    const QString& sessionPassword() const { return m_password; }

    void refresh();
    void applyRoleVisibility();
    void layoutSessionRows();
    void placeInvitationRow();
    void resizeTo(int width, int height);
    // The tree just holds its rows (rows x 21 + 3).
    void fitListToRows();

    // Rows.
    void addParticipantRow(ParticipantInfo* entry);
    // Every row of the entry's id goes, also outside a session.
    void removeParticipantRow(ParticipantInfo* entry);
    void clearParticipants();
    void clearRoleBoxes();
    void setRowStatus(QTreeWidgetItem* row, int status);
    // The row's name column: the name, or for a lost connection the name greyed and marked.
    void showName(QTreeWidgetItem* row, const ParticipantInfo& entry);
    // A name another client gave the participant: its rows and the role boxes that show it.
    void renameParticipant(int id, const QString& name);
    // Every row of the participant takes the colour.
    void setParticipantColor(int id, const QColor& colour);
    // A received status, "id;status": every row of that participant shows it. The controller has
    // set the list entry already; a text that does not parse changes nothing.
    void applyStatusMessage(const QString& text);
    // Control granted to the participant (on) or ended (off): only the holder's row carries the
    // icon and the list's remote-control flags follow the rows.
    void setRemoteControlIcon(int id, bool on);
    // The switch-presenter box shows the presenter's name, empty while no row is the presenter.
    void updatePresenterName();
    void setRemoteControlText(const QString& text);
    // What the row's participant menu offers; known is false for a row without participant, or
    // while the list names no presenter.
    struct RowMenu {
        bool known = false;
        bool status = false;
        bool rename = false;
        bool disconnect = false;
        bool urlPush = false;
        bool urlPushEnabled = false;
        bool changeColor = false;
    };
    RowMenu rowMenuFor(const QTreeWidgetItem* row) const;
    // Column 4 shows the arrow while the menu has an entry other than the colour.
    void updateRowMenu(QTreeWidgetItem* row);
    void updateAllRowMenus();
    // The entries of the last row whose participant presents or holds remote control; null when none.
    ParticipantInfo* presenterEntry() const;
    ParticipantInfo* remoteControlEntry() const;
    // The row's participant as the list holds it now; null when it left.
    static ParticipantInfo* participantOf(const QTreeWidgetItem* row);
    static int participantIdOf(const QTreeWidgetItem* row);
    int remoteControlId() const { return m_remoteControlId; }
    // 10x10, the square (2, 2)-(8, 8) filled with the colour and outlined 60 darker.
    static QPixmap participantSwatch(const QColor& colour);
    static QString statusText(int status);
    static QString statusIcon(int status);

    // Invitations.
    QString invitationText() const;
    QString invitationSubject() const;
    QString invitationMailLink() const;
    void emailInvitation();
    void copyInvitation();
    void copySessionId();
    // Bold; linked (opens in the browser) only for http and https addresses. Shows the address
    // without a leading "http://", or the shown text when one is given.
    static QString loginLabelText(const QString& address, const QString& shownText = QString());
    static QString shownLoginAddress(const QString& address);
    // The login row shows the address whole, in the form's place when it fits there.
    void showLoginAddress(const QString& address);
    QLabel* loginLabel() const { return m_lblLogin; }

    // Balloon.
    QString balloonKey() const override { return QStringLiteral("SHOW_SESSION_INFO"); }
    QString balloonText() const override;
    BalloonTooltip* balloon() const override;
    static QString expandBalloonMarkers(QString text);
    void rebuildBalloon();
    void retranslate();

    QTreeWidget* tree() const { return m_lstParticipants; }
    QLabel* timeLeftLabel() const { return m_lblTimeLeft; }
    QMenu* invitationMenu() const { return m_invitationMenu; }
    QMenu* participantMenu() const { return m_participantMenu; }
    QCustomComboBox* switchPresenterBox() const { return m_comboSwitchPresenter; }
    QCustomComboBox* remoteControlBox() const { return m_comboRemoteControl; }
    QColorDialog* colorDialog() const { return m_colorDialog; }
    // Makes the row current and sets the menu's entries for it, as a click on its arrow does.
    void prepareRowMenu(QTreeWidgetItem* row);
    // The tray's fresh menus as the boxes list them; the boxes' items carry what these return.
    void fillSwitchPresenterBox();
    void fillRemoteControlBox();
    void updateBoxEnabling();
    int participantBlockTop() const { return m_top; }

public slots:
    void onBtnClose();
    void onBtnInfo();
    void onBtnInvitation();
    void onMenuInvitationChange(int menuIndex);
    void onCheckExpiredTime(time_t seconds);
    void onParticipantsListItemClicked(QTreeWidgetItem* item, int column);
    void onMenuStatusChange(int status);
    void onRename();
    void onDisconnect();
    void onURLPush();
    void onChangeColor();
    void onColorSelected(QColor color);
    void onComboSwitchPresenterClicked();
    void onComboRemoteControlClicked();
    void onComboSwitchPresenterItemClicked(QListWidgetItem* item);
    void onComboRemoteControlItemClicked(QListWidgetItem* item);

protected:
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildForm();
    void moveParticipantBlock(int top);
    void setLoginRowY(int y);
    void fitLoginRow();
    void enableRoleBoxes(const SessionInformationState& s, bool allowed);
    QTreeWidgetItem* findRow(int id) const;
    void buildParticipantMenu();
    void fillRoleBox(QCustomComboBox* box, QMenu* menu, const char* checkedIcon);
    void sendToAllOthers(const std::function<void(Dlv&, int receiver, int ownId)>& send);
    void sendStatusToAll(int status);
    void sendNameToAll(int id, const QString& name);
    ParticipantInfo* lastRowEntryWith(bool ParticipantInfo::*flag) const;

    SessionInformationPanel* m_panel;
    QMenu* m_invitationMenu = nullptr;
    QMenu* m_participantMenu = nullptr;
    QList<QAction*> m_statusEntries;
    QAction* m_statusSeparator = nullptr;
    QAction* m_renameEntry = nullptr;
    QAction* m_disconnectEntry = nullptr;
    QAction* m_urlPushEntry = nullptr;
    QAction* m_changeColorEntry = nullptr;
    QString m_password;
    QString m_loginAddress;
    int m_remoteControlId = 0;
    // Layout numbers read from the form.
    int m_passwordRowY = 30;
    int m_loginRowY = 50;
    int m_sessionRowY = 10;
    int m_sessionBlockY = 27;
    int m_topWithPassword = 102;
    int m_topViewer = 64;
    int m_topWithoutPassword = 84;
    int m_topAutomatic = 64;
    int m_top = 102;
    InfoDialog* m_infoHint = nullptr;
    QColorDialog* m_colorDialog = nullptr;
    ParticipantsListCustomDelegate* m_delegate = nullptr;

    PanelTitle* m_frTitle;
    QFrame* m_frameSessionInformation;
    QLabel* m_lblSession;
    QLabel* m_lblPasswordTxt;
    QLabel* m_lblLoginTxt;
    QLabel* m_lblSessionID;
    QLabel* m_lblPassword;
    QLabel* m_lblLogin;
    QToolButton* m_btnInfo;
    QFrame* m_frameParticipantList;
    QLabel* m_lblSplitter;
    QLabel* m_lblPresenter;
    QLabel* m_lblImgPresenter;
    QCustomComboBox* m_comboSwitchPresenter;
    QLabel* m_lblControl;
    QLabel* m_lblImgRemoteCtrl;
    QCustomComboBox* m_comboRemoteControl;
    QTreeWidget* m_lstParticipants;
    QFrame* m_frameInvite;
    QToolButton* m_btnInvitation;
    QLabel* m_lblTimeLeft;
};
