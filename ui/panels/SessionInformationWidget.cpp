#include "ui/panels/SessionInformationWidget.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/BalloonTooltip.h"
#include "ui/mainwindow/DLVTray.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/mainwindow/QCustomComboBox.h"
#include "ui/mainwindow/TrayManager.h"
#include "ui/panels/InfoDialog.h"
#include "ui/panels/ParticipantList.h"
#include "ui/panels/ParticipantsListCustomDelegate.h"
#include "ui/panels/PushUrlDialog.h"
#include "ui/panels/SessionInformationPanel.h"

#include "config/TextHelpers.h"
#include "scheduler/Invitation.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QCursor>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSignalMapper>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

std::function<SessionInformationState()>& stateSource()
{
    static std::function<SessionInformationState()> source;
    return source;
}

constexpr int STATUS_COUNT = 10;

const char* const STATUS_TEXTS[STATUS_COUNT] = {
    QT_TRANSLATE_NOOP("SessionInformationWidget", "No emoticon"),
    QT_TRANSLATE_NOOP("SessionInformationWidget", "I agree"),
    QT_TRANSLATE_NOOP("SessionInformationWidget", "I do not agree"),
    QT_TRANSLATE_NOOP("SessionInformationWidget", "Faster please"),
    QT_TRANSLATE_NOOP("SessionInformationWidget", "Slower please"),
    QT_TRANSLATE_NOOP("SessionInformationWidget", "I am satisfied"),
    QT_TRANSLATE_NOOP("SessionInformationWidget", "I am unsatisfied"),
    QT_TRANSLATE_NOOP("SessionInformationWidget", "I have a question"),
    QT_TRANSLATE_NOOP("SessionInformationWidget", "I would like to say something"),
    QT_TRANSLATE_NOOP("SessionInformationWidget", "Absent"),
};

const char* const STATUS_ICONS[STATUS_COUNT] = {
    "",
    ":/images/moods/agree.png",
    ":/images/moods/disagree.png",
    ":/images/moods/faster.png",
    ":/images/moods/slower.png",
    ":/images/moods/satisfied.png",
    ":/images/moods/unsatisfied.png",
    ":/images/moods/question.png",
    ":/images/moods/want_to_talk.png",
    ":/images/moods/away.png",
};

// The login value's place in the form, and the smallest type a long address may take.
const QRect LOGIN_FORM(110, 50, 140, 20);
constexpr int LOGIN_CAPTION_GAP = 8;
constexpr int LOGIN_MIN_PIXELS = 7;

const char REMOTE_CONTROL_ICON[] = ":/images/decoration/remote_control.png";
const char ARROW_ICON[] = ":/images/decoration/combobox_button.png";
const QColor LOST_COLOUR(150, 150, 150);

QFont boldFont(int points)
{
    QFont font;
    font.setPointSize(points);
    font.setBold(true);
    return font;
}

QString productName()
{
    return QCoreApplication::translate("QObject", "Orvane");
}

} // namespace

SessionInformationState SessionInformationState::current()
{
    if (stateSource())
        return stateSource()();
    SessionInformationState s;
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
        return s;
    }
    s.presenterRole = dlv->isPresenterRole();
    s.viewerRole = dlv->isViewerRole();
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

void SessionInformationState::setSourceForTests(std::function<SessionInformationState()> source)
{
    stateSource() = std::move(source);
}

SessionInformationWidget::SessionInformationWidget(SessionInformationPanel* panel, QWidget* parent)
    : IPanelWidget(parent), m_panel(panel)
{
    buildForm();
    panel->setTitleBar(m_frTitle);
    m_frTitle->titleLabel()->setText(panel->title());

    m_passwordRowY = m_lblPasswordTxt->y();
    m_loginRowY = m_lblLoginTxt->y();
    m_sessionRowY = m_lblSession->y();
    m_sessionBlockY = m_frameSessionInformation->y();
    m_topWithPassword = m_frameParticipantList->y();
    m_topViewer = m_topWithPassword - 38;
    m_topWithoutPassword = m_topViewer + m_lblLoginTxt->height();
    m_topAutomatic = m_topViewer;
    m_top = m_topWithPassword;
    setExpandedHeight(height());
    setTitleHeight(m_frTitle->height());

    m_delegate = new ParticipantsListCustomDelegate(this);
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
    for (int c = 0, widths[] = {15, w - 81, 21, 21, 9}; c < 5; ++c)
        m_lstParticipants->setColumnWidth(c, widths[c]);
    connect(m_lstParticipants, &QTreeWidget::itemClicked, this, &SessionInformationWidget::onParticipantsListItemClicked);
    buildParticipantMenu();
    refresh();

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

    if (TrayManager* tray = TrayManager::instance())
        if (DLVTray* icon = tray->trayIcon())
            connect(icon, &DLVTray::checkExpiredTime, this, &SessionInformationWidget::onCheckExpiredTime);
    connect(m_colorDialog, &QColorDialog::colorSelected, this, &SessionInformationWidget::onColorSelected);
}

SessionInformationWidget::~SessionInformationWidget()
{
    delete m_infoHint;
    delete m_colorDialog;
}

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

// ---- Session details ----

