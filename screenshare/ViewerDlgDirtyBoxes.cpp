// ViewerDlg::DirtyBoxes: the 16-pixel boxes of the frame decoded since its last conversion, kept
// as a grid and handed out as few rectangles. It has no lock of its own: the picture hand-over
// (ViewerDlgPicture.cpp), its only user, calls it under the picture lock.

#include "screenshare/ViewerDlg.h"

#include <QRect>

#include <algorithm>
#include <vector>

void ViewerDlg::DirtyBoxes::reset(int width, int height)
{
    m_columns = (std::max(width, 0) + BOX - 1) / BOX;
    m_rows = (std::max(height, 0) + BOX - 1) / BOX;
    m_width = width;
    m_height = height;
    m_cells.assign((size_t)m_columns * m_rows, 0);
    m_count = 0;
    m_all = true;
}

void ViewerDlg::DirtyBoxes::mark(int x, int y, int width, int height)
{
    if (m_all || width <= 0 || height <= 0)
        return;
    const int c0 = std::max(x, 0) / BOX, r0 = std::max(y, 0) / BOX;
    const int c1 = std::min(x + width, m_width) - 1, r1 = std::min(y + height, m_height) - 1;
    if (c1 < 0 || r1 < 0)
        return;
    for (int r = r0; r <= r1 / BOX; ++r)
        for (int c = c0; c <= c1 / BOX; ++c) {
            uint8_t& cell = m_cells[(size_t)r * m_columns + c];
            m_count += cell == 0;
            cell = 1;
        }
    // Most of the picture: one conversion of the whole costs less than many of its parts.
    if (m_count * 2 > (int)m_cells.size())
        m_all = true;
}

void ViewerDlg::DirtyBoxes::rectangles(std::vector<QRect>& out) const
{
    out.clear();
    if (m_count == 0)
        return;
    // Runs of marked boxes per row of boxes, a run joined with the one above it of the same span.
    std::vector<size_t> open;
    for (int r = 0; r < m_rows; ++r) {
        std::vector<size_t> next;
        for (int c = 0; c < m_columns;) {
            if (!m_cells[(size_t)r * m_columns + c]) {
                ++c;
                continue;
            }
            int end = c;
            while (end < m_columns && m_cells[(size_t)r * m_columns + end])
                ++end;
            const QRect run(c * BOX, r * BOX, (end - c) * BOX, BOX);
            bool joined = false;
            for (size_t k : open)
                if (out[k].left() == run.left() && out[k].right() == run.right() && out[k].bottom() + 1 == run.top()) {
                    out[k].setBottom(run.bottom());
                    next.push_back(k);
                    joined = true;
                    break;
                }
            if (!joined) {
                next.push_back(out.size());
                out.push_back(run);
            }
            c = end;
        }
        open.swap(next);
    }
    const QRect picture(0, 0, m_width, m_height);
    for (QRect& r : out)
        r &= picture;
}

void ViewerDlg::DirtyBoxes::clear()
{
    std::fill(m_cells.begin(), m_cells.end(), 0);
    m_count = 0;
    m_all = false;
}
