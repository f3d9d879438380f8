// zlib-format compression (RFC 1950/1951, header and Adler-32) of byte Arrays, on the system zlib.
//
// Stateless: any thread may call at any time. Failures return false and leave out empty (a
// compression of no bytes leaves out untouched); only a failed allocation of out throws
// (MemoryException). in and out must be different Arrays.
#pragma once

#include "Array.h"

class Zip {
public:
    static constexpr int COMPRESSION_FAST = 1;
    static constexpr int COMPRESSION_MAX = 9;
    static constexpr int COMPRESSION_DEFAULT = -1;
    // Most bytes an uncompress produces unless the caller sets its own limit: compressed data
    // from a peer can expand a thousandfold, so growth stops here with a failure.
    static constexpr int DEFAULT_UNCOMPRESSED_LIMIT = 256 * 1024 * 1024;

    virtual ~Zip() {}

    // level: -1 or 0 to 9, passed to zlib. false for length <= 0 or a zlib error.
    static bool compress(const char* data, int length, ByteArray& out, int level);
    static bool compress(const ByteArray& in, ByteArray& out, int level);

    // false for a stream that is corrupt or truncated, or whose content would exceed limit bytes.
    static bool uncompress(const char* data, int length, ByteArray& out,
                           int limit = DEFAULT_UNCOMPRESSED_LIMIT);
    static bool uncompress(const ByteArray& in, ByteArray& out, int limit = DEFAULT_UNCOMPRESSED_LIMIT);

    // The whole file uncompressed; false for a null or empty path, a file that cannot be read
    // or is empty, or a failed uncompress.
    static bool uncompressFile(const char* path, ByteArray& out, int limit = DEFAULT_UNCOMPRESSED_LIMIT);
    // in compressed as the whole file; false for a null or empty path, a failed compression
    // (also of no bytes) or a file that cannot be written.
    static bool compressToFile(const ByteArray& in, const char* path, int level);
};

struct z_stream_s;

// Zip::compress with zlib's stream kept from call to call: the same bytes, without allocating
// and clearing a quarter megabyte of deflate state each time (what a small packet mostly cost).
// Used by one thread at a time; holds that state until destroyed. Failures as Zip::compress, a
// stream that cannot be set up (no memory) included.
class ZipCompressor {
public:
    ZipCompressor();
    ~ZipCompressor();
    bool compress(const char* data, int length, ByteArray& out, int level);

private:
    ZipCompressor(const ZipCompressor&) = delete;
    ZipCompressor& operator=(const ZipCompressor&) = delete;
    void close();

    z_stream_s* m_stream;
    int m_level;
};
