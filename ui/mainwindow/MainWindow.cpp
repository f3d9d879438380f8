/*
 * Stacks the panels' widgets in one column of fixed width and sets the window's height from their
 * sum. Toolbar clicks arrive as list indices through a signal mapper and go on to togglePanel.
 * Showing, closing, rolling up and notifications adjust m_contentHeight by the difference they
 * cause, so a widget must be taken out at the height it was counted with. Growth past the screen's
 * bottom moves the window up or rolls panels up, and shrinking lets it move back down.
 * createPanels has to run before the first show, which opens two panels from the list.
 */
#include "ui/mainwindow/MainWindow.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "scheduler/SchedulerPanel.h"
#include "ui/mainwindow/BalloonEventFilter.h"
#include "ui/mainwindow/BalloonTooltip.h"
#include "ui/mainwindow/IPanelWidget.h"
#include "ui/mainwindow/SnappingWidget.h"
#include "ui/mainwindow/TrayManager.h"
#include "ui/panels/ApplicationSelectionPanel.h"
#include "ui/panels/ChatPanel.h"
#include "ui/panels/FileTransferPanel.h"
#include "ui/panels/CompanyLogoPanel.h"
#include "ui/panels/JoinSessionPanel.h"
#include "ui/panels/ControlbarPanel.h"
#include "ui/panels/ControlbarWidget.h"
#include "ui/panels/RemoteKeyboardPanel.h"
#include "ui/panels/SessionInformationPanel.h"
#include "ui/panels/SessionToolbarPanel.h"
#include "ui/settings/AccountInformationPanel.h"
#include "ui/settings/ProfileManagerPanel.h"
#include "ui/settings/SessionSettingsPanel.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/SettingsPanelViewer.h"
#include "ui/settings/StartSessionPanel.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <QWindowStateChangeEvent>

namespace {

MainWindow* s_instance = nullptr;

constexpr qreal ACTIVE_OPACITY = 0.99999999999;

// Puts a panel's tool button into the toolbar without handing it over: when the action leaves
// the toolbar the button is only hidden and set free, since the panel keeps and reuses it.
class PanelToolAction : public QWidgetAction {
public:
    PanelToolAction(QPushButton* button, QObject* parent) : QWidgetAction(parent), m_button(button) {}

protected:
    // One container at a time: the toolbar's overflow menu asks too, and two owners of one
    // button would both delete it.
    QWidget* createWidget(QWidget* parent) override
    {
        if (!m_button || m_handedOut)
            return nullptr;
        m_handedOut = true;
        m_button->setParent(parent);
        return m_button;
    }
    void deleteWidget(QWidget* widget) override
    {
        if (widget == m_button)
            m_handedOut = false;
        widget->hide();
        widget->setParent(nullptr);
    }

private:
    // Turns null if the button is deleted before the action, and createWidget then hands out
    // nothing.
    QPointer<QPushButton> m_button;
    bool m_handedOut = false;
};

bool trayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void hideAllBalloons()
{
    if (BalloonEventFilter* filter = BalloonEventFilter::instance())
        filter->hideAll();
}

QRect availableArea()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), m_constructionParent(parent)
{
    s_instance = this;
    setObjectName("MainWindow");
    resize(252, 16);
    setContextMenuPolicy(Qt::NoContextMenu);
    auto* central = new QWidget(this);
    central->setObjectName("centralWidget");
    setCentralWidget(central);
    setWindowTitle(tr("<app_name>"));
    setWindowOpacity(ACTIVE_OPACITY);
    m_mainLayout = new QVBoxLayout(central);
    m_mainLayout->setSpacing(0);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    Qt::WindowFlags flags = windowFlags() | Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                            Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint;
    flags &= ~Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);
    m_constructionFlags = flags;
    setFixedSize(250, 0);
}

MainWindow::~MainWindow()
{
    m_rememberedActions.clear();
    m_panels.deleteAll();
    // Cleared only while it still points here, since a window constructed later would have
    // replaced it.
    if (s_instance == this)
        s_instance = nullptr;
}

MainWindow* MainWindow::instance()
{
    return s_instance;
}

