// What the start panel's pages share: the fixed 250-pixel width and the page's height, the
// title bar "Start Session" whose roll button rolls the panel and whose close button runs the
// page's close slot, the title bar handed to the panel at every show, and the texts set again
// on a language change. GUI thread only.
#pragma once

#include "ui/mainwindow/IPanelWidget.h"

class Dlv;
class PanelTitle;
class StartSessionPanel;

class StartSessionPageWidget : public IPanelWidget {
    Q_OBJECT
public:
    PanelTitle* m_frTitle;

protected:
    // The subclass connects the title's close signal to its own slot and calls retranslate at
    // the end of its constructor.
    StartSessionPageWidget(StartSessionPanel* panel, Dlv* controller, QWidget* parent, const char* name, int height);

    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The page's texts; the title's is set here.
    virtual void retranslate();

    StartSessionPanel* m_panel;
    // Null for the loading page, which needs none.
    Dlv* m_controller;
};
