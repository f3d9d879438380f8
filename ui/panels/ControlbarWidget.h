// The control bar's widget: a 250x44 strip with its background picture and the action toolbar,
// into which the main window puts the tool buttons of the allowed panels. It has no title bar
// and stands above the panels as the main window's first top notification widget. GUI thread only.
#pragma once

#include "ui/mainwindow/IPanelWidget.h"

class QHBoxLayout;
class QLabel;
class QToolBar;

class ControlbarWidget : public IPanelWidget {
    Q_OBJECT
public:
    explicit ControlbarWidget(QWidget* parent);

    QToolBar* toolbar() const { return m_toolbar; }

private:
    QLabel* m_lblBackground;
    QHBoxLayout* m_layout;
    QToolBar* m_toolbar;
};