void SessionInformationWidget::setSessionId(const QString& key)
{
    // The shared formatter adds a dash only where a character follows, so short keys stay whole.
    Dlv::setBoldLabelText(m_lblSessionID, formatSessionId(key).trimmed());
}

void SessionInformationWidget::setSessionPassword(const QString& password)
{
    m_password = password;
    layoutSessionRows();
}

void SessionInformationWidget::setLoginRowY(int y)
{
    m_lblLoginTxt->move(m_lblLoginTxt->x(), y);
    m_lblLogin->move(m_lblLogin->x(), y);
}

void SessionInformationWidget::moveParticipantBlock(int top)
{
    m_top = top;
    m_frameParticipantList->move(m_frameParticipantList->x(), top);
}

QString SessionInformationWidget::shownLoginAddress(const QString& address)
{
    QString shown = address;
    if (shown.startsWith(QLatin1String("http://")))
        shown.remove(0, 7);
    return shown;
}

void SessionInformationWidget::showLoginAddress(const QString& address)
{
    m_loginAddress = address;
    fitLoginRow();
}

void SessionInformationWidget::fitLoginRow()
{
    // A long address first takes the room that the caption leaves, then a smaller type; only one
    // that fits in none is shortened in the middle. Its tooltip then holds it whole.
    m_lblLogin->setStyleSheet(QString());
    m_lblLogin->ensurePolished();
    m_lblLoginTxt->ensurePolished();
    QFont font = m_lblLogin->font();
    font.setBold(true);
    const QString shown = shownLoginAddress(m_loginAddress);
    auto needed = [&shown](const QFont& f) { return QFontMetrics(f).horizontalAdvance(shown) + 2; };
    const int right = LOGIN_FORM.x() + LOGIN_FORM.width();
    const int captionEnd =
        m_lblLoginTxt->x() + m_lblLoginTxt->fontMetrics().horizontalAdvance(m_lblLoginTxt->text()) + LOGIN_CAPTION_GAP;
    const int x = std::min(LOGIN_FORM.x(), std::max(captionEnd, right - needed(font)));
    const int width = right - x;
    const int formPixels = QFontInfo(font).pixelSize();
    int pixels = formPixels;
    while (needed(font) > width && pixels > LOGIN_MIN_PIXELS)
        font.setPixelSize(--pixels);
    const QString text =
        needed(font) > width ? QFontMetrics(font).elidedText(shown, Qt::ElideMiddle, width - 2) : shown;
    m_lblLogin->setGeometry(x, m_lblLogin->y(), width, LOGIN_FORM.height());
    if (pixels != formPixels)
        m_lblLogin->setStyleSheet(QStringLiteral("font-size: %1px;").arg(pixels));
    m_lblLogin->setText(loginLabelText(m_loginAddress, text));
    m_lblLogin->setToolTip(text == shown && pixels == formPixels ? QString() : m_loginAddress);
}

QString SessionInformationWidget::loginLabelText(const QString& address, const QString& shownText)
{
    const QString shown = shownText.isNull() ? shownLoginAddress(address) : shownText;
    // The address comes from the web service: only a web page may become a link.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
        return "<b><a href=\"" + QString::fromUtf8(url.toEncoded()).toHtmlEscaped() + "\">" + shown.toHtmlEscaped()
               + "</a></b>";
    return "<b>" + shown.toHtmlEscaped() + "</b>";
}

void SessionInformationWidget::applyRoleVisibility()
{
    const SessionInformationState s = SessionInformationState::current();
    // A placeholder is no page to send guests to.
    const bool loginShown = !s.viewerRole && !isPlaceholderAddress(s.loginAddress);
    m_lblLoginTxt->setVisible(loginShown);
    m_lblLogin->setVisible(loginShown);
    m_lblPassword->setVisible(!s.viewerRole);
    m_btnInvitation->setVisible(!s.viewerRole || s.initialViewingDirection == 1 || s.initialViewingDirection == 2);
    m_btnInfo->hide();
    m_lblSession->setVisible(!s.automaticSession);
    m_lblSessionID->setVisible(!s.automaticSession);
}

void SessionInformationWidget::layoutSessionRows()
{
    const SessionInformationState s = SessionInformationState::current();
    int top;
    if (!m_password.isEmpty()) {
        Dlv::setBoldLabelText(m_lblPassword, m_password);
        m_lblPassword->setVisible(!s.viewerRole);
        m_lblPasswordTxt->setVisible(!s.viewerRole);
        setLoginRowY(m_loginRowY);
        top = m_topWithPassword;
    } else {
        m_lblPassword->clear();
        m_lblPassword->hide();
        m_lblPasswordTxt->hide();
        setLoginRowY(m_passwordRowY);
        top = m_topWithoutPassword;
    }
    if (s.viewerRole) {
        top = s.automaticSession ? m_sessionBlockY : m_topViewer;
    } else if (s.automaticSession) {
        setLoginRowY(m_sessionRowY);
        top = m_topAutomatic;
    }
    moveParticipantBlock(top);
    m_frameSessionInformation->setFixedHeight(top);
    placeInvitationRow();
}

void SessionInformationWidget::placeInvitationRow()
{
    const int bottom = m_lstParticipants->y() + m_lstParticipants->height();
    m_frameParticipantList->setFixedHeight(bottom);
    m_frameInvite->move(m_frameInvite->x(), m_top + bottom);
}

