// The presenter's in-session settings panel (id 17, named "settings" like the idle one): offered
// while presenting or viewing unless this client is a viewer. GUI thread only.
#pragma once

#include "ui/settings/ModeFollowingPanel.h"

class SessionSettingsWidget;

class SessionSettingsPanel : public ModeFollowingPanel {
    Q_OBJECT
public:
    SessionSettingsPanel();

    PanelId panelId() const override { return SESSION_SETTINGS_PANEL; }
    QString title() const override;
    QString panelName() const override { return QStringLiteral("settings"); }
    bool isAllowed() const override;
    IPanelWidget* widget() const override;
    IPanelWidget* createWidget(QWidget* parent) override;
    // In a session, as presenter, the widget reloads when the controller says the settings changed.
    void refresh() override;

    SessionSettingsWidget* settingsWidget() const { return m_widget; }

private:
    SessionSettingsWidget* m_widget = nullptr;
};
