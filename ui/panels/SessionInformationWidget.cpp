// The widget's state source, its form and its wiring; the balloon, the captions in the user's
// language and the widget's own events. The other SessionInformationWidget*.cpp files hold the
// session details, the rows, the participant menu, the role boxes and the invitations. GUI thread
// only.
#include "ui/panels/SessionInformationWidget.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/BalloonTooltip.h"
#include "ui/mainwindow/DLVTray.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/mainwindow/QCustomComboBox.h"
#include "ui/mainwindow/TrayManager.h"
#include "ui/panels/InfoDialog.h"
#include "ui/panels/ParticipantList.h"
#include "ui/panels/ParticipantsListCustomDelegate.h"
#include "ui/panels/SessionInformationPanel.h"
#include "ui/panels/SessionInformationWidgetShared.h"

#include "config/TextHelpers.h"
#include "scheduler/Invitation.h"

#include <QColorDialog>
#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QListWidgetItem>
#include <QMenu>
#include <QSignalMapper>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

using namespace SessionInformationWidgetShared;

namespace {

// Created on first use, so it is ready whatever the order in which static objects are set up. An
// empty function means that the live session is asked.
std::function<SessionInformationState()>& stateSource()
{
    static std::function<SessionInformationState()> source;
    return source;
}

QFont boldFont(int points)
{
    QFont font;
    font.setPointSize(points);
    font.setBold(true);
    return font;
}

} // namespace

// Builds a fresh copy at each call, from the first source there is: the one set for tests, the
// controller, or the tray. Callers that need several values from one moment should keep one copy
// instead of calling again.
SessionInformationState SessionInformationState::current()
{
    // A set source replaces the whole state; neither the application, the controller nor the tray
    // is asked.
    if (stateSource())
        return stateSource()();
    SessionInformationState s;
    // This mode holds when a controller exists, or when there is neither controller nor tray; the
    // tray's own mode overwrites it below.
    if (Application* app = Application::instance())
        s.sessionMode = app->sessionMode();
    Dlv* dlv = Dlv::instance();
    if (!dlv) {
        // Without a controller the tray's view of the session is the one there is.
        if (TrayManager* tray = TrayManager::instance()) {
            TrayManager::Controller& c = tray->controller();
            s.sessionMode = c.sessionMode();
            s.presenterRole = c.presenterRole();
            s.viewerRole = c.viewerRole();
            s.organizer = c.organizer();
            s.sessionKey = c.sessionKey();
            s.viewersSeeParticipantList = c.sessionSettings().viewerFeatures().participantList();
            s.userFeatures = c.sessionSettings().userFeatures();
        }
        // What the tray does not supply, such as the ids, the addresses and the automatic flag,
        // keeps its default value.
        return s;
    }
    s.presenterRole = dlv->isPresenterRole();
    s.viewerRole = dlv->isViewerRole();
    // The communicator's values are loaded one at a time, so a change between two loads can show
    // in one field and not yet in another.
    s.organizer = dlv->sessionCommunicator().organizer.load();
    s.automaticSession = dlv->isAutomaticSession();
    s.initialViewingDirection = dlv->initialViewingDirection();
    s.ownId = dlv->sessionCommunicator().partyId.load();
    s.organizerId = dlv->sessionCommunicator().organizerId.load();
    s.sessionKey = dlv->sessionKey();
    const InvitationContext addresses = InvitationContext::fromSettings(dlv->configurationManager());
    s.loginAddress = addresses.loginAddress;
    s.joinAddress = addresses.joinAddress;
    s.viewersSeeParticipantList = dlv->sessionSettings().viewerFeatures().participantList();
    s.userFeatures = dlv->sessionSettings().userFeatures();
    return s;
}

// An empty function brings the live session back.
void SessionInformationState::setSourceForTests(std::function<SessionInformationState()> source)
{
    stateSource() = std::move(source);
}

