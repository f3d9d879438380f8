// The profile manager's panel (panel 4): the tool button that opens the list
// and editor of the account's session profiles (ProfileManagerWidget, created
// at the first opening and kept). Offered only outside a session, to an account
// of its own that the service grants the profile manager. GUI thread only.
#pragma once

#include "ui/mainwindow/Panel.h"

class ProfileManagerWidget;

class ProfileManagerPanel : public Panel {
    Q_OBJECT
public:
    ProfileManagerPanel();

    PanelId panelId() const override { return PROFILE_MANAGER_PANEL; }
    QString title() const override;
    QString panelName() const override { return QStringLiteral("profile_manager"); }
    // No session, not the built-in account, and the "profile_manager" feature.
    bool isAllowed() const override;
    bool isEnabled() const override { return isAllowed(); }
    IPanelWidget* widget() const override;
    IPanelWidget* createWidget(QWidget* parent) override;
    void onSettingsChanged() override;
    // With saved credentials: the widget in list mode, refilled; true. Without:
    // the account panel opens instead, told to open this one after a successful
    // save; false.
    bool prepareOpen() override;

    ProfileManagerWidget* profileManagerWidget() const { return m_widget; }

private:
    ProfileManagerWidget* m_widget = nullptr;
};
