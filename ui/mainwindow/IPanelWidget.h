// The base of every panel's widget: the two heights the main window stacks it by (full height
// when unrolled, the title bar's height when rolled up) and the panel's help balloon. The widget
// starts hidden; the main window shows it when the panel opens. GUI thread only.
//
// A subclass sets both heights in its constructor. A widget that changes its own height later
// sets its new full height and fixed height, then reports the change through
// MainWindow::panelHeightChanged, so that the window's height follows.
#pragma once

#include <QString>
#include <QWidget>

class BalloonTooltip;

class IPanelWidget : public QWidget {
    Q_OBJECT
public:
    explicit IPanelWidget(QWidget* parent = nullptr);

    int expandedHeight() const { return m_expandedHeight; }
    int titleHeight() const { return m_titleHeight; }
    // A copy of the panel's rolled-up flag (Panel::setRolledUp keeps it).
    bool isRolledUp() const { return m_rolledUp; }
    void setRolledUp(bool rolledUp) { m_rolledUp = rolledUp; }

    // The settings key under which the help balloon remembers that it was dismissed.
    virtual QString balloonKey() const { return QString(); }
    virtual QString balloonText() const { return QString(); }
    // None when the panel has no help balloon.
    virtual BalloonTooltip* balloon() const { return m_balloon; }

    // Starts the desktop's "xdg-open" with url as its one argument, without a shell, and does not
    // wait for it; a failure to start is logged, not reported.
    static void openUrl(const QString& url);

protected:
    void setExpandedHeight(int height) { m_expandedHeight = height; }
    void setTitleHeight(int height) { m_titleHeight = height; }
    void setBalloon(BalloonTooltip* balloon) { m_balloon = balloon; }

private:
    int m_expandedHeight = 0;
    int m_titleHeight = 0;
    bool m_rolledUp = false;
    BalloonTooltip* m_balloon = nullptr;
};