void SessionInformationWidget::resizeTo(int width, int height)
{
    setExpandedHeight(height);
    if (m_panel->isRolledUp()) {
        // The rolled-up widget counts in the window at its title height, and unrolling adds the
        // full height as it is then: a change now must not reach the window's count.
        return;
    }
    if (m_panel->isUnrolled() || !m_panel->isRolledUpInLayout())
        setFixedSize(width, height);
    layoutSessionRows();
}

void SessionInformationWidget::fitListToRows()
{
    const SessionInformationState s = SessionInformationState::current();
    const int treeHeight = m_lstParticipants->topLevelItemCount() * ROW_HEIGHT + 3;
    const int grown = treeHeight - m_lstParticipants->height();
    m_lstParticipants->setFixedHeight(treeHeight);
    resizeTo(width(), expandedHeight() + grown - (s.presenterRole ? 0 : 20));
}

void SessionInformationWidget::enableRoleBoxes(const SessionInformationState& s, bool allowed)
{
    const int n = m_lstParticipants->topLevelItemCount();
    m_comboRemoteControl->setEnabled(allowed && s.userFeatures.remoteControlEnabled() && n > 1);
    m_comboSwitchPresenter->setEnabled(allowed && s.userFeatures.switchPresenterEnabled() && n > 1);
}

void SessionInformationWidget::refresh()
{
    const SessionInformationState s = SessionInformationState::current();
    if (s.presenterRole) {
        moveParticipantBlock(m_password.isEmpty() ? m_topWithoutPassword : m_topWithPassword);
        showLoginAddress(s.loginAddress);
        applyRoleVisibility();
        enableRoleBoxes(s, true);
    } else {
        const bool watching = s.initialViewingDirection == 1 || s.initialViewingDirection == 2;
        moveParticipantBlock(watching ? m_topWithoutPassword : m_topViewer);
        applyRoleVisibility();
        enableRoleBoxes(s, s.organizer);
    }
    m_comboRemoteControl->clear();
    m_remoteControlId = 0;
    m_lstParticipants->setFixedHeight(0);

    const int full = m_top + m_lstParticipants->y() + m_frameInvite->height();
    setExpandedHeight(full);
    if (m_panel->isUnrolled() && !m_panel->isRolledUp())
        setFixedHeight(full);

    ParticipantList* list = ParticipantList::instance();
    Dlv* dlv = Dlv::instance();
    for (int i = 0; i < list->count(); ++i) {
        ParticipantInfo* entry = list->at(i);
        if (QTreeWidgetItem* row = m_lstParticipants->topLevelItem(i)) {
            if (dlv)
                dlv->colorManager().setColor(entry->id, entry->color);
            if (participantIdOf(row) == entry->id) {
                showName(row, *entry);
                continue;
            }
        }
        addParticipantRow(entry);
    }
    if (m_lstParticipants->topLevelItemCount() == 1) {
        m_remoteControlId = 0;
        m_lstParticipants->topLevelItem(0)->setIcon(3, QIcon());
    }
    if (ParticipantInfo* presenter = presenterEntry()) {
        m_comboSwitchPresenter->setText(presenter->name);
        m_comboRemoteControl->setText(presenter->name);
    }
    fitListToRows();
    updateAllRowMenus();
}

void SessionInformationWidget::updatePresenterName()
{
    ParticipantInfo* presenter = presenterEntry();
    m_comboSwitchPresenter->setText(presenter ? presenter->name : QString());
}

// ---- Rows ----

ParticipantInfo* SessionInformationWidget::participantOf(const QTreeWidgetItem* row)
{
    return row ? ParticipantList::instance()->findById(participantIdOf(row)) : nullptr;
}

int SessionInformationWidget::participantIdOf(const QTreeWidgetItem* row)
{
    return row ? row->data(1, Qt::UserRole).toInt() : 0;
}

QTreeWidgetItem* SessionInformationWidget::findRow(int id) const
{
    for (int i = 0; i < m_lstParticipants->topLevelItemCount(); ++i)
        if (participantIdOf(m_lstParticipants->topLevelItem(i)) == id)
            return m_lstParticipants->topLevelItem(i);
    return nullptr;
}

QPixmap SessionInformationWidget::participantSwatch(const QColor& colour)
{
    QPixmap swatch(10, 10);
    swatch.fill(Qt::transparent);
    QPainter painter(&swatch);
    painter.setPen(lighterColorUniform(colour, -60));
    painter.setBrush(colour);
    painter.drawRect(QRect(2, 2, 6, 6));
    return swatch;
}

QString SessionInformationWidget::statusText(int status)
{
    return status >= 0 && status < STATUS_COUNT ? tr(STATUS_TEXTS[status]) : QString();
}

QString SessionInformationWidget::statusIcon(int status)
{
    return status > 0 && status < STATUS_COUNT ? QString::fromLatin1(STATUS_ICONS[status]) : QString();
}

