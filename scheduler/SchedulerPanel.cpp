/*
 * Decides when the scheduler is offered and creates its list widget on demand, keeping that one
 * widget until the panel is destroyed. Opening passes through prepareOpen, which lets it go on or
 * sends the user to the account panel first. Queries made before the widget exists get null or
 * false.
 */
#include "scheduler/SchedulerPanel.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "scheduler/SchedulerSessionsList.h"
#include "ui/mainwindow/MainWindow.h"

#include "config/AccountFeatures.h"

#include <QCoreApplication>

SchedulerPanel::SchedulerPanel()
{
    setupToolButton();
}

SchedulerPanel::~SchedulerPanel()
{
    delete m_widget;
}

QString SchedulerPanel::title() const
{
    return QCoreApplication::translate("QObject", "Scheduler");
}

bool SchedulerPanel::isAllowed() const
{
    Dlv* controller = Dlv::instance();
    if (!controller || !controller->configurationManager().accountFeatures.isOn(AccountFeatures::Scheduler))
        return false;
    if (controller->usesBuiltInAccount())
        return false;
    Application* application = Application::instance();
    // A missing application counts as no session, so it does not block the scheduler; only
    // presenting and viewing do.
    const int mode = application ? application->sessionMode() : NO_SESSION;
    return mode != PRESENTING && mode != VIEWING;
}

IPanelWidget* SchedulerPanel::widget() const
{
    return m_widget;
}

IPanelWidget* SchedulerPanel::createWidget(QWidget* parent)
{
    // Later calls return the same widget and ignore their parent argument.
    if (!m_widget)
        m_widget = new SchedulerSessionsList(this, parent);
    return m_widget;
}

bool SchedulerPanel::prepareOpen()
{
    Dlv* controller = Dlv::instance();
    if (!controller || controller->hasAccountCredentials())
        return true;
    Application* application = Application::instance();
    MainWindow* window = MainWindow::instance();
    // Other panels are closed only outside a session, or when no application exists.
    if ((!application || application->sessionMode() == NO_SESSION) && window)
        window->closeAllPanels();
    // The account panel opens the follow-up panel after a successful save.
    if (Panel* account = controller->panel(ACCOUNT_INFORMATION_PANEL)) {
        if (!account->isOpen())
            account->open();
        account->setFollowUpPanel(this);
    }
    close();
    return false;
}

bool SchedulerPanel::containsSession(const QString& key) const
{
    return m_widget && m_widget->findRowByKey(key) != -1;
}
