// The idle client's settings panel (id 5): offered outside a session only. GUI thread only.
#pragma once

#include "ui/settings/ModeFollowingPanel.h"

class SettingsWidget;

class SettingsPanel : public ModeFollowingPanel {
    Q_OBJECT
public:
    SettingsPanel();

    PanelId panelId() const override { return SETTINGS_PANEL; }
    QString title() const override;
    QString panelName() const override { return QStringLiteral("settings"); }
    // Mode 0 only.
    bool isAllowed() const override;
    IPanelWidget* widget() const override;
    IPanelWidget* createWidget(QWidget* parent) override;
    // Outside a session, the widget's values again from the settings.
    void refresh() override;

    SettingsWidget* settingsWidget() const { return m_widget; }

private:
    SettingsWidget* m_widget = nullptr;
};