void SessionInformationWidget::addParticipantRow(ParticipantInfo* entry)
{
    if (!entry)
        return;
    auto* row = new QTreeWidgetItem(m_lstParticipants);
    row->setIcon(0, QIcon(participantSwatch(entry->color)));
    row->setData(1, Qt::UserRole, entry->id);
    showName(row, *entry);
    row->setIcon(4, QIcon(ARROW_ICON));
    setRowStatus(row, entry->status);
    row->setIcon(3, QIcon());
    if (entry->hasRemoteControl) {
        row->setIcon(3, QIcon(REMOTE_CONTROL_ICON));
        m_comboRemoteControl->setText(entry->name);
        m_remoteControlId = entry->id;
    }
    row->setSizeHint(0, QSize(width(), ROW_HEIGHT));
    fillSwitchPresenterBox();
    fillRemoteControlBox();
    updateBoxEnabling();
    updateRowMenu(row);
}

void SessionInformationWidget::removeParticipantRow(ParticipantInfo* entry)
{
    if (!entry)
        return;
    int treeHeight = m_lstParticipants->height();
    int full = expandedHeight();
    bool removed = false;
    while (QTreeWidgetItem* row = findRow(entry->id)) {
        delete m_lstParticipants->takeTopLevelItem(m_lstParticipants->indexOfTopLevelItem(row));
        treeHeight -= ROW_HEIGHT;
        full -= ROW_HEIGHT;
        removed = true;
    }
    if (!removed)
        return;
    m_lstParticipants->setFixedHeight(treeHeight);
    resizeTo(width(), full);
    fillSwitchPresenterBox();
    fillRemoteControlBox();
    updateBoxEnabling();
}

void SessionInformationWidget::clearParticipants()
{
    if (m_lstParticipants->topLevelItemCount() == 0)
        return;
    m_lstParticipants->clear();
    m_lstParticipants->setFixedHeight(0);
}

void SessionInformationWidget::clearRoleBoxes()
{
    m_comboSwitchPresenter->setText(QString());
    m_comboRemoteControl->setText(QString());
}

void SessionInformationWidget::setRowStatus(QTreeWidgetItem* row, int status)
{
    if (!row)
        return;
    row->setData(2, Qt::UserRole + 1, status);
    if (status == 0) {
        row->setIcon(2, QIcon());
        row->setToolTip(2, QString());
    } else if (status > 0 && status < STATUS_COUNT) {
        row->setIcon(2, QIcon(statusIcon(status)));
        row->setToolTip(2, statusText(status));
    }
}

void SessionInformationWidget::renameParticipant(int id, const QString& name)
{
    for (int i = 0; i < m_lstParticipants->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_lstParticipants->topLevelItem(i);
        if (id == m_remoteControlId)
            m_comboRemoteControl->setText(name);
        ParticipantInfo* entry = participantOf(row);
        if (!entry || entry->id != id)
            continue;
        entry->name = name;
        if (entry->isPresenter) {
            m_comboSwitchPresenter->setText(name);
            if (m_remoteControlId == 0)
                m_comboRemoteControl->setText(name);
        }
        if (entry->hasRemoteControl)
            m_comboRemoteControl->setText(name);
        showName(row, *entry);
    }
}

void SessionInformationWidget::showName(QTreeWidgetItem* row, const ParticipantInfo& entry)
{
    // A participant whose connection is lost stays listed, greyed and marked, until it is back or
    // the server drops it.
    if (entry.connectionLost) {
        row->setText(1, tr("%1 (connection lost)").arg(entry.name));
        row->setForeground(1, LOST_COLOUR);
        row->setToolTip(1, tr("The connection of %1 is lost. The session waits for %1 to come back.")
                               .arg(entry.name));
    } else {
        row->setText(1, entry.name);
        row->setData(1, Qt::ForegroundRole, QVariant());
        row->setToolTip(1, QString());
    }
}

void SessionInformationWidget::setParticipantColor(int id, const QColor& colour)
{
    for (int i = 0; i < m_lstParticipants->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_lstParticipants->topLevelItem(i);
        ParticipantInfo* entry = participantOf(row);
        if (!entry || entry->id != id)
            continue;
        if (Dlv* dlv = Dlv::instance())
            dlv->colorManager().setColor(id, colour);
        entry->color = colour;
        row->setIcon(0, QIcon(participantSwatch(colour)));
    }
}

void SessionInformationWidget::applyStatusMessage(const QString& text)
{
    const int at = text.indexOf(QLatin1Char(';'));
    if (at < 0)
        return;
    bool idRead = false, statusRead = false;
    const int id = text.left(at).toInt(&idRead);
    const int status = text.mid(at + 1).toInt(&statusRead);
    if (!idRead || !statusRead)
        return;
    for (int i = 0; i < m_lstParticipants->topLevelItemCount(); ++i)
        if (participantIdOf(m_lstParticipants->topLevelItem(i)) == id)
            setRowStatus(m_lstParticipants->topLevelItem(i), status);
}

