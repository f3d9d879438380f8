/*
 * Creates the settings widget on first demand and passes refreshes on to it while the remembered
 * mode is 1 or 2.
 */
#include "ui/settings/SessionSettingsPanel.h"

#include "controller/Dlv.h"
#include "ui/settings/SessionSettingsWidget.h"

SessionSettingsPanel::SessionSettingsPanel() : ModeFollowingPanel(true)
{
    setupToolButton();
}

QString SessionSettingsPanel::title() const
{
    return tr("Settings");
}

bool SessionSettingsPanel::isAllowed() const
{
    const int mode = rememberMode();
    Dlv* controller = Dlv::instance();
    return (mode == 1 || mode == 2) && controller && !controller->isViewerRole();
}

IPanelWidget* SessionSettingsPanel::widget() const
{
    return m_widget;
}

IPanelWidget* SessionSettingsPanel::createWidget(QWidget* parent)
{
    // Later calls return the same widget and ignore their parent argument.
    if (!m_widget)
        m_widget = new SessionSettingsWidget(this, parent);
    refresh();
    return m_widget;
}

void SessionSettingsPanel::refresh()
{
    const int mode = rememberMode();
    Dlv* controller = Dlv::instance();
    // Stricter than isAllowed(): it asks for the presenter role, not merely for a client that is
    // no viewer.
    if ((mode == 1 || mode == 2) && controller && controller->isPresenterRole() && m_widget)
        m_widget->refresh();
}