void MainWindow::createPanels()
{
    // The full order, which later panels keep when they join: start session, join session,
    // scheduler, profile manager, account information, session information, chat, application
    // selection, file transfer, settings, remote keyboard, viewer settings, session settings,
    // control bar, session toolbar, company logo. The whiteboard panel is never created here.
    m_panels.append(new StartSessionPanel);
    m_panels.append(new JoinSessionPanel);
    m_panels.append(new SchedulerPanel);
    m_panels.append(new ProfileManagerPanel);
    m_panels.append(new AccountInformationPanel);
    m_panels.append(new SessionInformationPanel);
    m_panels.append(new ChatPanel);
    m_panels.append(new ApplicationSelectionPanel);
    m_panels.append(new FileTransferPanel);
    m_panels.append(new SettingsPanel);
    m_panels.append(new RemoteKeyboardPanel);
    m_panels.append(new SettingsPanelViewer);
    m_panels.append(new SessionSettingsPanel);
    m_panels.append(new ControlbarPanel);
    m_panels.append(new SessionToolbarPanel);
    m_panels.append(new CompanyLogoPanel);

    connect(&m_mapper, &QSignalMapper::mappedInt, this, &MainWindow::onPanelAction);
    if (Dlv* controller = Dlv::instance())
        connect(controller, &Dlv::updateAllowedPanels, this, &MainWindow::updateActionButtons);
    SnappingWidget::addScreenEdges();
    SnappingWidget::setMargin(10);
    // The toolbar lives in the control bar's widget, so that widget is created before
    // updateActionButtons, which inserts no actions while m_toolbar is null.
    if (Panel* bar = m_panels.findById(CONTROLBAR_PANEL))
        if (auto* barWidget = qobject_cast<ControlbarWidget*>(bar->createWidget(centralWidget())))
            m_toolbar = barWidget->toolbar();
    updateActionButtons();
    // Before any transfer can start, so that the widget hears all of them.
    if (Panel* files = m_panels.findById(FILE_TRANSFER_PANEL))
        files->createWidget(centralWidget());
}

// Brings the toolbar in line with what the panels allow now. Panels that already have the right
// action are left alone, so it can run on every change.
void MainWindow::updateActionButtons()
{
    for (int i = 0; i < m_panels.count(); ++i) {
        Panel* panel = m_panels.at(i);
        QPushButton* button = panel->toolButton();
        if (!button)
            continue;
        if (panel->isAllowed()) {
            if (!panel->toolbarAction()) {
                m_mapper.setMapping(button, i);
                // Unique: panels without a button in the toolbar pass here on every update.
                connect(button, &QPushButton::clicked, &m_mapper, qOverload<>(&QSignalMapper::map),
                        Qt::UniqueConnection);
                if (panel->hasToolButton() && m_toolbar) {
                    QAction* before = nullptr;
                    // The first later panel with an action marks the insertion point, which keeps
                    // the toolbar in list order: with panels 2 and 7 present, panel 4 goes in
                    // front of 7. With none, the action is appended.
                    for (int j = i + 1; j < m_panels.count() && !before; ++j)
                        before = m_panels.at(j)->toolbarAction();
                    auto* action = new PanelToolAction(button, m_toolbar);
                    m_toolbar->insertAction(before, action);
                    action->setVisible(true);
                    panel->setToolbarAction(action);
                }
            } else if (!panel->hasToolButton()) {
                takeOutOfToolbar(panel);
            }
        } else if (!m_firstShowPending) {
            // Until the first show, panels that are not allowed are left as they are; afterwards
            // they are closed before their button goes.
            if (panel->isOpen())
                panel->close();
            if (panel->toolbarAction())
                takeOutOfToolbar(panel);
            m_mapper.removeMappings(button);
        }
    }
}

// The action is removed before it is deleted, so that the toolbar first gives the button back
// through deleteWidget. The click is disconnected too; updateActionButtons connects it again while
// the panel is allowed.
void MainWindow::takeOutOfToolbar(Panel* panel)
{
    QAction* action = panel->toolbarAction();
    if (m_toolbar)
        m_toolbar->removeAction(action);
    delete action;
    if (QPushButton* button = panel->toolButton())
        disconnect(button, &QPushButton::clicked, &m_mapper, qOverload<>(&QSignalMapper::map));
    panel->setToolbarAction(nullptr);
}