void SessionInformationWidget::setRemoteControlIcon(int id, bool on)
{
    if (on) {
        m_remoteControlId = id;
    } else {
        // A later rename of the former holder must not put his name back into the box; id 0
        // ends whoever's control it was.
        if (id == m_remoteControlId || id == 0)
            m_remoteControlId = 0;
        if (const ParticipantInfo* presenter = presenterEntry())
            m_comboRemoteControl->setText(presenter->name);
    }
    ParticipantList* list = ParticipantList::instance();
    for (int i = 0; i < m_lstParticipants->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_lstParticipants->topLevelItem(i);
        const int rowId = participantIdOf(row);
        row->setIcon(3, QIcon());
        list->setRemoteControl(rowId, false);
        if (rowId != id)
            continue;
        list->setRemoteControl(id, on);
        if (!on)
            continue;
        row->setIcon(3, QIcon(REMOTE_CONTROL_ICON));
        if (const ParticipantInfo* entry = participantOf(row))
            m_comboRemoteControl->setText(entry->name);
    }
    m_lblImgRemoteCtrl->setPixmap(QPixmap(on ? ":/images/decoration/remote_control_active.png" : REMOTE_CONTROL_ICON));
}

void SessionInformationWidget::setRemoteControlText(const QString& text)
{
    m_comboRemoteControl->setText(text);
}

SessionInformationWidget::RowMenu SessionInformationWidget::rowMenuFor(const QTreeWidgetItem* row) const
{
    RowMenu menu;
    const ParticipantInfo* r = participantOf(row);
    const ParticipantInfo* presenter = ParticipantList::instance()->presenter();
    if (!r || !presenter)
        return menu;
    menu.known = true;
    const SessionInformationState s = SessionInformationState::current();
    const int n = m_lstParticipants->topLevelItemCount();
    const bool iPresent = presenter->id == s.ownId;
    const bool own = r->id == s.ownId;
    const bool plain = !r->isPresenter && !r->isOrganizer;
    if (s.userFeatures.statusSignals())
        menu.status = s.organizer ? r->isOrganizer : iPresent ? r->isPresenter : own && plain;
    menu.rename = s.organizer ? true : iPresent ? r->isPresenter && !r->isOrganizer : own && plain;
    menu.disconnect = n > 1 && plain && (s.organizer || iPresent);
    menu.urlPush = s.presenterRole && n >= 2 && s.userFeatures.urlPush();
    menu.urlPushEnabled = r->id == s.organizerId || r->canUrlPush;
    menu.changeColor = s.organizer || own;
    return menu;
}

void SessionInformationWidget::updateRowMenu(QTreeWidgetItem* row)
{
    const RowMenu menu = rowMenuFor(row);
    if (!menu.known)
        return;
    const bool arrow = menu.status || menu.rename || menu.disconnect || menu.urlPush;
    row->setIcon(4, arrow ? QIcon(ARROW_ICON) : QIcon());
}

void SessionInformationWidget::updateAllRowMenus()
{
    for (int i = 0; i < m_lstParticipants->topLevelItemCount(); ++i)
        updateRowMenu(m_lstParticipants->topLevelItem(i));
}

ParticipantInfo* SessionInformationWidget::lastRowEntryWith(bool ParticipantInfo::*flag) const
{
    ParticipantInfo* found = nullptr;
    for (int i = 0; i < m_lstParticipants->topLevelItemCount(); ++i)
        if (ParticipantInfo* entry = participantOf(m_lstParticipants->topLevelItem(i)))
            if (entry->*flag)
                found = entry;
    return found;
}

ParticipantInfo* SessionInformationWidget::presenterEntry() const
{
    return lastRowEntryWith(&ParticipantInfo::isPresenter);
}

ParticipantInfo* SessionInformationWidget::remoteControlEntry() const
{
    return lastRowEntryWith(&ParticipantInfo::hasRemoteControl);
}

// ---- Participant menu ----

void SessionInformationWidget::buildParticipantMenu()
{
    m_participantMenu = new QMenu(m_lstParticipants);
    m_participantMenu->setWindowOpacity(0.99);
    auto* mapper = new QSignalMapper(m_participantMenu);
    for (int i = 0; i < STATUS_COUNT; ++i) {
        QAction* entry = m_participantMenu->addAction(QString());
        if (i > 0)
            entry->setIcon(QIcon(STATUS_ICONS[i]));
        mapper->setMapping(entry, i);
        connect(entry, &QAction::triggered, mapper, qOverload<>(&QSignalMapper::map));
        m_statusEntries.append(entry);
    }
    connect(mapper, &QSignalMapper::mappedInt, this, &SessionInformationWidget::onMenuStatusChange);
    m_statusSeparator = m_participantMenu->addSeparator();
    m_renameEntry = m_participantMenu->addAction(QString(), this, &SessionInformationWidget::onRename);
    m_disconnectEntry = m_participantMenu->addAction(QString(), this, &SessionInformationWidget::onDisconnect);
    m_urlPushEntry = m_participantMenu->addAction(QString(), this, &SessionInformationWidget::onURLPush);
    m_changeColorEntry = m_participantMenu->addAction(QString(), this, &SessionInformationWidget::onChangeColor);
}

void SessionInformationWidget::prepareRowMenu(QTreeWidgetItem* row)
{
    m_lstParticipants->setCurrentItem(row);
    updateRowMenu(row);
    const RowMenu menu = rowMenuFor(row);
    if (!menu.known)
        return;
    for (QAction* entry : m_statusEntries)
        entry->setVisible(menu.status);
    m_statusSeparator->setVisible(menu.status);
    m_renameEntry->setVisible(menu.rename);
    m_disconnectEntry->setVisible(menu.disconnect);
    m_urlPushEntry->setVisible(menu.urlPush);
    m_urlPushEntry->setEnabled(menu.urlPushEnabled);
    m_changeColorEntry->setVisible(menu.changeColor);
}