// The order matters: buildForm() makes the labels and frames whose positions are read next, and
// the menus must exist before retranslate(), which writes their entries' texts. The two dialogs
// made here have no parent and are deleted in the destructor.
SessionInformationWidget::SessionInformationWidget(SessionInformationPanel* panel, QWidget* parent)
    : IPanelWidget(parent), m_panel(panel)
{
    buildForm();
    panel->setTitleBar(m_frTitle);
    m_frTitle->titleLabel()->setText(panel->title());

    // The form's positions are noted before refresh() runs, so they are those of the full form
    // with every row in place.
    m_passwordRowY = m_lblPasswordTxt->y();
    m_loginRowY = m_lblLoginTxt->y();
    m_sessionRowY = m_lblSession->y();
    m_sessionBlockY = m_frameSessionInformation->y();
    m_topWithPassword = m_frameParticipantList->y();
    // With the list frame at 102 in the form, the viewer's top is 102 - 38 = 64, and the top
    // without a password is 64 + 20 = 84, one login row lower. An automatic session uses 64 as
    // well. A change to the form's rows has to be matched by the 38.
    m_topViewer = m_topWithPassword - 38;
    m_topWithoutPassword = m_topViewer + m_lblLoginTxt->height();
    m_topAutomatic = m_topViewer;
    m_top = m_topWithPassword;
    setExpandedHeight(height());
    setTitleHeight(m_frTitle->height());

    m_delegate = new ParticipantsListCustomDelegate(this);
    // The view does not take its delegate over; the delegate lives as a child of this widget.
    m_lstParticipants->setItemDelegate(m_delegate);

    m_lstParticipants->setProperty("class", "participants participant_list");
    for (QLabel* value : {m_lblSessionID, m_lblPassword, m_lblLogin})
        value->setProperty("class", "mac label_big");
    m_btnInfo->setStyleSheet("border:none");
    m_btnInvitation->setStyleSheet("border:none");
    connect(m_btnInfo, &QToolButton::clicked, this, &SessionInformationWidget::onBtnInfo);
    connect(m_btnInvitation, &QToolButton::clicked, this, &SessionInformationWidget::onBtnInvitation);
    connect(m_frTitle, &PanelTitle::btnClosePanel, this, &SessionInformationWidget::onBtnClose);
    connect(m_frTitle, &PanelTitle::btnRollPanel, panel, &Panel::onBtnRollPanel);

    m_invitationMenu = new QMenu(this);
    m_invitationMenu->setWindowOpacity(0.99);
    // Turns the three parameterless triggers into one signal with the entry's position, 0 to 2.
    // The entries have no text yet; retranslate() sets it by the same positions.
    auto* mapper = new QSignalMapper(m_invitationMenu);
    for (int i = 0; i < 3; ++i) {
        QAction* entry = m_invitationMenu->addAction(QString());
        mapper->setMapping(entry, i);
        connect(entry, &QAction::triggered, mapper, qOverload<>(&QSignalMapper::map));
    }
    connect(mapper, &QSignalMapper::mappedInt, this, &SessionInformationWidget::onMenuInvitationChange);
    connect(m_comboSwitchPresenter, &QCustomComboBox::Clicked, this, &SessionInformationWidget::onComboSwitchPresenterClicked);
    connect(m_comboRemoteControl, &QCustomComboBox::Clicked, this, &SessionInformationWidget::onComboRemoteControlClicked);
    connect(m_comboSwitchPresenter, &QCustomComboBox::itemClicked, this,
            &SessionInformationWidget::onComboSwitchPresenterItemClicked);
    connect(m_comboRemoteControl, &QCustomComboBox::itemClicked, this,
            &SessionInformationWidget::onComboRemoteControlItemClicked);
    m_btnInfo->hide();

    m_lstParticipants->setFocusPolicy(Qt::NoFocus);
    // The form's widths hold exactly, no minimum section size; the arrow's column, 9 pixels in the
    // form, takes the rest of the row, which its 12-pixel icon and the style's margins need.
    m_lstParticipants->header()->setMinimumSectionSize(0);
    m_lstParticipants->header()->setStretchLastSection(true);
    const int w = m_lstParticipants->width();
    // With the list 230 wide the second column gets 149, and the five add up to 215. The rest,
    // less the frame, goes to the stretching last column on top of its 9.
    for (int c = 0, widths[] = {15, w - 81, 21, 21, 9}; c < 5; ++c)
        m_lstParticipants->setColumnWidth(c, widths[c]);
    connect(m_lstParticipants, &QTreeWidget::itemClicked, this, &SessionInformationWidget::onParticipantsListItemClicked);
    // Comes before retranslate(), which sets the texts of the status, rename, disconnect, push and
    // colour entries.
    buildParticipantMenu();
    refresh();

    // Has no parent, so it is a window of its own that can stand outside the panel.
    m_infoHint = new InfoDialog;
    m_infoHint->hide();
    rebuildBalloon();
    m_lblTimeLeft->setText(QString());
    m_lblTimeLeft->setToolTip(tr("Time left for first participant to join."));
    m_lblTimeLeft->hide();
    m_lblSplitter->setPixmap(QPixmap(":/images/decoration/divider.png"));

    m_colorDialog = new QColorDialog;
    m_colorDialog->setWindowOpacity(0.9999);
    retranslate();

    // Without a tray, or with a tray that has no icon, nothing is connected, and the expiry check
    // does not reach this widget.
    if (TrayManager* tray = TrayManager::instance())
        if (DLVTray* icon = tray->trayIcon())
            connect(icon, &DLVTray::checkExpiredTime, this, &SessionInformationWidget::onCheckExpiredTime);
    connect(m_colorDialog, &QColorDialog::colorSelected, this, &SessionInformationWidget::onColorSelected);
}

