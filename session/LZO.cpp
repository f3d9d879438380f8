/*
 * Wraps the library's one-shot calls so that out is sized before each call and cut to the bytes
 * really written after it. The compressor can reserve its worst case at once, while uncompress has
 * to guess the size and retry.
 */
#include "LZO.h"

#include <lzo/lzo1x.h>

#include <memory>

namespace {

bool initialised()
{
    // The static runs lzo_init once even when threads race here; a failure is remembered, and
    // later calls then return false.
    static const bool ok = lzo_init() == LZO_E_OK;
    return ok;
}

} // namespace

bool LZO::compress(const char* data, int length, ByteArray& out)
{
    if (!data || length <= 0 || !initialised()) {
        out.setSize(0);
        return false;
    }
    // The dictionary needs no clearing: the compressor sets what it reads.
    std::unique_ptr<unsigned char[]> work(new unsigned char[LZO1X_1_MEM_COMPRESS]);
    // Incompressible input grows, and this is the worst case for LZO1X: 20000 bytes reserve 20000
    // + 1250 + 67 = 21317.
    out.setSize(length + length / 16 + 67);
    lzo_uint written = 0;
    int result = lzo1x_1_compress(reinterpret_cast<const unsigned char*>(data), (lzo_uint)length,
                                  reinterpret_cast<unsigned char*>(out.data()), &written, work.get());
    if (result != LZO_E_OK) {
        out.setSize(0);
        return false;
    }
    out.setSize((int)written);
    return true;
}

bool LZO::compress(const ByteArray& in, ByteArray& out)
{
    return compress(in.data(), in.size(), out);
}

bool LZO::uncompress(const char* data, int length, ByteArray& out, int limit)
{
    if (!data || length <= 0 || limit <= 0 || !initialised()) {
        out.setSize(0);
        return false;
    }
    long long size = 4LL * length;
    if (size < out.capacity())
        size = out.capacity();
    if (size > limit)
        size = limit;
    for (;;) {
        out.setSize((int)size);
        // Goes in as the room available and comes back as the bytes written, so it is set anew for
        // each attempt.
        lzo_uint produced = (lzo_uint)size;
        int result = lzo1x_decompress_safe(reinterpret_cast<const unsigned char*>(data), (lzo_uint)length,
                                           reinterpret_cast<unsigned char*>(out.data()), &produced, nullptr);
        if (result == LZO_E_OK) {
            out.setSize((int)produced);
            return true;
        }
        // A corrupt stream must fail at the bound rather than grow without end.
        if (result != LZO_E_OUTPUT_OVERRUN || size >= limit) {
            out.setSize(0);
            return false;
        }
        // Each retry decodes from the start. With 1000 bytes in, a small out and a limit of 10000,
        // the sizes tried are 4000, 8000 and 10000.
        size = 2 * size < limit ? 2 * size : limit;
    }
}

bool LZO::uncompress(const ByteArray& in, ByteArray& out, int limit)
{
    return uncompress(in.data(), in.size(), out, limit);
}
