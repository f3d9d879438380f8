// The drawing toolbar's colour popup: six rows of six 13x13 cells, one every 16 pixels from
// (1, 1). A left press on a cell hands its colour to the toolbar (the top-left cell stands for
// transparency, which erases); any press hides the window. GUI thread only.
#pragma once

#include <QFrame>
#include <QRgb>

class HighlightToolbar;

class ColorWindow : public QFrame {
public:
    static constexpr int CELL = 13;
    static constexpr int PITCH = 16;

    // Without parent; the toolbar owns and deletes it.
    explicit ColorWindow(HighlightToolbar* toolbar);

    // The table colour of a cell; the top-left one is only how the transparent cell is painted.
    QRgb cellColor(int row, int column) const { return m_colors[row * 6 + column]; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRgb m_colors[36];
    HighlightToolbar* m_toolbar;
};
