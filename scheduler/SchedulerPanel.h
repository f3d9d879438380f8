// The scheduler's panel: the tool button that opens the list of the account's scheduled sessions
// (SchedulerSessionsList, created at the first opening and kept). Offered only to an account of
// its own that the service grants the scheduler, and only outside a session. GUI thread only.
#pragma once

#include "ui/mainwindow/Panel.h"

class SchedulerSessionsList;

class SchedulerPanel : public Panel {
    Q_OBJECT
public:
    SchedulerPanel();
    // The widget goes first, while the panel it refers to still stands.
    ~SchedulerPanel() override;

    PanelId panelId() const override { return SCHEDULER_PANEL; }
    QString title() const override;
    QString panelName() const override { return QStringLiteral("scheduler"); }
    // The "scheduler" feature, not the built-in account, no session.
    bool isAllowed() const override;
    bool isEnabled() const override { return isAllowed(); }
    bool hasToolButton() const override { return isAllowed(); }
    IPanelWidget* widget() const override;
    IPanelWidget* createWidget(QWidget* parent) override;
    // Without saved credentials the account panel opens instead, told to open this one after a
    // successful save; false then.
    bool prepareOpen() override;

    // Whether a listed reservation has that key; false before the list was created.
    bool containsSession(const QString& key) const;
    SchedulerSessionsList* sessionsList() const { return m_widget; }

private:
    SchedulerSessionsList* m_widget = nullptr;
};
