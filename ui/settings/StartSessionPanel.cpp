/*
 * Switches one panel among its page widgets: m_page says which is current, widget() looks that
 * page up and createWidget() makes it when it is missing. Opening goes through prepareOpen(),
 * which marks the profiles as pending and starts a load when there are none. The next
 * onSettingsChanged() consumes that mark and picks the loading page or the start page by the
 * number of profiles. Code that changes pages must set m_page before it calls createWidget(),
 * which is why showPage() comes first.
 */
#include "ui/settings/StartSessionPanel.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/settings/SSStartWidget.h"
#include "ui/settings/StartSessionAuthenticationFailedWidget.h"
#include "ui/settings/StartSessionInstantSessionsWidget.h"
#include "ui/settings/StartSessionLoadingWidget.h"
#include "ui/settings/StartSessionSetPasswordWidget.h"
#include "ui/settings/StartSessionStartingWidget.h"
#include "ui/settings/StartSessionViewingDirectionWidget.h"

#include "config/IConfigHost.h"

#include <QCoreApplication>
#include <QPushButton>

StartSessionPanel::StartSessionPanel()
{
    setupToolButton();
}

StartSessionPanel::~StartSessionPanel()
{
    // A QPointer turns null when its widget is destroyed elsewhere, for instance by its parent, so
    // each delete meets either a living page or null, where it does nothing.
    delete m_loading;
    delete m_starting;
    delete m_setPassword;
    delete m_instantSessions;
    delete m_authenticationFailed;
    delete m_viewingDirection;
}

StartSessionPanel* StartSessionPanel::find(const Dlv* controller)
{
    // The cast has to be dynamic_cast, since qobject_cast needs a Q_OBJECT in the target class; a
    // panel of another type gives null.
    return controller ? dynamic_cast<StartSessionPanel*>(controller->panel(START_SESSION_PANEL)) : nullptr;
}

QString StartSessionPanel::title() const
{
    return QCoreApplication::translate("StartSessionPanel", "Start Session");
}

bool StartSessionPanel::isAllowed() const
{
    MainWindow* window = MainWindow::instance();
    // Without a main window there is no session to ask about, and the panel counts as allowed.
    return !window || window->sessionMode() == NO_SESSION;
}

IPanelWidget* StartSessionPanel::widget() const
{
    switch (m_page) {
    case START_PAGE_LOADING: return m_loading.data();
    case START_PAGE_STARTING: return m_starting.data();
    case START_PAGE_SET_PASSWORD: return m_setPassword.data();
    case START_PAGE_INSTANT_SESSIONS: return m_instantSessions.data();
    case START_PAGE_WRONG_PASSWORD:
    case START_PAGE_WRONG_USERNAME: return m_authenticationFailed.data();
    case START_PAGE_VIEWING_DIRECTION: return m_viewingDirection.data();
    default: return nullptr;
    }
}

// Returns the widget of the page in m_page, making it if needed. The parent matters only for a new
// page; one that already exists keeps the parent it has.
IPanelWidget* StartSessionPanel::createWidget(QWidget* parent)
{
    Dlv* controller = Dlv::instance();
    switch (m_page) {
    case START_PAGE_LOADING:
        if (!m_loading)
            m_loading = new StartSessionLoadingWidget(this, parent);
        break;
    case START_PAGE_STARTING:
        if (!m_starting)
            m_starting = new StartSessionStartingWidget(this, controller, parent);
        break;
    case START_PAGE_SET_PASSWORD:
        if (!m_setPassword)
            m_setPassword = new StartSessionSetPasswordWidget(this, controller, parent);
        break;
    case START_PAGE_INSTANT_SESSIONS:
        if (!m_instantSessions)
            m_instantSessions = new StartSessionInstantSessionsWidget(this, parent);
        break;
    case START_PAGE_WRONG_PASSWORD:
    case START_PAGE_WRONG_USERNAME:
        if (!m_authenticationFailed)
            m_authenticationFailed = new StartSessionAuthenticationFailedWidget(this, controller, parent);
        m_authenticationFailed->setMode(m_page == START_PAGE_WRONG_PASSWORD
                                            ? StartSessionAuthenticationFailedWidget::PASSWORD_MODE
                                            : StartSessionAuthenticationFailedWidget::USERNAME_MODE);
        break;
    case START_PAGE_VIEWING_DIRECTION:
        if (!m_viewingDirection)
            m_viewingDirection = new StartSessionViewingDirectionWidget(this, controller, parent);
        break;
    default:
        return nullptr;
    }
    return widget();
}

