// The viewer's smooth scaling of the presenter's picture into its stretched view: an area average
// when shrinking, bilinear when enlarging, each axis on its own.
//
// Every destination pixel is computed from a fixed set of source pixels around it (its taps), the
// same whether the whole picture or one rectangle of it is scaled, so rescaling only what a
// rectangle of the source touches gives exactly what a whole rescale would. Where a destination
// pixel reads at most four source pixels in a row, the rows are scaled four channels of a pixel at
// a time in 16-bit lanes (SSE2), with the same sums and rounding as one at a time. Not thread-safe; the
// viewer window uses it on the GUI thread. Pixels are 32-bit words (0x00RRGGBB); the top byte of
// the result is 0xFF.
#pragma once

#include <QRect>

#include <cstdint>
#include <vector>

class StretchScaler {
public:
    // Builds the taps for a source of sw x sh and a destination of dw x dh; nothing for sizes below 1.
    void setSizes(int sw, int sh, int dw, int dh);
    bool hasSizes(int sw, int sh, int dw, int dh) const
    {
        return sw == m_sw && sh == m_sh && dw == m_dw && dh == m_dh;
    }

    // The destination rectangle whose pixels read any pixel of the source rectangle (the filter's
    // margin around it); empty when it touches none.
    QRect affected(const QRect& source) const;
    // Writes the destination rectangle target (within the destination) to out, whose rows are
    // outStride words apart and whose first word is target's top-left pixel.
    void scale(const uint32_t* src, int srcStride, const QRect& target, uint32_t* out, int outStride);

    // Test hook: false scales every row a tap at a time, the sums the lanes must match.
    bool wideRows = true;

private:
    // Taps of one axis: destination index i reads count[i] source indices from first[i] on, with
    // weights (out of 256) from weights[offset[i]] on.
    struct Axis {
        std::vector<int> first, count, offset;
        std::vector<uint32_t> weights;
        // The same taps as four consecutive source pixels from base[i] on (kept inside the
        // source), their weights each repeated for the four channels: 16 lanes per index. Empty
        // when a destination pixel reads more than four or the source is narrower than four.
        std::vector<int> base;
        std::vector<uint16_t> lanes;
        void build(int source, int destination);
        void buildLanes(int source);
        // The destination indices that read any of [from, to).
        void affected(int from, int to, int& lo, int& hi) const;
    };

    int m_sw = 0, m_sh = 0, m_dw = 0, m_dh = 0;
    Axis m_x, m_y;
    // Rows of the horizontal pass, one per source row that the current rows read.
    std::vector<uint32_t> m_rows;
    std::vector<int> m_rowOf;
    std::vector<const uint32_t*> m_blend;
};