void MainWindow::onPanelAction(int index)
{
    Panel* panel = m_panels.at(index);
    if (!panel)
        return;
    if (TrayManager* tray = TrayManager::instance())
        tray->customizeMenu();
    togglePanel(panel);
}

// Steps one panel on: closed opens, open rolls up, rolled up unrolls. prepareOpen is asked only
// for a panel that is not open, and its refusal leaves the panel closed.
void MainWindow::togglePanel(Panel* panel)
{
    if (!panel)
        return;
    if (Dlv* controller = Dlv::instance())
        controller->stopPanelBlinking(panel->panelId());
    if (panel->isOpen() || panel->prepareOpen()) {
        // Outside a session, opening a panel closes the current one first; during a session panels
        // stack up.
        if (sessionMode() == NO_SESSION && !panel->isOpen() && m_currentPanel && m_currentPanel != panel)
            m_currentPanel->close();
        // Tested before isOpen, since an open panel can be rolled up, as the button state below
        // shows.
        if (panel->isRolledUp())
            panel->unroll();
        else if (!panel->isOpen())
            panel->open();
        else
            panel->rollUp();
    }
    // A click has toggled the checkable button already, also where the panel did not open.
    panel->setButtonChecked(panel->isOpen() && panel->isUnrolled());
}

void MainWindow::setWindowHeight()
{
    m_windowHeight = m_contentHeight;
    m_mainLayout->update();
    setFixedHeight(m_windowHeight);
}

// Shows a panel's widget, or unrolls one already in the layout. A new widget goes directly below
// the top notifications, thus above the other panels, and counts at full height. A rolled-up one
// was counted at its title bar, so only the difference is added: full 200 and title 20 add 180.
void MainWindow::insertPanelWidget(Panel* panel, IPanelWidget* widget)
{
    if (!panel || !widget)
        return;
    int full = widget->expandedHeight();
    int title = widget->titleHeight();
    bool rolledUp = panel->isRolledUp();
    m_showingPanel = panel;
    if (panelWidgetIndex(widget) < 0) {
        m_mainLayout->insertWidget(m_topCount, widget);
        widget->show();
        m_contentHeight += full;
        // Called with the new total but before the window grows, so that room is made first.
        keepOnScreen();
        hideAllBalloons();
    }
    if (rolledUp) {
        m_contentHeight += full - title;
        widget->setFixedHeight(full);
        keepOnScreen();
    }
    setWindowHeight();
    if (!rolledUp)
        if (BalloonTooltip* balloon = widget->balloon())
            balloon->showBalloon();
    panel->setRolledUp(false);
    panel->setRolledUpInLayout(false);
    m_showingPanel = nullptr;
}

// Takes the widget out of the layout when closing, otherwise shrinks it to its title bar. The
// balloon is hidden even if the widget is not in the layout.
void MainWindow::removePanelWidget(Panel* panel, IPanelWidget* widget, bool closing)
{
    if (widget)
        if (BalloonTooltip* balloon = widget->balloon())
            balloon->hide();
    if (!panel || !widget || panelWidgetIndex(widget) < 0)
        return;
    int full = widget->expandedHeight();
    int title = widget->titleHeight();
    if (closing) {
        widget->hide();
        m_mainLayout->removeWidget(widget);
        // Subtracts what the widget is counted at now: title height if rolled up, otherwise full
        // height. The full fixed height is put back so that the next opening starts from it.
        if (panel->isRolledUpInLayout()) {
            m_contentHeight -= title;
            widget->setFixedHeight(full);
        } else {
            m_contentHeight -= full;
        }
        panel->setRolledUp(false);
        panel->setRolledUpInLayout(false);
        m_mainLayout->update();
    } else {
        // A second roll-up would subtract the difference twice.
        if (panel->isRolledUpInLayout())
            return;
        widget->setFixedHeight(title);
        m_contentHeight -= full - title;
        panel->setRolledUp(true);
        panel->setRolledUpInLayout(true);
    }
    m_windowHeight = m_contentHeight;
    setFixedHeight(m_windowHeight);
    returnToPlace();
}

