#include "XPacketFilterZipAes.h"

#include "LZO.h"

#include "base/Zip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

XPacketFilterZipAes::XPacketFilterZipAes() : aesEnabled(true), m_compressionMode(COMPRESSION_LZO), m_testFirst(false) {}

bool XPacketFilterZipAes::looksIncompressible(const char* data, int length)
{
    if (length <= 0)
        return false;
    int counts[256] = {};
    for (int i = 0; i < length; ++i)
        ++counts[(unsigned char)data[i]];
    // Order-0 entropy in bits per byte: the best a Huffman code of these frequencies reaches.
    double sum = 0;
    for (int count : counts) {
        if (count > 0)
            sum += count * std::log2((double)count);
    }
    double bits = std::log2((double)length) - sum / length;
    if (bits < 8.0 * 0.98)
        return false;
    // Four-byte sequences seen before, through a small table of their last places: about what
    // a deflate's matches would take off. No allocation, so no heap trimming per packet.
    constexpr int TABLE_BITS = 12;
    int last[1 << TABLE_BITS];
    std::fill(last, last + (1 << TABLE_BITS), -1);
    int repeated = 0;
    for (int i = 0; i + 4 <= length; ++i) {
        uint32_t word;
        std::memcpy(&word, data + i, 4);
        uint32_t slot = (word * 2654435761u) >> (32 - TABLE_BITS);
        int before = last[slot];
        last[slot] = i;
        uint32_t earlier = 0;
        // A load, not a memcmp call: on random data nearly every byte finds an earlier place.
        if (before >= 0)
            std::memcpy(&earlier, data + before, 4);
        if (before >= 0 && earlier == word) {
            repeated += 4;
            i += 3;
        }
    }
    return repeated < length / 50;
}

XPacketFilterZipAes::~XPacketFilterZipAes() {}

int XPacketFilterZipAes::encode(const char* data, int length, ByteArray& out)
{
    if (aesEnabled && !aes.isKeySet())
        throw NoKeyException();
    static const int levels[] = {0, Zip::COMPRESSION_FAST, Zip::COMPRESSION_MAX, Zip::COMPRESSION_DEFAULT};
    // Compressed bytes go straight to where the next step reads them: no copy of a frame's data
    // beyond what the cipher writes.
    ByteArray& packed = aesEnabled ? m_scratch : out;
    int flags = 0;
    bool compressed = false;
    int mode = m_testFirst && looksIncompressible(data, length) ? -1 : m_compressionMode;
    // No zlib stream is shorter than so short a payload (see ZLIB_NEVER_WINS_UP_TO): the deflate,
    // and the reset of its tables it begins with, could only be thrown away.
    if (mode >= COMPRESSION_ZLIB_STORE && mode <= COMPRESSION_ZLIB_DEFAULT && length <= ZLIB_NEVER_WINS_UP_TO)
        mode = -1;
    if (mode >= COMPRESSION_ZLIB_STORE && mode <= COMPRESSION_ZLIB_DEFAULT) {
        compressed = m_deflater.compress(data, length, packed, levels[mode]);
        flags = FLAG_ZLIB;
    } else if (mode == COMPRESSION_LZO) {
        compressed = LZO::compress(data, length, packed);
        flags = FLAG_LZO;
    }
    if (!compressed || packed.size() >= length)
        flags = 0;
    if (!aesEnabled)
        return flags;
    const char* plain = flags ? packed.data() : data;
    int plainLength = flags ? packed.size() : length;
    aes.encrypt(plain, plainLength, out);
    return flags | FLAG_AES | ((out.size() - plainLength) & FLAG_PAD);
}

bool XPacketFilterZipAes::decode(const char* data, int length, ByteArray& out, int flags)
{
    if (!data || length <= 0)
        return false;
    out.setSize(0);
    int kind = flags & 0xE0;
    int pad = flags & FLAG_PAD;
    switch (kind) {
    case 0x00:
        out.append(data, length);
        return true;
    case FLAG_LZO:
        return LZO::uncompress(data, length, out, XPacket::MAX_PAYLOAD);
    case FLAG_ZLIB:
        return Zip::uncompress(data, length, out, XPacket::MAX_PAYLOAD);
    case FLAG_AES:
    case FLAG_AES | FLAG_LZO:
    case FLAG_AES | FLAG_ZLIB: {
        // Only whole blocks were ever encrypted: a torn tail means a broken or forged frame.
        if (!aes.isKeySet() || length % BLOCK_SIZE != 0 || pad >= length)
            return false;
        ByteArray& plain = kind == FLAG_AES ? out : m_scratch;
        aes.decrypt(data, length, plain);
        plain.setSize(length - pad);
        if (kind == (FLAG_AES | FLAG_LZO))
            return LZO::uncompress(m_scratch, out, XPacket::MAX_PAYLOAD);
        if (kind == (FLAG_AES | FLAG_ZLIB))
            return Zip::uncompress(m_scratch, out, XPacket::MAX_PAYLOAD);
        return true;
    }
    default:
        return false;
    }
}
