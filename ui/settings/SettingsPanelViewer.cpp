/*
 * Creates the viewer's settings form once and reloads it through refresh at each createWidget. The
 * panel is allowed only when the mode is not 0 and a controller exists that reports the viewer
 * role; refresh itself does not test the mode.
 */
#include "ui/settings/SettingsPanelViewer.h"

#include "controller/Dlv.h"
#include "ui/settings/SessionSettingsViewerWidget.h"

SettingsPanelViewer::SettingsPanelViewer() : ModeFollowingPanel(true)
{
    setupToolButton();
}

QString SettingsPanelViewer::title() const
{
    return tr("Settings");
}

bool SettingsPanelViewer::isAllowed() const
{
    const int mode = rememberMode();
    Dlv* controller = Dlv::instance();
    return mode != 0 && controller && controller->isViewerRole();
}

IPanelWidget* SettingsPanelViewer::widget() const
{
    return m_widget;
}

IPanelWidget* SettingsPanelViewer::createWidget(QWidget* parent)
{
    if (!m_widget)
        m_widget = new SessionSettingsViewerWidget(this, parent);
    refresh();
    return m_widget;
}

void SettingsPanelViewer::refresh()
{
    rememberMode();
    if (m_widget)
        m_widget->loadSettings();
}