void SessionInformationWidget::onParticipantsListItemClicked(QTreeWidgetItem* item, int column)
{
    if (column != 4 || !item)
        return;
    prepareRowMenu(item);
    const QPoint at = QCursor::pos();
    const int x = std::max(1, at.x() - m_participantMenu->sizeHint().width());
    const int y = std::max(1, at.y() + 10);
    m_participantMenu->exec(QPoint(x, y));
}

void SessionInformationWidget::onMenuStatusChange(int status)
{
    QTreeWidgetItem* row = m_lstParticipants->currentItem();
    const ParticipantInfo* entry = participantOf(row);
    const int ownId = SessionInformationState::current().ownId;
    if (!entry || entry->id != ownId)
        return;
    ParticipantList::instance()->setStatus(ownId, status);
    setRowStatus(row, status);
    sendStatusToAll(status);
}

void SessionInformationWidget::sendToAllOthers(const std::function<void(Dlv&, int receiver, int ownId)>& send)
{
    Dlv* dlv = Dlv::instance();
    if (!dlv)
        return;
    const int ownId = SessionInformationState::current().ownId;
    ParticipantList* list = ParticipantList::instance();
    for (int i = 0; i < list->count(); ++i)
        if (list->at(i)->id != ownId)
            send(*dlv, list->at(i)->id, ownId);
}

void SessionInformationWidget::sendStatusToAll(int status)
{
    sendToAllOthers([status](Dlv& dlv, int receiver, int ownId) { dlv.sendStatusSignal(receiver, ownId, status, 1); });
}

void SessionInformationWidget::sendNameToAll(int id, const QString& name)
{
    sendToAllOthers([&](Dlv& dlv, int receiver, int) { dlv.sendParticipantName(receiver, id, name, true); });
}

void SessionInformationWidget::onRename()
{
    const ParticipantInfo* entry = participantOf(m_lstParticipants->currentItem());
    if (!entry)
        return;
    const int id = entry->id;
    const QString oldName = entry->name;
    const SessionInformationState s = SessionInformationState::current();
    if (!s.organizer && id != s.ownId)
        return;
    QString text;
    for (;;) {
        QInputDialog ask(this, Qt::Window | Qt::WindowTitleHint);
        ask.setWindowOpacity(0.99);
        ask.setInputMode(QInputDialog::TextInput);
        ask.setTextEchoMode(QLineEdit::Normal);
        ask.setWindowTitle(productName());
        ask.setLabelText(tr("Enter new name"));
        ask.setTextValue(oldName);
        if (ask.exec() != QDialog::Accepted)
            return;
        text = ask.textValue();
        if (!text.isEmpty())
            break;
    }
    const QString name = text.left(25);
    // The dialog ran an event loop: the participant may have left meanwhile.
    QTreeWidgetItem* row = findRow(id);
    ParticipantInfo* current = participantOf(row);
    if (!current)
        return;
    if (id == m_remoteControlId)
        m_comboRemoteControl->setText(name);
    current->name = name;
    row->setText(1, name);
    if (current->isPresenter) {
        m_comboSwitchPresenter->setText(name);
        if (m_remoteControlId == 0)
            m_comboRemoteControl->setText(name);
    }
    ParticipantList::instance()->setName(id, name);
    sendNameToAll(id, name);
    if (Dlv* dlv = Dlv::instance()) {
        dlv->renameInChat(id, name);
        dlv->renameInFileTransfers(oldName, name);
        dlv->changeScreenName(oldName, name);
    }
}

void SessionInformationWidget::onDisconnect()
{
    const ParticipantInfo* entry = participantOf(m_lstParticipants->currentItem());
    if (!entry || entry->isPresenter || entry->isOrganizer)
        return;
    const int id = entry->id;
    QString text = tr("Are you sure you want to disconnect \n <participant>?");
    text.replace("<participant>", entry->name);
    QMessageBox ask(QMessageBox::Question, productName(), text, QMessageBox::Yes | QMessageBox::No,
                    MainWindow::instance(), Qt::Window | Qt::WindowTitleHint);
    ask.setDefaultButton(QMessageBox::Yes);
    if (ask.exec() != QMessageBox::Yes)
        return;
    if (Dlv* dlv = Dlv::instance())
        dlv->disconnectViewer(id);
}

void SessionInformationWidget::onURLPush()
{
    if (m_lstParticipants->topLevelItemCount() < 2)
        return;
    const int id = participantIdOf(m_lstParticipants->currentItem());
    if (id == 0)
        return;
    PushUrlDialog dialog(this, Dlv::instance());
    dialog.setRecipient(id);
    dialog.exec();
}

void SessionInformationWidget::onChangeColor()
{
    m_colorDialog->show();
}

void SessionInformationWidget::onColorSelected(QColor color)
{
    ParticipantInfo* entry = participantOf(m_lstParticipants->currentItem());
    if (!entry)
        return;
    const int id = entry->id;
    entry->color = color;
    setParticipantColor(id, color);
    if (Dlv* dlv = Dlv::instance())
        dlv->changeParticipantColor(color, id);
}

// ---- Role boxes ----

