// Coordinate arithmetic for objects read from the wire: any int may arrive, so sums, spans and
// scaled values are worked out wider and clamped to the int range instead of overflowing.
#pragma once

#include <climits>
#include <cmath>

inline int clampToInt(long long v)
{
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : (int)v;
}

// Truncates toward zero; NaN becomes 0.
inline int clampToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v <= (double)INT_MIN)
        return INT_MIN;
    if (v >= (double)INT_MAX)
        return INT_MAX;
    return (int)v;
}

inline int addClamped(int a, long long b)
{
    return clampToInt((long long)a + b);
}

#include <QPoint>

// (p - origin) x factor + round, truncated toward zero.
inline QPoint scaledPoint(const QPoint& p, double sx, double sy, int ox, int oy, double round)
{
    return QPoint(clampToInt(((double)p.x() - ox) * sx + round), clampToInt(((double)p.y() - oy) * sy + round));
}

inline QPoint movedPoint(const QPoint& p, const QPoint& offset)
{
    return QPoint(addClamped(p.x(), offset.x()), addClamped(p.y(), offset.y()));
}

// v x 100 / percent; a percent of 0 or less leaves v, as 100 does.
inline int unzoomCoordinate(int v, int percent)
{
    if (percent <= 0 || percent == 100)
        return v;
    return clampToInt((long long)v * 100 / percent);
}

inline QPoint unzoomedPoint(const QPoint& p, int percent)
{
    return QPoint(unzoomCoordinate(p.x(), percent), unzoomCoordinate(p.y(), percent));
}

#include <QRect>

// The rectangle from (left, top) to (right, bottom), grown by m on every side.
inline QRect grownRect(int left, int top, int right, int bottom, int m)
{
    return QRect(QPoint(addClamped(left, -(long long)m), addClamped(top, -(long long)m)),
                 QPoint(addClamped(right, m), addClamped(bottom, m)));
}
