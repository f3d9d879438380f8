// The account information panel (panel 2): the web-service account of the client. Allowed only
// while no session runs. Its widget is created by the controller at start-up and lives as long
// as the program. GUI thread.
#pragma once

#include "ui/mainwindow/Panel.h"

class AccountInformationWidget;

class AccountInformationPanel : public Panel {
    Q_OBJECT
public:
    AccountInformationPanel();

    PanelId panelId() const override { return ACCOUNT_INFORMATION_PANEL; }
    QString title() const override;
    QString panelName() const override { return QStringLiteral("account_information"); }
    bool isAllowed() const override;
    bool isEnabled() const override { return isAllowed(); }
    IPanelWidget* widget() const override;
    IPanelWidget* createWidget(QWidget* parent) override;
    // Handed to the widget; nothing before it exists.
    void setFollowUpPanel(Panel* panel) override;
    // The widget shows "Incorrect username or password." at its next showing.
    void setLoginRequested(bool requested);

private:
    AccountInformationWidget* m_widget = nullptr;
};
