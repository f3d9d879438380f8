// The drawing toolbar's pen-width popup: five rows of 31 pixels, widths 1, 6, 11, 16 and 21 top
// to bottom. A press of any button inside hands the row's width to the toolbar; every press hides
// the window. GUI thread only.
#pragma once

#include <QFrame>

class HighlightToolbar;

class PenWidthWindow : public QFrame {
public:
    static constexpr int ROW = 31;

    // Without parent; the toolbar owns and deletes it.
    explicit PenWidthWindow(HighlightToolbar* toolbar);

    // The width a press at y chooses.
    static int widthAt(int y) { return y / ROW * 5 + 1; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    HighlightToolbar* m_toolbar;
};
