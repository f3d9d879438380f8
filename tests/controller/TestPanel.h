// A panel with a title bar and a tool button for the controller's tests: it opens into the main
// window as a real one does and counts how often it was closed.
#pragma once

#include "ui/mainwindow/IPanelWidget.h"
#include "ui/mainwindow/Panel.h"
#include "ui/mainwindow/PanelTitle.h"

class TestPanelWidget : public IPanelWidget {
public:
    TestPanelWidget(Panel* panel, QWidget* parent) : IPanelWidget(parent), m_title(new PanelTitle(this))
    {
        setFixedSize(250, 120);
        m_title->setGeometry(0, 0, 250, 24);
        panel->setTitleBar(m_title);
        setExpandedHeight(120);
        setTitleHeight(24);
    }

private:
    PanelTitle* m_title;
};

class TestPanel : public Panel {
public:
    TestPanel() { setupToolButton(); }
    PanelId panelId() const override { return CHAT_PANEL; }
    QString title() const override { return "Chat"; }
    QString panelName() const override { return "chat"; }
    bool isAllowed() const override { return true; }
    bool isEnabled() const override { return true; }
    IPanelWidget* widget() const override { return m_widget; }
    IPanelWidget* createWidget(QWidget* parent) override
    {
        if (!m_widget)
            m_widget = new TestPanelWidget(this, parent);
        return m_widget;
    }
    void close() override
    {
        ++closed;
        Panel::close();
    }

    int closed = 0;

private:
    TestPanelWidget* m_widget = nullptr;
};
