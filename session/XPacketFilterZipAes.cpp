#include "XPacketFilterZipAes.h"

#include "LZO.h"

#include "base/Zip.h"

XPacketFilterZipAes::XPacketFilterZipAes() : aesEnabled(true), m_compressionMode(COMPRESSION_LZO) {}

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
    if (m_compressionMode >= COMPRESSION_ZLIB_STORE && m_compressionMode <= COMPRESSION_ZLIB_DEFAULT) {
        compressed = Zip::compress(data, length, packed, levels[m_compressionMode]);
        flags = FLAG_ZLIB;
    } else if (m_compressionMode == COMPRESSION_LZO) {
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
