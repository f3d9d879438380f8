// The one-dimensional AAN transforms of the JPEG coders, written once for any lane type (float,
// four-lane or eight-lane vectors) so that every vector width does the same operations in the
// same order. Each works on eight values d[0..7], in place.
#pragma once

#include "JPEGVector.h"

namespace JPEGTransforms {

// Runs a one-dimensional transform down each of the eight columns of a block held as rows of two
// four-lane vectors: the vectors are the transform's eight inputs, the lanes its columns.
template <class Transform>
__attribute__((always_inline)) inline void eachColumn(JPEGVector::F4 rows[8][2], Transform transform)
{
    for (int half = 0; half < 2; ++half) {
        JPEGVector::F4 d[8];
        for (int i = 0; i < 8; ++i)
            d[i] = rows[i][half];
        transform(d);
        for (int i = 0; i < 8; ++i)
            rows[i][half] = d[i];
    }
}

// The one-dimensional AAN forward DCT on eight lanes at once, in the fixed order of terms.
template <class V>
__attribute__((always_inline)) inline void forwardDct(V* d)
{
    V t0 = d[0] + d[7], t7 = d[0] - d[7];
    V t1 = d[1] + d[6], t6 = d[1] - d[6];
    V t2 = d[2] + d[5], t5 = d[2] - d[5];
    V t3 = d[3] + d[4], t4 = d[3] - d[4];

    V t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    d[0] = t10 + t11;
    d[4] = t10 - t11;
    V z1 = (t12 + t13) * 0.707106781f;
    d[2] = t13 + z1;
    d[6] = t13 - z1;

    t10 = t4 + t5;
    t11 = t5 + t6;
    t12 = t6 + t7;
    V z5 = (t10 - t12) * 0.382683433f;
    V z2 = 0.541196100f * t10 + z5;
    V z4 = 1.306562965f * t12 + z5;
    V z3 = t11 * 0.707106781f;
    V z11 = t7 + z3, z13 = t7 - z3;
    d[5] = z13 + z2;
    d[3] = z13 - z2;
    d[1] = z11 + z4;
    d[7] = z11 - z4;
}

// The one-dimensional AAN inverse DCT on eight lanes at once, in the fixed order of terms.
template <class V>
__attribute__((always_inline)) inline void inverseDct(V* d)
{
    V t0 = d[0], t1 = d[2], t2 = d[4], t3 = d[6];
    V t10 = t0 + t2, t11 = t0 - t2, t13 = t1 + t3;
    V t12 = (t1 - t3) * 1.414213562f - t13;
    t0 = t10 + t13;
    t3 = t10 - t13;
    t1 = t11 + t12;
    t2 = t11 - t12;

    V t4 = d[1], t5 = d[3], t6 = d[5], t7 = d[7];
    V z13 = t6 + t5, z10 = t6 - t5, z11 = t4 + t7, z12 = t4 - t7;
    t7 = z11 + z13;
    t11 = (z11 - z13) * 1.414213562f;
    V z5 = (z10 + z12) * 1.847759065f;
    t10 = z12 * 1.082392200f - z5;
    t12 = z10 * -2.613125930f + z5;
    t6 = t12 - t7;
    t5 = t11 - t6;
    t4 = t10 + t5;

    d[0] = t0 + t7;
    d[7] = t0 - t7;
    d[1] = t1 + t6;
    d[6] = t1 - t6;
    d[2] = t2 + t5;
    d[5] = t2 - t5;
    d[4] = t3 + t4;
    d[3] = t3 - t4;
}

} // namespace JPEGTransforms
