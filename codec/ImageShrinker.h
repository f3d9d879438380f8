// Nearest-neighbour scalers that keep their index tables between calls and rebuild them only
// when one of the four sizes changes. ImageShrinker uses the shrinking rule (destination no
// larger in each direction), ImageEnlarger the enlarging rule. Not for several threads: a call
// may rebuild the tables. Table growth may throw MemoryException.
#pragma once

#include "base/Array.h"

class VideoFrame;

// The cached tables both scalers keep; not used on its own.
struct NearestTables {
    void scale(bool enlarging, const int* src, int srcWidth, int srcHeight, int* dst, int dstWidth,
               int dstHeight);

    Array<int> columns;
    Array<int> rows;
    int srcWidth = -1;
    int srcHeight = -1;
    int dstWidth = -1;
    int dstHeight = -1;
    int builds = 0;
};

class ImageShrinker {
public:
    virtual ~ImageShrinker() {}
    void scale(const VideoFrame& src, VideoFrame& dst);
    void scale(const int* src, int srcWidth, int srcHeight, int* dst, int dstWidth, int dstHeight)
    {
        m_tables.scale(false, src, srcWidth, srcHeight, dst, dstWidth, dstHeight);
    }
    // How often the tables were built: repeated sizes must cost no table work.
    int tableBuilds() const { return m_tables.builds; }

private:
    NearestTables m_tables;
};

class ImageEnlarger {
public:
    virtual ~ImageEnlarger() {}
    void scale(const VideoFrame& src, VideoFrame& dst);
    void scale(const int* src, int srcWidth, int srcHeight, int* dst, int dstWidth, int dstHeight)
    {
        m_tables.scale(true, src, srcWidth, srcHeight, dst, dstWidth, dstHeight);
    }
    int tableBuilds() const { return m_tables.builds; }

private:
    NearestTables m_tables;
};
