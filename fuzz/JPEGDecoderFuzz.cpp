// JPEG data from presenters and recordings. An input that starts with FF D8 is a JFIF file for
// decode(); any other is a box in the wire form: its first byte is the scale of the screen header,
// the rest the entropy-coded data, decoded as the grid decoder does after prepare(scale, 16, 16).
// Checked: a picture has exactly the pixels its size asks for, and decoding the same bytes again
// with the same decoder gives the same picture, so nothing of one decode leaks into the next.
#include "FuzzCheck.h"

#include "codec/JPEGDecoder.h"

#include <cstdint>
#include <cstring>

namespace {

bool samePixels(const Array<int>& a, const Array<int>& b)
{
    if (a.size() != b.size())
        return false;
    // The top byte of a pixel is not part of the result.
    for (int i = 0; i < a.size(); ++i) {
        if ((a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF))
            return false;
    }
    return true;
}

// The size the first SOF0 segment declares, as width * height; 0 without one.
long long declaredPixels(const uint8_t* data, size_t size)
{
    for (size_t i = 2; i + 9 <= size; ++i) {
        if (data[i] == 0xFF && data[i + 1] == 0xC0)
            return (long long)(data[i + 5] << 8 | data[i + 6]) * (data[i + 7] << 8 | data[i + 8]);
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = (const char*)data;
    int count = (int)size;
    JPEGDecoder decoder;

    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        // A few hundred bytes may declare a picture of 2^28 pixels, which the decoder accepts;
        // its work is not a fault, and it would outlast the fuzzer's time limit.
        if (declaredPixels(data, size) > (1 << 18))
            return 0;
        Array<int> first;
        if (!decoder.decode(bytes, count, first)) {
            FUZZ_CHECK(first.size() == 0);
            FUZZ_CHECK(*decoder.lastError() != 0);
            return 0;
        }
        FUZZ_CHECK((long long)first.size() == (long long)decoder.width() * decoder.height());
        Array<int> second;
        FUZZ_CHECK(decoder.decode(bytes, count, second));
        FUZZ_CHECK(samePixels(first, second));
        // A wire-form box after a file is decoded with the set-up that prepare() makes.
        decoder.prepare(26, 16, 16);
        Array<int> box;
        FUZZ_CHECK(decoder.decodeScan(bytes, count, box));
        FUZZ_CHECK(box.size() == 256);
        return 0;
    }

    if (size < 1)
        return 0;
    decoder.prepare(data[0], 16, 16);
    Array<int> first;
    FUZZ_CHECK(decoder.decodeScan(bytes + 1, count - 1, first));
    FUZZ_CHECK(first.size() == 256);
    Array<int> second;
    FUZZ_CHECK(decoder.decodeScan(bytes + 1, count - 1, second));
    FUZZ_CHECK(samePixels(first, second));
    return 0;
}
