// The remote keyboard: three key combinations a viewer's own desktop would catch, sent to the
// presenter's computer while this viewer controls it and the presenter allows remote keys.
// GUI thread only.
#pragma once

#include "ui/mainwindow/Panel.h"

class RemoteKeyboardWidget;

class RemoteKeyboardPanel : public Panel {
    Q_OBJECT
public:
    RemoteKeyboardPanel();

    PanelId panelId() const override { return REMOTE_KEYBOARD_PANEL; }
    QString title() const override;
    QString panelName() const override { return QStringLiteral("remote_keyboard"); }
    // In a session, as a viewer holding remote control, with the presenter's RemoteKeys on.
    bool isAllowed() const override;
    bool isEnabled() const override { return isAllowed(); }
    IPanelWidget* widget() const override;
    IPanelWidget* createWidget(QWidget* parent) override;
    RemoteKeyboardWidget* keyboardWidget() const { return m_widget; }

private:
    RemoteKeyboardWidget* m_widget = nullptr;
};