// Only these two lack a parent; the other child widgets, the menu and the delegate go with this
// widget.
SessionInformationWidget::~SessionInformationWidget()
{
    delete m_infoHint;
    delete m_colorDialog;
}

// Positions are relative to the parent given to formChild(), so each frame can be moved with its
// contents. The three frames lie one under the other without a gap: 27 + 75 = 102, 102 + 211 =
// 313, and 313 + 27 = 340, the form's full height.
void SessionInformationWidget::buildForm()
{
    setObjectName("SessionInformationWidget");
    setFixedSize(250, 340);
    m_frTitle = formChild<PanelTitle>(this, "m_frTitle", QRect(0, 0, 250, 23));
    m_frTitle->setFrameShape(QFrame::StyledPanel);
    m_frTitle->setFrameShadow(QFrame::Raised);

    m_frameSessionInformation = formChild<QFrame>(this, "m_frameSessionInformation", QRect(0, 27, 250, 75));
    m_frameSessionInformation->setFrameShape(QFrame::NoFrame);
    QFrame* block = m_frameSessionInformation;
    m_lblSession = formChild<QLabel>(block, "m_lblSession", QRect(10, 10, 90, 20));
    m_lblPasswordTxt = formChild<QLabel>(block, "m_lblPasswordTxt", QRect(10, 30, 90, 20));
    m_lblLoginTxt = formChild<QLabel>(block, "m_lblLoginTxt", QRect(10, 50, 90, 20));
    m_lblSessionID = formChild<QLabel>(block, "m_lblSessionID", QRect(110, 10, 110, 20));
    m_lblPassword = formChild<QLabel>(block, "m_lblPassword", QRect(110, 30, 140, 20));
    m_lblLogin = formChild<QLabel>(block, "m_lblLogin", LOGIN_FORM);
    for (QLabel* value : {m_lblSessionID, m_lblPassword, m_lblLogin}) {
        QFont font = boldFont(9);
        value->setFont(font);
    }
    // The login value may hold a link, which rich text shows as one and the label opens itself,
    // with no slot here.
    m_lblLogin->setTextFormat(Qt::RichText);
    m_lblLogin->setOpenExternalLinks(true);
    m_btnInfo = formChild<QToolButton>(block, "m_btnInfo", QRect(219, 7, 22, 22));
    m_btnInfo->setIcon(QIcon(":/images/decoration/information.png"));
    m_btnInfo->setIconSize(QSize(22, 22));

    m_frameParticipantList = formChild<QFrame>(this, "m_frameParticipantList", QRect(0, 102, 250, 211));
    m_frameParticipantList->setFrameShape(QFrame::NoFrame);
    QFrame* list = m_frameParticipantList;
    m_lblSplitter = formChild<QLabel>(list, "m_lblSplitter", QRect(0, 3, 250, 1));
    m_lblSplitter->setAlignment(Qt::AlignCenter);
    m_lblPresenter = formChild<QLabel>(list, "m_lblPresenter", QRect(34, 11, 201, 16));
    m_lblImgPresenter = formChild<QLabel>(list, "m_lblImgPresenter", QRect(7, 31, 20, 20));
    m_lblImgPresenter->setPixmap(QPixmap(":/images/decoration/presenter.png"));
    m_comboSwitchPresenter = formChild<QCustomComboBox>(list, "m_comboSwitchPresenter", QRect(33, 30, 207, 22));
    m_lblControl = formChild<QLabel>(list, "m_lblControl", QRect(34, 61, 201, 16));
    m_lblImgRemoteCtrl = formChild<QLabel>(list, "m_lblImgRemoteCtrl", QRect(8, 81, 20, 20));
    m_lblImgRemoteCtrl->setPixmap(QPixmap(REMOTE_CONTROL_ICON));
    m_comboRemoteControl = formChild<QCustomComboBox>(list, "m_comboRemoteControl", QRect(33, 80, 207, 22));
    m_lstParticipants = formChild<QTreeWidget>(list, "m_lstParticipants", QRect(10, 120, 230, 81));
    m_lstParticipants->setFrameShape(QFrame::StyledPanel);
    // The column widths are made to fill the row, so sideways scrolling has no use.
    m_lstParticipants->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lstParticipants->setRootIsDecorated(false);
    m_lstParticipants->setHeaderHidden(true);
    m_lstParticipants->setColumnCount(5);
    m_lstParticipants->setEditTriggers(QAbstractItemView::NoEditTriggers);

    m_frameInvite = formChild<QFrame>(this, "m_frameInvite", QRect(0, 313, 250, 27));
    m_frameInvite->setFrameShape(QFrame::NoFrame);
    m_btnInvitation = formChild<QToolButton>(m_frameInvite, "m_btnInvitation", QRect(9, 1, 22, 22));
    m_btnInvitation->setIcon(QIcon(":/images/scheduler/invitation.png"));
    m_btnInvitation->setIconSize(QSize(22, 22));
    m_lblTimeLeft = formLabel(m_frameInvite, "m_lblTimeLeft", QRect(45, 0, 194, 21),
                              Qt::AlignRight | Qt::AlignVCenter);
    QFont small;
    small.setPointSize(8);
    m_lblTimeLeft->setFont(small);
    m_lblTimeLeft->hide();
}

