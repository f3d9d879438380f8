#include "Zip.h"

#include "FileSystem.h"

#include <zlib.h>

#include <climits>
#include <new>

namespace {

// Room for zlib's header and trailer when the first guess would be tiny.
const long long kSmallestOutput = 64;

struct InflateStream {
    z_stream stream;
    bool open;

    InflateStream() : stream(), open(inflateInit(&stream) == Z_OK) {}
    ~InflateStream()
    {
        if (open)
            inflateEnd(&stream);
    }
};

// Sizes out for the compressed form of length bytes; false (out empty) when that is beyond an Array.
bool sizeForCompressed(int length, ByteArray& out)
{
    uLong bound = compressBound((uLong)length) + 100;
    if (bound > (uLong)INT_MAX) {
        out.setSize(0);
        return false;
    }
    out.setSize((int)bound);
    return true;
}

} // namespace

bool Zip::compress(const char* data, int length, ByteArray& out, int level)
{
    if (!data || length <= 0 || !sizeForCompressed(length, out))
        return false;
    uLongf written = (uLongf)out.size();
    int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &written, reinterpret_cast<const Bytef*>(data),
                       (uLong)length, level);
    if (rc != Z_OK) {
        out.setSize(0);
        return false;
    }
    out.setSize((int)written);
    return true;
}

bool Zip::compress(const ByteArray& in, ByteArray& out, int level)
{
    return compress(in.data(), in.size(), out, level);
}

bool Zip::uncompress(const char* data, int length, ByteArray& out, int limit)
{
    if (!data || length <= 0 || limit <= 0) {
        out.removeAll();
        return false;
    }
    long long size = 4LL * length;
    if (size < out.capacity())
        size = out.capacity();
    if (size < kSmallestOutput)
        size = kSmallestOutput;
    if (size > limit)
        size = limit;

    InflateStream z;
    if (!z.open) {
        out.removeAll();
        return false;
    }
    out.setSize((int)size);
    z_stream& s = z.stream;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    s.avail_in = (uInt)length;
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = (uInt)size;

    // Inflating on into a doubled buffer gives the bytes of zlib's one-call uncompress without
    // starting again from the first byte after every doubling.
    bool complete = false;
    for (;;) {
        int rc = inflate(&s, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            complete = true;
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            break;
        if (s.avail_out > 0) {
            if (rc == Z_BUF_ERROR)
                break; // the input ended inside the stream
            continue;
        }
        if (size >= limit) {
            // Full at the limit: the stream is acceptable only if it ends without another byte.
            unsigned char probe;
            s.next_out = &probe;
            s.avail_out = 1;
            complete = inflate(&s, Z_NO_FLUSH) == Z_STREAM_END && s.avail_out == 1;
            break;
        }
        size = 2 * size < limit ? 2 * size : limit;
        out.setSize((int)size);
        s.next_out = reinterpret_cast<Bytef*>(out.data()) + s.total_out;
        s.avail_out = (uInt)(size - (long long)s.total_out);
    }
    if (!complete) {
        // Also frees what a hostile stream made us allocate.
        out.removeAll();
        return false;
    }
    out.setSize((int)s.total_out);
    return true;
}

bool Zip::uncompress(const ByteArray& in, ByteArray& out, int limit)
{
    return uncompress(in.data(), in.size(), out, limit);
}

bool Zip::uncompressFile(const char* path, ByteArray& out, int limit)
{
    ByteArray packed;
    if (!path || !*path || !readFile(path, packed)) {
        out.removeAll();
        return false;
    }
    return uncompress(packed, out, limit);
}

bool Zip::compressToFile(const ByteArray& in, const char* path, int level)
{
    if (!path || !*path)
        return false;
    ByteArray packed;
    return compress(in, packed, level) && writeFile(path, packed.data(), packed.size());
}

ZipCompressor::ZipCompressor() : m_stream(nullptr), m_level(0) {}

ZipCompressor::~ZipCompressor()
{
    close();
}

void ZipCompressor::close()
{
    if (!m_stream)
        return;
    deflateEnd(m_stream);
    delete m_stream;
    m_stream = nullptr;
}

bool ZipCompressor::compress(const char* data, int length, ByteArray& out, int level)
{
    if (!data || length <= 0 || !sizeForCompressed(length, out))
        return false;
    // compress2 is deflateInit, one deflate to the end and deflateEnd; a reset stream of the same
    // level starts from the very state deflateInit leaves.
    if (m_stream && m_level != level)
        close();
    if (m_stream) {
        deflateReset(m_stream);
    } else {
        m_stream = new (std::nothrow) z_stream();
        if (!m_stream || deflateInit(m_stream, level) != Z_OK) {
            delete m_stream;
            m_stream = nullptr;
            out.setSize(0);
            return false;
        }
        m_level = level;
    }
    m_stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    m_stream->avail_in = (uInt)length;
    m_stream->next_out = reinterpret_cast<Bytef*>(out.data());
    m_stream->avail_out = (uInt)out.size();
    if (deflate(m_stream, Z_FINISH) != Z_STREAM_END) {
        close();
        out.setSize(0);
        return false;
    }
    out.setSize((int)m_stream->total_out);
    return true;
}
