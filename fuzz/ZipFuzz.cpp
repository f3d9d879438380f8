// Compressed packets and recordings from peers, uncompressed as the packet filter does. Checked
// against zlib's own one-call uncompress with room to spare, under a small limit, and the bytes
// themselves through a round trip.
#include "FuzzCheck.h"

#include "base/Zip.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

bool sameBytes(const ByteArray& a, const char* data, size_t size)
{
    return (size_t)a.size() == size && (size == 0 || std::memcmp(a.data(), data, size) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = (const char*)data;
    int count = (int)size;

    ByteArray out;
    bool ok = Zip::uncompress(bytes, count, out);

    // No deflate stream expands more than 1032 times; zlib's call with that room is the model.
    if (size > 0) {
        std::vector<unsigned char> model(1032 * size + 64);
        uLongf modelSize = (uLongf)model.size();
        bool modelOk = ::uncompress(model.data(), &modelSize, data, (uLong)size) == Z_OK;
        FUZZ_CHECK(ok == modelOk);
        if (ok)
            FUZZ_CHECK(sameBytes(out, (const char*)model.data(), modelSize));
    }
    if (!ok)
        FUZZ_CHECK(out.size() == 0);

    // A limit below the content refuses it; one at least as large gives the same bytes.
    ByteArray limited;
    const int limit = 1000;
    bool limitedOk = Zip::uncompress(bytes, count, limited, limit);
    FUZZ_CHECK(limitedOk == (ok && out.size() <= limit));
    if (limitedOk)
        FUZZ_CHECK(sameBytes(limited, out.data(), (size_t)out.size()));

    // An output Array with room already is reused, not trusted for its old content.
    ByteArray reused;
    reused.setSize(5000);
    std::memset(reused.data(), 'x', 5000);
    FUZZ_CHECK(Zip::uncompress(bytes, count, reused) == ok);
    if (ok)
        FUZZ_CHECK(sameBytes(reused, out.data(), (size_t)out.size()));

    ByteArray packed;
    if (Zip::compress(bytes, count, packed, (int)(size % 11) - 1)) {
        ByteArray back;
        FUZZ_CHECK(Zip::uncompress(packed, back));
        FUZZ_CHECK(sameBytes(back, bytes, size));
    } else {
        FUZZ_CHECK(size == 0);
    }
    return 0;
}