// For a widget that changed its own full height while shown: 200 to 260 adds 60 to the total.
// Rolled-up panels are skipped because only their title height is counted.
void MainWindow::panelHeightChanged(Panel* panel, int oldHeight, int newHeight)
{
    // A closed panel's widget is not counted, so its changes must not be either.
    if (!panel || panel->isRolledUp() || !panel->widget() || panelWidgetIndex(panel->widget()) < 0)
        return;
    m_contentHeight += newHeight - oldHeight;
    setWindowHeight();
    if (newHeight < oldHeight)
        returnToPlace();
}

// Moves the window back down after keepOnScreen moved it up, as far as the present height allows.
// With an available area from 0 to 1079, a decoration of 30, content of 900 and an original top of
// 300, lowest is 1080 - 30 - 900 = 150, so the window stops at 150 and m_placedTop stays set. Once
// the content is 750 or less, lowest reaches 300 and the place is forgotten.
void MainWindow::returnToPlace()
{
    if (m_placedTop < 0 || !isVisible())
        return;
    const QRect area = availableArea();
    const int y = frameGeometry().y();
    const int lowest = area.bottom() + 1 - m_decorationHeight - m_contentHeight;
    const int target = std::max(area.top(), std::min(m_placedTop, lowest));
    if (target > y) {
        // Recorded before the move, so that moveEvent recognises it as the window's own.
        m_movedTop = target;
        move(pos().x(), target);
    }
    if (target >= m_placedTop)
        m_placedTop = -1;
}

void MainWindow::adjustHeight(int delta)
{
    m_contentHeight += delta;
    m_windowHeight += delta;
}

// Notifications sit outside the panel range, at either end of the layout. The two counts bound
// that range for keepOnScreen and closeAllPanels.
void MainWindow::addNotificationWidget(QWidget* widget, bool atTop)
{
    if (!widget || panelWidgetIndex(widget) >= 0)
        return;
    if (atTop) {
        m_mainLayout->insertWidget(m_topCount, widget);
        ++m_topCount;
    } else {
        m_mainLayout->addWidget(widget);
        ++m_bottomCount;
    }
    // The height is read again on removal, so a change in between has to go through adjustHeight
    // or the totals drift.
    m_contentHeight += widget->height();
    m_windowHeight += widget->height();
    setFixedHeight(m_windowHeight);
    widget->show();
}

// atTop must be the value used when adding, since it decides which count shrinks.
void MainWindow::removeNotificationWidget(QWidget* widget, bool atTop)
{
    if (!widget || panelWidgetIndex(widget) < 0)
        return;
    m_mainLayout->removeWidget(widget);
    m_contentHeight -= widget->height();
    m_windowHeight -= widget->height();
    setFixedHeight(m_windowHeight);
    widget->hide();
    if (atTop)
        --m_topCount;
    else
        --m_bottomCount;
}

int MainWindow::panelWidgetIndex(QWidget* widget) const
{
    return widget ? m_mainLayout->indexOf(widget) : -1;
}

Panel* MainWindow::allowedPanelOf(QWidget* widget) const
{
    for (int i = 0; i < m_panels.count(); ++i) {
        Panel* panel = m_panels.at(i);
        if (panel->widget() == widget && panel->isAllowed())
            return panel;
    }
    return nullptr;
}

// Makes room for the counted height, which the window may not have yet. Moving up is tried first;
// if that would pass the top of the area, the window stays and panels are rolled up until the rest
// fits or none is left to roll up.
void MainWindow::keepOnScreen()
{
    // A window manager announces its frame only after the first show has been handled, so the
    // decoration measured there is 0 under one; the frame known now is the one that counts.
    if (isVisible())
        m_decorationHeight = frameGeometry().height() - height();
    QRect area = availableArea();
    int y = frameGeometry().y();
    // With top 300, decoration 30 and content 900 the last row is 1229; against an area ending at
    // 1079 the window moves up by 150, to 150.
    int bottom = y + m_decorationHeight + m_contentHeight - 1;
    if (bottom <= area.bottom())
        return;
    int newY = y - (bottom - area.bottom());
    // Not above the available area's top: a panel along the top (the tray's) stays uncovered.
    if (newY >= area.top()) {
        // Only the first of several moves up records the place, so that returnToPlace leads back
        // to where the window originally was.
        if (m_placedTop < 0)
            m_placedTop = y;
        m_movedTop = newY;
        move(pos().x(), newY);
        return;
    }
    int first = m_topCount;
    int last = m_mainLayout->count() - 1 - m_bottomCount;
    // New panels enter at the top, so going upwards rolls up those inserted earliest first.
    for (int i = last; i >= first && bottom > area.bottom(); --i) {
        auto* widget = qobject_cast<IPanelWidget*>(m_mainLayout->itemAt(i)->widget());
        if (!widget || widget->isRolledUp())
            continue;
        Panel* panel = allowedPanelOf(widget);
        // The panel being shown stays unrolled: the user asked for it, and rolling it up in the
        // middle of its own insertion would leave it counted at full height.
        if (!panel || panel == m_showingPanel)
            continue;
        bottom -= widget->expandedHeight() - widget->titleHeight();
        panel->rollUp();
    }
}

