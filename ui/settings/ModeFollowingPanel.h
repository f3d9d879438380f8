// The common step of the three settings panels: each is offered in some session modes only,
// remembers the mode it last saw and closes itself when the mode changes; before opening it
// reloads its widget and refuses to open where it is not allowed. GUI thread only.
#pragma once

#include "ui/mainwindow/Panel.h"

class ModeFollowingPanel : public Panel {
    Q_OBJECT
public:
    // refreshOnStateChange: whether a state change reloads the widget as well as closing.
    explicit ModeFollowingPanel(bool refreshOnStateChange) : m_refreshOnStateChange(refreshOnStateChange) {}

    bool isEnabled() const override { return isAllowed(); }
    void onStateChanged() override;
    bool prepareOpen() override;

    // Remembers the mode and reloads the widget when the panel's conditions hold.
    virtual void refresh() = 0;
    int lastMode() const { return m_lastMode; }

protected:
    // Remembers the current mode and returns it.
    int rememberMode() const;

private:
    mutable int m_lastMode = 0;
    bool m_refreshOnStateChange;
};
