/*
 * Creates the settings form on the first createWidget and returns the same one afterwards. Each
 * createWidget goes through refresh, which reloads the form's values only in mode 0 and once the
 * form exists.
 */
#include "ui/settings/SettingsPanel.h"

#include "controller/Dlv.h"
#include "ui/settings/SettingsWidget.h"

SettingsPanel::SettingsPanel() : ModeFollowingPanel(false)
{
    setupToolButton();
}

QString SettingsPanel::title() const
{
    return tr("Settings");
}

bool SettingsPanel::isAllowed() const
{
    // Every value it shows lives in the controller's store.
    return rememberMode() == 0 && Dlv::instance();
}

IPanelWidget* SettingsPanel::widget() const
{
    return m_widget;
}

IPanelWidget* SettingsPanel::createWidget(QWidget* parent)
{
    if (!m_widget)
        m_widget = new SettingsWidget(this, parent);
    refresh();
    return m_widget;
}

void SettingsPanel::refresh()
{
    if (rememberMode() == 0 && m_widget)
        m_widget->loadValues();
}
