/*
 * Derives from the session state whether the participant list is offered, and passes state and
 * participant notices on to the widget. Changes that can alter the widget's height go through
 * keepingHeight(), which tells the main window the height before and after. The widget is made on
 * demand and can be destroyed by its parent, so its pointer is checked before each use.
 */
#include "ui/panels/SessionInformationPanel.h"

#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/TrayManager.h"
#include "ui/panels/SessionInformationWidget.h"

#include <QCoreApplication>
#include <QPixmap>

SessionInformationPanel::SessionInformationPanel()
{
    setupToolButton();
}

SessionInformationPanel::~SessionInformationPanel()
{
    // The guarded pointer is null if the parent has already deleted the widget, so it is not
    // deleted twice.
    delete m_widget;
}

QString SessionInformationPanel::title() const
{
    return QCoreApplication::translate("QObject", "Participant List");
}

bool SessionInformationPanel::isAllowed() const
{
    const SessionInformationState s = SessionInformationState::current();
    switch (s.sessionMode) {
    case 1:
        return true;
    case 2:
        // In mode 2 one of the three is enough: a plain viewer sees the list only if the session
        // shows it to viewers, an organizer in any case.
        return s.presenterRole || s.viewersSeeParticipantList || s.organizer;
    default:
        return false;
    }
}

IPanelWidget* SessionInformationPanel::widget() const
{
    return m_widget;
}

IPanelWidget* SessionInformationPanel::createWidget(QWidget* parent)
{
    if (!m_widget)
        m_widget = new SessionInformationWidget(this, parent);
    return m_widget;
}

// Callers make sure that the widget exists. The update runs at once, which is why their lambdas
// may capture by reference. If it takes the expanded height from 340 to 302, the window is told
// 340 and 302; while the panel is closed or rolled up, the update runs without a report.
template <class Update>
void SessionInformationPanel::keepingHeight(Update update)
{
    MainWindow* window = MainWindow::instance();
    if (!window || !isOpen() || isRolledUp()) {
        update();
        return;
    }
    const int before = m_widget->expandedHeight();
    update();
    window->panelHeightChanged(this, before, m_widget->expandedHeight());
}

void SessionInformationPanel::onStateChanged()
{
    // In mode 0 the rows and the tray's lock state are both left as they are.
    if (SessionInformationState::current().sessionMode == 0 || !m_widget)
        return;
    keepingHeight([this] { m_widget->refresh(); });
    if (TrayManager* tray = TrayManager::instance())
        tray->updateLockState();
}

void SessionInformationPanel::onParticipantAdded(ParticipantInfo* entry)
{
    if (m_widget)
        keepingHeight([&] { m_widget->addParticipantRow(entry); });
}

void SessionInformationPanel::onParticipantRemoved(ParticipantInfo* entry)
{
    // Also outside a session: a row left behind would name an entry that no longer exists.
    if (m_widget)
        keepingHeight([&] { m_widget->removeParticipantRow(entry); });
}

void SessionInformationPanel::activeIcon(QPixmap& pixmap)
{
    pixmap = QPixmap(":/images/panels/participants_active.png");
}

void SessionInformationPanel::icon(QPixmap& pixmap)
{
    pixmap = QPixmap(":/images/panels/participants.png");
}

bool SessionInformationPanel::prepareOpen()
{
    if (m_widget)
        m_widget->applyRoleVisibility();
    return true;
}

void SessionInformationPanel::setMode(int mode, bool reopen)
{
    m_mode = mode;
    if (!reopen)
        return;
    MainWindow* window = MainWindow::instance();
    // The index is set before open() runs; -1 stands for no main window or no widget yet.
    setLayoutIndex(window && m_widget ? window->panelWidgetIndex(m_widget) : -1);
    open();
}

void SessionInformationPanel::clearRoleCombos()
{
    if (m_widget)
        m_widget->clearRoleBoxes();
}