void SessionInformationWidget::fillRoleBox(QCustomComboBox* box, QMenu* menu, const char* checkedIcon)
{
    const QList<QAction*> entries = menu->actions();
    box->clear();
    bool anyChecked = false;
    for (const QAction* entry : entries)
        anyChecked = anyChecked || entry->isChecked();
    for (const QAction* entry : entries) {
        if (entry->text().isEmpty())
            continue;
        auto* item = new QListWidgetItem(entry->text());
        // Keyed by participant: the menu rebuilt for the choice may hold its entries elsewhere.
        item->setData(Qt::UserRole, entry->data().isValid() ? entry->data().toInt() : -1);
        if (anyChecked)
            item->setIcon(QIcon(entry->isChecked() ? checkedIcon : ":/images/decoration/blank.png"));
        box->addItem(item);
        box->setItemEnabled(item, entry->isEnabled());
    }
    box->setEnabled(entries.size() > 1);
}

void SessionInformationWidget::fillSwitchPresenterBox()
{
    TrayManager* tray = TrayManager::instance();
    if (!tray)
        return;
    std::unique_ptr<QMenu> menu(tray->createSwitchPresenterMenu());
    fillRoleBox(m_comboSwitchPresenter, menu.get(), ":/images/decoration/presenter.png");
    if (const ParticipantInfo* presenter = presenterEntry())
        m_comboSwitchPresenter->setText(presenter->name);
}

void SessionInformationWidget::fillRemoteControlBox()
{
    TrayManager* tray = TrayManager::instance();
    if (!tray)
        return;
    std::unique_ptr<QMenu> menu(tray->createGiveControlMenu());
    fillRoleBox(m_comboRemoteControl, menu.get(), REMOTE_CONTROL_ICON);
    const ParticipantInfo* shown = remoteControlEntry();
    if (!shown)
        shown = presenterEntry();
    m_comboRemoteControl->setText(shown ? shown->name : QString());
}

void SessionInformationWidget::updateBoxEnabling()
{
    const SessionInformationState s = SessionInformationState::current();
    const int c = ParticipantList::instance()->count();
    const bool allowed = s.presenterRole || s.organizer;
    m_comboRemoteControl->setEnabled(allowed && s.userFeatures.remoteControlEnabled() && c > 1);
    m_comboSwitchPresenter->setEnabled(allowed && s.userFeatures.switchPresenterEnabled() && c > 1);
}

void SessionInformationWidget::onComboSwitchPresenterClicked()
{
    fillSwitchPresenterBox();
    updateBoxEnabling();
}

void SessionInformationWidget::onComboRemoteControlClicked()
{
    fillRemoteControlBox();
    updateBoxEnabling();
}

namespace {

// The entry of a fresh tray menu that the box's item stands for: the same participant, or for
// an entry of no participant the same text.
void triggerMatching(QMenu* menu, const QListWidgetItem* item)
{
    if (!menu || !item)
        return;
    const int id = item->data(Qt::UserRole).toInt();
    for (QAction* entry : menu->actions()) {
        const bool same = id > 0 ? entry->data().isValid() && entry->data().toInt() == id
                                 : !entry->data().isValid() && entry->text() == item->text();
        if (same && !entry->isSeparator()) {
            if (entry->isEnabled())
                entry->trigger();
            return;
        }
    }
}

} // namespace

void SessionInformationWidget::onComboSwitchPresenterItemClicked(QListWidgetItem* item)
{
    if (TrayManager* tray = TrayManager::instance()) {
        std::unique_ptr<QMenu> menu(tray->createSwitchPresenterMenu());
        triggerMatching(menu.get(), item);
    }
}

void SessionInformationWidget::onComboRemoteControlItemClicked(QListWidgetItem* item)
{
    if (TrayManager* tray = TrayManager::instance()) {
        std::unique_ptr<QMenu> menu(tray->createGiveControlMenu());
        triggerMatching(menu.get(), item);
    }
}

// ---- Countdown ----

void SessionInformationWidget::onCheckExpiredTime(time_t seconds)
{
    const SessionInformationState s = SessionInformationState::current();
    if (s.presenterRole && seconds > 0 && seconds <= TIME_LEFT_SHOWN) {
        if (m_lblTimeLeft->isHidden())
            m_lblTimeLeft->show();
        m_lblTimeLeft->setText(QDateTime::fromSecsSinceEpoch(int64_t(seconds), Qt::UTC).toString("hh:mm:ss"));
        return;
    }
    if (s.presenterRole && seconds > TIME_LEFT_SHOWN)
        return;
    if (!m_lblTimeLeft->isHidden()) {
        m_lblTimeLeft->clear();
        m_lblTimeLeft->hide();
    }
}

// ---- Invitations ----

void SessionInformationWidget::onMenuInvitationChange(int menuIndex)
{
    switch (menuIndex) {
    case 0: emailInvitation(); break;
    case 1: copyInvitation(); break;
    case 2: copySessionId(); break;
    default: break;
    }
}

