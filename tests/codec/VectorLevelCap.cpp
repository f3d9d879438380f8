// ORVANE_JPEG_VECTOR_LEVEL=n caps the coders' vector level (2 AVX2, 1 SSE2, 0 none) for the whole
// run, so that every test of the suite, not only those that walk the levels, takes that path.
#include "codec/JPEGVector.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class VectorLevelCap : public testing::Environment {
public:
    // After static initialisation, where the level is detected.
    void SetUp() override
    {
        const char* text = std::getenv("ORVANE_JPEG_VECTOR_LEVEL");
        if (!text || !*text)
            return;
        int cap = std::atoi(text);
        if (cap >= 0 && cap < JPEGVector::level)
            JPEGVector::level = cap;
    }
};

const testing::Environment* const registered = testing::AddGlobalTestEnvironment(new VectorLevelCap);

} // namespace
