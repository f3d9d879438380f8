// Page 3 of the start panel, its start page: the profile part (title bar and profile combo), the
// Start Session button and the list of today's scheduled sessions, stacked with a divider between
// each. The page's height is the sum of the parts'; a change reaches the main window while the
// panel is open and not animating. Return or Enter anywhere on the page starts like the button.
// GUI thread only.
#pragma once

#include "ui/mainwindow/IPanelWidget.h"

class QLabel;
class SSProfileWidget;
class SSStartWidget;
class SSTodayWidget;
class StartSessionPanel;

class StartSessionInstantSessionsWidget : public IPanelWidget {
    Q_OBJECT
public:
    StartSessionInstantSessionsWidget(StartSessionPanel* panel, QWidget* parent);

    QString balloonKey() const override;
    QString balloonText() const override;
    // Only while the profile combo is shown.
    BalloonTooltip* balloon() const override;

    // The account changed: the today part (made if needed) empty, asked again at the next show.
    void clearTodaySessions();
    // The profiles, the button's state and the today part collapsed, laid out again.
    void refresh();
    void relayout();

    SSProfileWidget* profileWidget() const { return m_profile; }
    SSStartWidget* startWidget() const { return m_start; }
    SSTodayWidget* todayWidget() const { return m_today; }
    StartSessionPanel* panel() const { return m_panel; }

public slots:
    void onBtnClose();
    void onBtnStartSession();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    StartSessionPanel* m_panel;
    SSProfileWidget* m_profile = nullptr;
    SSStartWidget* m_start = nullptr;
    SSTodayWidget* m_today = nullptr;
    QLabel* m_divider1;
    QLabel* m_divider2;
    int m_totalHeight = 0;
};