// ---- Balloon and translation ----

QString SessionInformationWidget::balloonText() const
{
    // No login page shown, none named.
    const QString invite =
        isPlaceholderAddress(SessionInformationState::current().loginAddress)
            ? tr("Tell your guests the 9-digit session ID or click on the following icon to invite participants:")
            : tr("Tell your guests to go to the login URL and enter the 9-digit session ID or click on the following "
                 "icon to invite participants:");
    // Markers are expanded after translation, so a translated text must carry them unchanged; a
    // misspelled one would show as plain text.
    return expandBalloonMarkers(
        invite +
        tr("[newline][icon1].[newline][newline]To switch presenters, click on the drop-down menu and select the new "
           "presenter. To allow remote control, click on the drop-down menu and select the participant who will be "
           "able to control your keyboard and mouse.[newline][newline]The session control bar allows you to pause, "
           "record  and lock the session.[newline][newline]The main menu bar allows you to use additional features "
           "such as whiteboard, chat and file transfer.[newline]"));
}

// Replaces each marker wherever it stands, any number of times; text without markers comes back as
// it was. The closing bracket is part of the marker, so "[icon1]" does not match the start of
// "[icon10]", and no replacement contains a marker, so the order of the table does not matter.
QString SessionInformationWidget::expandBalloonMarkers(QString text)
{
    static const char* const MARKERS[][2] = {
        {"[newline]", "<br/>"},
        {"[icon1]", ":/images/scheduler/invitation.png"},
        {"[icon2]", ":/images/decoration/presenter.png"},
        {"[icon3]", ":/images/decoration/remote_control.png"},
        {"[icon4]", ":/images/session_toolbar/pause_on.png"},
        {"[icon5]", ":/images/session_toolbar/recorder_off.png"},
        {"[icon6]", ":/images/session_toolbar/lock_off.png"},
        {"[icon7]", ":/images/panels/participants.png"},
        {"[icon8]", ":/images/panels/whiteboard.png"},
        {"[icon9]", ":/images/panels/chat.png"},
        {"[icon10]", ":/images/panels/app_selection.png"},
        {"[icon11]", ":/images/panels/file_transfer.png"},
        {"[icon12]", ":/images/panels/settings.png"},
    };
    for (const auto& marker : MARKERS) {
        // A leading colon marks a Qt resource path, which is wrapped as an image: "[icon1]"
        // becomes an img tag for invitation.png. Anything else, here the line break, goes in as it
        // is.
        const QString with = marker[1][0] == ':' ? QString("<img src=\"%1\" />").arg(marker[1]) : QString(marker[1]);
        text.replace(QLatin1String(marker[0]), with);
    }
    return text;
}

