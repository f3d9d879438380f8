// The control bar: the strip at the top of the main window that holds the action toolbar. Always
// allowed and enabled, without a tool button of its own; it opens and closes as the main window's
// top notification widget, and its open flag never changes. GUI thread only.
#pragma once

#include "ui/mainwindow/Panel.h"

class ControlbarWidget;

class ControlbarPanel : public Panel {
    Q_OBJECT
public:
    ControlbarPanel();

    PanelId panelId() const override { return CONTROLBAR_PANEL; }
    QString title() const override;
    QString panelName() const override { return QStringLiteral("controlbar"); }
    bool isAllowed() const override { return true; }
    bool isEnabled() const override { return true; }
    bool hasToolButton() const override { return false; }
    IPanelWidget* widget() const override;
    IPanelWidget* createWidget(QWidget* parent) override;
    void open() override;
    void close() override;

private:
    ControlbarWidget* m_widget = nullptr;
};
