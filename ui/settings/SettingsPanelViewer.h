// The viewer's in-session settings panel (id 16, named "settings"): offered while this client
// views a session. GUI thread only.
#pragma once

#include "ui/settings/ModeFollowingPanel.h"

class SessionSettingsViewerWidget;

class SettingsPanelViewer : public ModeFollowingPanel {
    Q_OBJECT
public:
    SettingsPanelViewer();

    PanelId panelId() const override { return SETTINGS_PANEL_VIEWER; }
    QString title() const override;
    QString panelName() const override { return QStringLiteral("settings"); }
    bool isAllowed() const override;
    IPanelWidget* widget() const override;
    IPanelWidget* createWidget(QWidget* parent) override;
    // The widget's values again, at every opening and state change.
    void refresh() override;

    SessionSettingsViewerWidget* settingsWidget() const { return m_widget; }

private:
    SessionSettingsViewerWidget* m_widget = nullptr;
};