void MainWindow::bringToFront()
{
    showNormal();
    raise();
    activateWindow();
}

// Hides the window only if a tray exists; otherwise it is minimized, since a hidden window would
// have no icon to bring it back.
void MainWindow::hideWindow()
{
    if (m_minimizeMode || !trayAvailable())
        showMinimized();
    else
        hide();
    if (TrayManager* tray = TrayManager::instance())
        tray->setPanelChecked(false);
    hideAllBalloons();
}

void MainWindow::closeAllPanels()
{
    // Collected first: closing takes widgets out of the layout and would shift the indices during
    // the loop.
    QList<Panel*> open;
    for (int i = m_topCount; i < m_mainLayout->count() - m_bottomCount; ++i)
        if (Panel* panel = allowedPanelOf(m_mainLayout->itemAt(i)->widget()))
            open.append(panel);
    for (Panel* panel : open)
        panel->close();
}

void MainWindow::closeAllPanelsIfIdle()
{
    if (sessionMode() == NO_SESSION)
        closeAllPanels();
}

void MainWindow::disableToolbarActions()
{
    if (!m_toolbar)
        return;
    for (QAction* action : m_toolbar->actions()) {
        m_rememberedActions.append(action);
        action->setEnabled(false);
    }
}

void MainWindow::enableToolbarActions()
{
    // An action deleted in the meantime, as takeOutOfToolbar does, has become null and is skipped.
    for (const QPointer<QAction>& action : m_rememberedActions)
        if (action)
            action->setEnabled(true);
    m_rememberedActions.clear();
}

void MainWindow::setMinimizeMode(bool minimize)
{
    m_minimizeMode = minimize;
    // False on the first call, which therefore neither saves nor restores; later calls save right
    // before the flags change and restore after it.
    if (m_geometrySaved)
        m_savedGeometry = saveGeometry();
    bool visible = isVisible();
    // The constructor's flags, and the stays-on-top hint that setAlwaysOnTop may have added.
    Qt::WindowFlags flags = m_constructionFlags;
    if (windowFlags() & Qt::WindowStaysOnTopHint)
        flags |= Qt::WindowStaysOnTopHint;
    setParent(m_constructionParent);
    setWindowFlags(flags);
    if (visible)
        show();
    if (m_geometrySaved)
        restoreGeometry(m_savedGeometry);
    m_geometrySaved = true;
}

void MainWindow::setAlwaysOnTop(bool onTop)
{
    // Changing a window flag hides the window, so an unchanged setting returns early and a visible
    // window is shown again.
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == onTop)
        return;
    bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible)
        show();
}

int MainWindow::sessionMode() const
{
    Application* app = Application::instance();
    return app ? app->sessionMode() : NO_SESSION;
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_firstShowPending) {
        QRect area = availableArea();
        // Right edge, a tenth down: with 1920 by 1080 available and a frame 250 wide the window
        // goes to 1670, 108.
        move(area.width() - frameGeometry().width(), area.height() / 10);
        // Cleared before the panels open; from here on updateActionButtons also closes panels that
        // are not allowed.
        m_firstShowPending = false;
        if (Panel* bar = m_panels.findById(CONTROLBAR_PANEL))
            bar->open();
        if (Panel* logo = m_panels.findById(COMPANY_LOGO_PANEL))
            logo->open();
        m_decorationHeight = frameGeometry().height() - height();
        if (Dlv* controller = Dlv::instance())
            controller->setMainWindow(this);
        // A running busy overlay shows again on its own: it watches this window's show events.
    }
    if (TrayManager* tray = TrayManager::instance())
        tray->setPanelChecked(true);
}