// The tooltip is withheld from those who do not present, not deleted, so it is there again as soon
// as the role returns.
BalloonTooltip* SessionInformationWidget::balloon() const
{
    return SessionInformationState::current().presenterRole ? IPanelWidget::balloon() : nullptr;
}

// The tooltip gets its text on construction, so a new language or login address needs a new one.
void SessionInformationWidget::rebuildBalloon()
{
    // Asks the base class, since this class's balloon() gives null without the presenter role and
    // the old tooltip would then stay behind. On the first call there is none, and deleting null
    // does nothing.
    delete IPanelWidget::balloon();
    setBalloon(new BalloonTooltip(balloonText(), this, this));
}

// Runs once at the end of construction and again at each language change, so it must only set
// texts and never add rows or entries.
void SessionInformationWidget::retranslate()
{
    // The value labels keep what the controller set; the captions follow the language.
    m_lblSession->setText(tr("Session"));
    m_lblPasswordTxt->setText(tr("Password"));
    m_lblLoginTxt->setText(tr("Login"));
    // Follows the new caption, whose width differs from language to language.
    fitLoginRow();
    m_lblPresenter->setText("<b>" + tr("Presenter") + "</b>");
    m_lblControl->setText("<b>" + tr("Control") + "</b>");
    // The header is hidden, so these numbers are not seen.
    m_lstParticipants->setHeaderLabels({"1", "2", "3", "4", "5"});
    setWindowTitle(QString());
    // Relies on the constructor having added exactly three entries. The positions are also what
    // onMenuInvitationChange() receives, so a text moved to another position would name the wrong
    // action.
    const QList<QAction*> entries = m_invitationMenu->actions();
    entries[0]->setText(tr("Email Session Information"));
    entries[1]->setText(tr("Copy/Paste Session Information"));
    entries[2]->setText(tr("Copy/Paste Session ID"));
    // The table holds the untranslated texts, which are looked up anew each time.
    for (int i = 0; i < STATUS_COUNT; ++i)
        m_statusEntries[i]->setText(tr(STATUS_TEXTS[i]));
    m_renameEntry->setText(tr("Rename"));
    m_disconnectEntry->setText(tr("Disconnect"));
    m_urlPushEntry->setText(tr("URL Push"));
    m_changeColorEntry->setText(tr("Change color"));
    for (int i = 0; i < m_lstParticipants->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_lstParticipants->topLevelItem(i);
        // A row whose participant is not found keeps its name but still gets its status below.
        if (const ParticipantInfo* entry = participantOf(row))
            showName(row, *entry);
        // The status number is kept in the row's third column, so setting the same number again
        // only brings the text into the new language.
        setRowStatus(row, row->data(2, Qt::UserRole + 1).toInt());
    }
    rebuildBalloon();
    m_frTitle->titleLabel()->setText(m_panel->title());
}

void SessionInformationWidget::onBtnClose()
{
    m_panel->close();
}

void SessionInformationWidget::onBtnInfo()
{
    const QPoint corner = m_btnInfo->mapToGlobal(QPoint(0, 0));
    // Places the hint to the upper left of the button. For a button at 800, 300 and a hint of 200
    // by 100 that is 596, 200; for a button at x 50 the sum is -154, and the limit of 1 keeps the
    // hint on the positive side.
    const int x = std::max(1, corner.x() - 4 - m_infoHint->width());
    const int y = std::max(1, corner.y() - m_infoHint->height());
    m_infoHint->move(x, y);
    m_infoHint->show();
}

void SessionInformationWidget::onBtnInvitation()
{
    // popup() returns at once; the choice arrives later through the signal mapper.
    m_invitationMenu->popup(QCursor::pos());
}

void SessionInformationWidget::hideEvent(QHideEvent* event)
{
    // The colour dialog is a window without a parent, so it would stay on the screen after the
    // panel is hidden.
    m_colorDialog->close();
    IPanelWidget::hideEvent(event);
}

void SessionInformationWidget::resizeEvent(QResizeEvent* event)
{
    // Rolling up also resizes the widget, so the panel's state decides here, not the new size.
    if (m_panel->isUnrolled())
        m_colorDialog->close();
    IPanelWidget::resizeEvent(event);
}

void SessionInformationWidget::changeEvent(QEvent* event)
{
    // Qt sends this event when a translator is installed or removed, so the captions follow
    // without a call from the controller.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    IPanelWidget::changeEvent(event);
}
