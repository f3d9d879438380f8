// The notification window near the bottom-right corner of the primary screen: the notification
// picture (its mask is the window's shape), the product name drawn on its title strip and the
// notice text below. The tray manager creates it hidden with tool-tip window flags and owns it.
// GUI thread only.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QTimer>

class PopupFrame : public QLabel {
    Q_OBJECT
public:
    PopupFrame(QWidget* parent, Qt::WindowFlags flags);

    // To (W - w - 1, H - h - 1) of the primary screen's available area.
    void moveToCorner();
    QLabel* messageLabel() const { return m_msgText; }
    // Test hook: the one hide timer every notice restarts.
    QTimer* hideTimer() { return &m_hideTimer; }

signals:
    void hideTimed(int ms);

public slots:
    // Shows the window and hides it ms later; a later notice restarts the time, so it stays its
    // full time whatever came before.
    void onHideTimed(int ms);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_background;
    QLabel* m_msgText;
    QTimer m_hideTimer;
};