QString SessionInformationWidget::invitationText() const
{
    const SessionInformationState s = SessionInformationState::current();
    const QString key = s.sessionKey;
    // Both go into query values, where "&", "#", "+" and blanks would break the link.
    const QString joinLink = s.joinAddress + "/?sp=" + percentEncode(m_password) + "&sid=" + percentEncode(key);
    const QString formattedKey = key.size() == 9 ? formatSessionId(key) : key;
    QString text = tr("Please click on the link below to join my <app_name> session \n\n<url_join_session>\n\n"
                      "Please enter the following session information when required: \nSession ID: "
                      "<session_key>\n<pwd_line_beg>Session Password: <session_password>\n<pwd_line_end>"
                      "Session Login: <url_session_login>\n");
    text.replace("<app_name>", productName());
    text.replace("<session_key>", formattedKey);
    text.replace("<url_join_session>", joinLink);
    const QString lineBegin = QStringLiteral("<pwd_line_beg>");
    const QString lineEnd = QStringLiteral("<pwd_line_end>");
    if (!m_password.isEmpty()) {
        text.remove(lineBegin);
        text.remove(lineEnd);
    } else {
        const int b = text.indexOf(lineBegin);
        const int e = text.indexOf(lineEnd, b < 0 ? 0 : b);
        if (b >= 0 && e >= 0)
            text.remove(b, e + lineEnd.size() - b);
    }
    text.replace("<session_id>", key);
    text.replace("<url_session_login>", s.loginAddress);
    // Last, so that nothing the user typed is read as a placeholder.
    text.replace("<session_password>", m_password);
    return text;
}

QString SessionInformationWidget::invitationSubject() const
{
    QString subject = tr("Join my <app_name> session");
    subject.replace("<app_name>", productName());
    return subject;
}

QString SessionInformationWidget::invitationMailLink() const
{
    return ::invitationMailLink(invitationText(), invitationSubject());
}

void SessionInformationWidget::emailInvitation()
{
    openUrl(invitationMailLink());
}

void SessionInformationWidget::copyInvitation()
{
    QApplication::clipboard()->setText(invitationText(), QClipboard::Clipboard);
}

void SessionInformationWidget::copySessionId()
{
    QApplication::clipboard()->setText(SessionInformationState::current().sessionKey, QClipboard::Clipboard);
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
    return expandBalloonMarkers(
        invite +
        tr("[newline][icon1].[newline][newline]To switch presenters, click on the drop-down menu and select the new "
           "presenter. To allow remote control, click on the drop-down menu and select the participant who will be "
           "able to control your keyboard and mouse.[newline][newline]The session control bar allows you to pause, "
           "record  and lock the session.[newline][newline]The main menu bar allows you to use additional features "
           "such as whiteboard, chat and file transfer.[newline]"));
}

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
        const QString with = marker[1][0] == ':' ? QString("<img src=\"%1\" />").arg(marker[1]) : QString(marker[1]);
        text.replace(QLatin1String(marker[0]), with);
    }
    return text;
}

BalloonTooltip* SessionInformationWidget::balloon() const
{
    return SessionInformationState::current().presenterRole ? IPanelWidget::balloon() : nullptr;
}

void SessionInformationWidget::rebuildBalloon()
{
    delete IPanelWidget::balloon();
    setBalloon(new BalloonTooltip(balloonText(), this, this));
}

void SessionInformationWidget::retranslate()
{
    // The value labels keep what the controller set; the captions follow the language.
    m_lblSession->setText(tr("Session"));
    m_lblPasswordTxt->setText(tr("Password"));
    m_lblLoginTxt->setText(tr("Login"));
    fitLoginRow();
    m_lblPresenter->setText("<b>" + tr("Presenter") + "</b>");
    m_lblControl->setText("<b>" + tr("Control") + "</b>");
    m_lstParticipants->setHeaderLabels({"1", "2", "3", "4", "5"});
    setWindowTitle(QString());
    const QList<QAction*> entries = m_invitationMenu->actions();
    entries[0]->setText(tr("Email Session Information"));
    entries[1]->setText(tr("Copy/Paste Session Information"));
    entries[2]->setText(tr("Copy/Paste Session ID"));
    for (int i = 0; i < STATUS_COUNT; ++i)
        m_statusEntries[i]->setText(tr(STATUS_TEXTS[i]));
    m_renameEntry->setText(tr("Rename"));
    m_disconnectEntry->setText(tr("Disconnect"));
    m_urlPushEntry->setText(tr("URL Push"));
    m_changeColorEntry->setText(tr("Change color"));
    for (int i = 0; i < m_lstParticipants->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_lstParticipants->topLevelItem(i);
        if (const ParticipantInfo* entry = participantOf(row))
            showName(row, *entry);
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
    const int x = std::max(1, corner.x() - 4 - m_infoHint->width());
    const int y = std::max(1, corner.y() - m_infoHint->height());
    m_infoHint->move(x, y);
    m_infoHint->show();
}

void SessionInformationWidget::onBtnInvitation()
{
    m_invitationMenu->popup(QCursor::pos());
}

void SessionInformationWidget::hideEvent(QHideEvent* event)
{
    m_colorDialog->close();
    IPanelWidget::hideEvent(event);
}

void SessionInformationWidget::resizeEvent(QResizeEvent* event)
{
    if (m_panel->isUnrolled())
        m_colorDialog->close();
    IPanelWidget::resizeEvent(event);
}

void SessionInformationWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    IPanelWidget::changeEvent(event);
}
