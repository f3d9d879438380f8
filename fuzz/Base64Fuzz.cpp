// Base64 text from a peer or a settings file, decoded by every form; and the bytes themselves
// encoded and decoded again, by the buffer functions and the streams, which must agree.
#include "FuzzCheck.h"
#include "FuzzSource.h"

#include "base/Base64.h"
#include "base/MemoryOutputStream.h"

#include <cstring>
#include <string>

namespace {

// The Base64 input stream leaves the reads with a time-out to a subclass; these take the source's.
class Base64Stream : public Base64::InputStream {
public:
    Base64Stream(::InputStream* source, bool encode) : Base64::InputStream(source, encode) {}
    using Base64::InputStream::read;
    int read(int) override { return read(); }
    int read(char* buffer, int count, int) override { return read(buffer, count); }
};

bool same(const char* a, size_t aSize, const char* b, size_t bSize)
{
    return aSize == bSize && (aSize == 0 || std::memcmp(a, b, aSize) == 0);
}

bool same(const ByteArray& bytes, const uint8_t* data, size_t size)
{
    return same(bytes.data(), (size_t)bytes.size(), (const char*)data, size);
}

bool same(const String& text, const ByteArray& bytes)
{
    return same(text.data(), (size_t)text.length(), bytes.data(), (size_t)bytes.size());
}

// The bytes the decoding input stream gives for the text, read in pieces.
void decodeByStream(const uint8_t* data, size_t size)
{
    FuzzSource source(data, size, true, false);
    Base64Stream stream(&source, false);
    FuzzRandom random(data, size);
    char block[64];
    for (;;) {
        int got;
        try {
            got = stream.read(block, (int)random.piece(sizeof block, 8, sizeof block));
        } catch (const TimeoutException&) {
            continue;
        }
        if (got < 0)
            break;
        stream.available();
    }
}

// What the output stream makes of the bytes, written in pieces.
ByteArray throughOutputStream(const char* bytes, size_t size, bool encode, FuzzRandom& random)
{
    MemoryOutputStream sink;
    Base64::OutputStream stream(&sink, encode);
    for (size_t at = 0; at < size;) {
        size_t piece = random.piece(size - at, 8, 256);
        stream.write(bytes + at, (int)piece);
        at += piece;
    }
    stream.flush();
    return sink.bytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = (const char*)data;
    int count = (int)size;

    ByteArray textBytes;
    textBytes.append(text, count);
    ByteArray decoded;
    Base64::decode(textBytes, decoded);
    String decodedText;
    Base64::decode(text, count, decodedText);
    FUZZ_CHECK(same(decodedText, decoded));
    std::string terminated(text, size);
    if (std::strlen(terminated.c_str()) == size) {
        ByteArray fromCString;
        Base64::decode(terminated.c_str(), fromCString);
        FUZZ_CHECK(same(fromCString.data(), (size_t)fromCString.size(), decoded.data(), (size_t)decoded.size()));
    }
    decodeByStream(data, size);

    FuzzRandom random(data, size);
    throughOutputStream(text, size, false, random);

    // Encoding and decoding again gives the bytes back, whichever way it is done.
    String encoded;
    Base64::encode(data, count, encoded);
    FUZZ_CHECK(encoded.length() == Base64::encodedLength(count));
    ByteArray back;
    Base64::decode(encoded.c_str(), back);
    FUZZ_CHECK(same(back, data, size));

    FUZZ_CHECK(same(encoded, throughOutputStream(text, size, true, random)));
    FUZZ_CHECK(same(throughOutputStream(encoded.data(), (size_t)encoded.length(), false, random), data, size));

    // The encoding input stream gives the same text, however the source splits and stalls.
    {
        FuzzSource source(data, size, true, false);
        Base64Stream stream(&source, true);
        ByteArray streamed;
        char block[256];
        for (;;) {
            int got;
            try {
                got = stream.read(block, (int)sizeof block);
            } catch (const TimeoutException&) {
                continue;
            }
            if (got < 0)
                break;
            streamed.append(block, got);
        }
        FUZZ_CHECK(same(encoded, streamed));
    }
    return 0;
}
