// Runs a check once for every vector level the processor offers (AVX2, SSE2, none), so each
// code path of the coders is compared with the literal model. ORVANE_JPEG_VECTOR_LEVEL caps the
// level for a whole run, every test of the suite included (JPEGVector.cpp reads it).
#pragma once

#include "codec/JPEGVector.h"

#include <gtest/gtest.h>

template <class Check>
void forEachVectorLevel(Check check)
{
    const int detected = JPEGVector::level;
    for (int level = detected; level >= 0; --level) {
        JPEGVector::level = level;
        SCOPED_TRACE(testing::Message() << "vector level " << level);
        check();
    }
    JPEGVector::level = detected;
}