void StartSessionPanel::showPage(int page, bool activate)
{
    MainWindow* window = MainWindow::instance();
    // Must be read before m_page changes: widget() follows m_page, so afterwards it would give the
    // new page and the old page's place would be lost. Without a window the index is -1.
    const int index = window ? window->panelWidgetIndex(widget()) : -1;
    if (isOpen() && canOpen())
        close();
    m_page = page;
    // Panel::open makes a widget only when there is none; the shared page must still take the
    // mode of the page it now shows.
    if (m_authenticationFailed && (page == START_PAGE_WRONG_PASSWORD || page == START_PAGE_WRONG_USERNAME))
        createWidget(m_authenticationFailed->parentWidget());
    if (!activate)
        return;
    // The saved place is stored before the toggle that reopens the panel, so the new page can
    // appear where the old one stood.
    setLayoutIndex(index);
    setButtonChecked(true);
    if (window)
        window->togglePanel(this);
}

bool StartSessionPanel::prepareOpen()
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return true;
    ConfigurationManager& store = controller->configurationManager();
    store.panelToOpenOnLoad = START_SESSION_PANEL;
    // Set before loadProfiles(), so that a notification arriving while the load runs is not
    // ignored by onSettingsChanged(). When profiles are already there, no load starts here and the
    // mark waits for the next notification.
    m_profilesPending = true;
    if (store.profileCount() == 0)
        store.loadProfiles();
    else
        store.panelToOpenOnLoad = IConfigHost::PANEL_NONE;
    return true;
}

void StartSessionPanel::onSettingsChanged()
{
    if (!m_profilesPending)
        return;
    // Cleared before the work below, so that a further notification raised by it, for example when
    // checkProfiles() adds a profile, returns at once instead of starting over.
    m_profilesPending = false;
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    MainWindow* window = MainWindow::instance();
    QWidget* parent = window ? window->centralWidget() : nullptr;
    if (controller->configurationManager().profileCount() == 0) {
        // The order of the three calls matters: showPage() sets m_page, createWidget() makes the
        // page that m_page names, and only then is m_loading sure to be set. With 0 profiles this
        // branch runs; with 3, the start page is made and refreshed instead.
        showPage(START_PAGE_LOADING, false);
        createWidget(parent);
        m_loading->checkProfiles();
    } else {
        showPage(START_PAGE_INSTANT_SESSIONS, false);
        createWidget(parent);
        m_instantSessions->refresh();
    }
}

SSTodayWidget* StartSessionPanel::todayWidget() const
{
    return m_instantSessions ? m_instantSessions->todayWidget() : nullptr;
}

void StartSessionPanel::enableStart()
{
    // Recorded even while the start page does not exist, so isReady() still gives the right state
    // to code that runs after the page is made.
    m_ready = true;
    if (m_instantSessions && m_instantSessions->startWidget())
        m_instantSessions->startWidget()->enable();
}

void StartSessionPanel::disableStart()
{
    m_ready = false;
    if (m_instantSessions && m_instantSessions->startWidget())
        m_instantSessions->startWidget()->disable();
}

StartSessionLoadingWidget* StartSessionPanel::loadingWidget() const
{
    return m_loading.data();
}

StartSessionStartingWidget* StartSessionPanel::startingWidget() const
{
    return m_starting.data();
}

StartSessionSetPasswordWidget* StartSessionPanel::setPasswordWidget() const
{
    return m_setPassword.data();
}

StartSessionInstantSessionsWidget* StartSessionPanel::instantSessionsWidget() const
{
    return m_instantSessions.data();
}

StartSessionAuthenticationFailedWidget* StartSessionPanel::authenticationFailedWidget() const
{
    return m_authenticationFailed.data();
}

StartSessionViewingDirectionWidget* StartSessionPanel::viewingDirectionWidget() const
{
    return m_viewingDirection.data();
}
