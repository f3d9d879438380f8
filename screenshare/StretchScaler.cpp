#include "screenshare/StretchScaler.h"

#include <algorithm>
#include <cmath>

namespace {

// Two channels at a time: red and blue in one word, green in another, each field with room for
// 255 times the weights' sum of 256.
inline void addTap(uint32_t pixel, uint32_t weight, uint32_t& redBlue, uint32_t& green)
{
    redBlue += (pixel & 0x00FF00FFu) * weight;
    green += ((pixel >> 8) & 0x000000FFu) * weight;
}

inline uint32_t finish(uint32_t redBlue, uint32_t green)
{
    return 0xFF000000u | (((redBlue + 0x00800080u) >> 8) & 0x00FF00FFu) | ((green + 0x80u) & 0x0000FF00u);
}

} // namespace

void StretchScaler::Axis::build(int source, int destination)
{
    first.assign((size_t)destination, 0);
    count.assign((size_t)destination, 0);
    offset.assign((size_t)destination, 0);
    weights.clear();
    const double ratio = (double)source / destination;
    std::vector<double> w;
    for (int i = 0; i < destination; ++i) {
        w.clear();
        int start;
        if (ratio >= 1.0) {
            // The source interval the destination pixel covers, each source pixel by its share.
            const double a = i * ratio, b = (i + 1) * ratio;
            start = (int)std::floor(a);
            for (int s = start; s < source && s < b; ++s)
                w.push_back(std::min<double>(s + 1, b) - std::max<double>(s, a));
        } else {
            const double centre = (i + 0.5) * ratio - 0.5;
            const int s0 = (int)std::floor(centre);
            const double f = centre - s0;
            start = std::max(0, s0);
            const int a = std::min(std::max(s0, 0), source - 1), b = std::min(std::max(s0 + 1, 0), source - 1);
            if (a == b) {
                w.push_back(1.0);
            } else {
                w.push_back(1.0 - f);
                w.push_back(f);
            }
            start = a;
        }
        // Weights out of 256, summing to 256 exactly; taps of weight 0 are left out.
        double sum = 0;
        for (double v : w)
            sum += v;
        std::vector<uint32_t> q(w.size());
        int total = 0, largest = 0;
        for (size_t k = 0; k < w.size(); ++k) {
            q[k] = (uint32_t)std::lround(w[k] / sum * 256.0);
            total += (int)q[k];
            if (q[k] > q[(size_t)largest])
                largest = (int)k;
        }
        q[(size_t)largest] = (uint32_t)((int)q[(size_t)largest] + 256 - total);
        size_t lo = 0, hi = q.size();
        while (lo < hi && q[lo] == 0)
            ++lo;
        while (hi > lo && q[hi - 1] == 0)
            --hi;
        first[(size_t)i] = start + (int)lo;
        count[(size_t)i] = (int)(hi - lo);
        offset[(size_t)i] = (int)weights.size();
        weights.insert(weights.end(), q.begin() + (long)lo, q.begin() + (long)hi);
    }
}

void StretchScaler::Axis::affected(int from, int to, int& lo, int& hi) const
{
    // first[] and first[] + count[] both rise with the destination index.
    const int n = (int)first.size();
    int a = 0, b = n;
    while (a < b) {
        const int m = (a + b) / 2;
        if (first[(size_t)m] + count[(size_t)m] <= from)
            a = m + 1;
        else
            b = m;
    }
    lo = a;
    a = lo;
    b = n;
    while (a < b) {
        const int m = (a + b) / 2;
        if (first[(size_t)m] < to)
            a = m + 1;
        else
            b = m;
    }
    hi = a;
}

void StretchScaler::setSizes(int sw, int sh, int dw, int dh)
{
    if (hasSizes(sw, sh, dw, dh))
        return;
    m_sw = sw;
    m_sh = sh;
    m_dw = dw;
    m_dh = dh;
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1) {
        m_x = Axis();
        m_y = Axis();
        return;
    }
    m_x.build(sw, dw);
    m_y.build(sh, dh);
}

QRect StretchScaler::affected(const QRect& source) const
{
    const QRect inside = source & QRect(0, 0, m_sw, m_sh);
    if (inside.isEmpty() || m_dw < 1 || m_dh < 1)
        return QRect();
    int x0, x1, y0, y1;
    m_x.affected(inside.left(), inside.right() + 1, x0, x1);
    m_y.affected(inside.top(), inside.bottom() + 1, y0, y1);
    if (x1 <= x0 || y1 <= y0)
        return QRect();
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

void StretchScaler::scale(const uint32_t* src, int srcStride, const QRect& target, uint32_t* out, int outStride)
{
    const QRect t = target & QRect(0, 0, m_dw, m_dh);
    if (t.isEmpty() || !src)
        return;
    const int width = t.width();
    // A ring of horizontally scaled source rows, as many as one destination row reads at most.
    int ring = 1;
    for (int y = t.top(); y <= t.bottom(); ++y)
        ring = std::max(ring, m_y.count[(size_t)y]);
    m_rows.resize((size_t)ring * width);
    m_rowOf.assign((size_t)ring, -1);
    for (int y = t.top(); y <= t.bottom(); ++y) {
        const int firstRow = m_y.first[(size_t)y], rows = m_y.count[(size_t)y];
        const uint32_t* wy = m_y.weights.data() + m_y.offset[(size_t)y];
        for (int k = 0; k < rows; ++k) {
            const int s = firstRow + k;
            const int slot = s % ring;
            if (m_rowOf[(size_t)slot] == s)
                continue;
            m_rowOf[(size_t)slot] = s;
            const uint32_t* line = src + (size_t)s * srcStride;
            uint32_t* h = m_rows.data() + (size_t)slot * width;
            for (int i = 0; i < width; ++i) {
                const size_t x = (size_t)(t.left() + i);
                const uint32_t* p = line + m_x.first[x];
                const uint32_t* w = m_x.weights.data() + m_x.offset[x];
                uint32_t redBlue = 0, green = 0;
                for (int c = 0, n = m_x.count[x]; c < n; ++c)
                    addTap(p[c], w[c], redBlue, green);
                h[i] = finish(redBlue, green);
            }
        }
        uint32_t* o = out + (size_t)(y - t.top()) * outStride;
        if (rows == 1) {
            const uint32_t* h = m_rows.data() + (size_t)(firstRow % ring) * width;
            std::copy(h, h + width, o);
            continue;
        }
        for (int i = 0; i < width; ++i) {
            uint32_t redBlue = 0, green = 0;
            for (int k = 0; k < rows; ++k)
                addTap(m_rows[(size_t)((firstRow + k) % ring) * width + i], wy[k], redBlue, green);
            o[i] = finish(redBlue, green);
        }
    }
}
