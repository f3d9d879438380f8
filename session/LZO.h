// LZO1X on liblzo2: the LZO1X-1 compressor and the safe decompressor, for the LZO mode of the packet
// filter. Class-wide operations; any thread may call them (the library is initialised once, on
// first use). Failures return false with out emptied; growing out may throw MemoryException.
// in and out must be different Arrays.
#pragma once

#include "base/Array.h"

class LZO {
public:
    // What uncompress grows to unless the caller sets its own bound.
    static constexpr int DEFAULT_UNCOMPRESSED_LIMIT = 64 * 1024 * 1024;

    virtual ~LZO() {}

    // false for length <= 0.
    static bool compress(const char* data, int length, ByteArray& out);
    static bool compress(const ByteArray& in, ByteArray& out);
    // false for an empty input, a corrupt or truncated stream, or one that holds more than limit bytes.
    static bool uncompress(const char* data, int length, ByteArray& out, int limit = DEFAULT_UNCOMPRESSED_LIMIT);
    static bool uncompress(const ByteArray& in, ByteArray& out, int limit = DEFAULT_UNCOMPRESSED_LIMIT);
};