// Closing becomes a question during a session and hiding otherwise; the event is ignored in both
// cases, so the window itself stays.
void MainWindow::closeEvent(QCloseEvent* event)
{
    // A showing waiting lounge is closed here (with the waiting lounge).
    if (sessionMode() != NO_SESSION) {
        // The role decides, not the mode: a presenter who handed the role on stays in mode 1
        // until the first picture. The window alone has only the mode.
        Dlv* controller = Dlv::instance();
        confirmLeaveOrEnd(controller ? controller->isViewerRole() : sessionMode() == VIEWING);
    } else {
        hideWindow();
    }
    event->ignore();
}

// Blocks until the message box is answered; anything but Yes leaves the session running. The
// viewing flag chooses both the question and whether the session is left or ended.
void MainWindow::confirmLeaveOrEnd(bool viewing)
{
    QMessageBox box(centralWidget());
    box.setWindowFlags(Qt::Window | Qt::WindowTitleHint);
    box.setWindowTitle(QCoreApplication::translate("QObject", "Orvane"));
    box.setText(viewing ? tr("Are you sure you want to quit the session?") : tr("Are you sure you want to end the session?"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.setIcon(QMessageBox::Information);
    box.setWindowOpacity(0.99);
    Dlv::centerWidget(&box, true, true);
    if (box.exec() != QMessageBox::Yes)
        return;
    // Looked up after the dialog, whose event loop may have run other code in the meantime.
    if (Dlv* controller = Dlv::instance()) {
        if (viewing)
            controller->leaveSession();
        else
            controller->endSession();
    }
}

void MainWindow::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ActivationChange:
        if (auto* chat = qobject_cast<ChatPanel*>(m_panels.findById(CHAT_PANEL)))
            chat->clearUnreadFlag();
        if (isActiveWindow())
            setWindowOpacity(ACTIVE_OPACITY);
        break;
    case QEvent::WindowStateChange: {
        auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if ((windowState() & Qt::WindowMinimized) && !(change->oldState() & Qt::WindowMinimized)) {
            if (TrayManager* tray = TrayManager::instance())
                tray->setPanelChecked(false);
            // In minimize mode the window stays minimized; otherwise it hides to the tray,
            // deferred by a zero timer until this event has been handled.
            if (m_minimizeMode)
                setWindowOpacity(1);  // desktop composition is never on here
            else if (trayAvailable())
                QTimer::singleShot(0, this, &QWidget::hide);
        }
        break;
    }
    case QEvent::LanguageChange:
        setWindowTitle(tr("<app_name>"));
        for (int i = 0; i < m_panels.count(); ++i)
            m_panels.at(i)->retranslateToolTip();
        if (TrayManager* tray = TrayManager::instance())
            tray->retranslate();
        if (auto* toolbar = static_cast<SessionToolbarPanel*>(m_panels.findById(SESSION_TOOLBAR_PANEL)))
            toolbar->rebuildToolbar();
        if (Dlv* controller = Dlv::instance()) {
            if (controller->isViewerInSession())
                controller->updateWindowTitles();
            controller->showRemoteInputWaitMessage();
        }
        break;
    default:
        break;
    }
    // setWindowTitle itself causes a WindowTitleChange event, so that type is excluded to keep
    // this from calling itself again.
    if (event->type() != QEvent::WindowTitleChange)
        setWindowTitle(QCoreApplication::translate("QObject", "Orvane"));
    QMainWindow::changeEvent(event);
}

// Gives up the remembered top when the window is moved from elsewhere, and repositions the
// balloons to follow it.
void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // Placed elsewhere by the user (or the window manager): that place is kept. The place it was
    // moved up from is not such a move: the window system may still report it after the move up.
    const int y = frameGeometry().y();
    if (m_placedTop >= 0 && y != m_movedTop && y != m_placedTop)
        m_placedTop = -1;
    BalloonEventFilter* filter = BalloonEventFilter::instance();
    if (!filter)
        return;
    // A copy: a balloon that repositions may hide or show another.
    const QList<QWidget*> shown = filter->balloons();
    for (QWidget* widget : shown)
        if (auto* balloon = qobject_cast<BalloonTooltip*>(widget))
            balloon->reposition();
}
