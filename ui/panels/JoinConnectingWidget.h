// The join panel's widget while a join runs: the animation, "Connecting to the session..." or
// "Awaiting presenter...", and a title bar with only the close button, which cancels the join.
// 250x71. GUI thread only.
#pragma once

#include "ui/mainwindow/IPanelWidget.h"

class JoinSessionPanel;
class PanelTitle;
class QLabel;
class QMovie;

class JoinConnectingWidget : public IPanelWidget {
    Q_OBJECT
public:
    JoinConnectingWidget(JoinSessionPanel* panel, QWidget* parent);

    void setConnectingText(bool awaitingPresenter);

    PanelTitle* m_frTitle;
    QLabel* m_lblImageLoading;
    QLabel* m_lblConnectingSession;

public slots:
    // Cancels the join through the controller.
    void onBtnClose();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    JoinSessionPanel* m_panel;
    QMovie* m_movie;
};
