// The packet filter of the session wire: compresses the filtered part with zlib or LZO when that
// saves a byte, then encrypts it with AES-ECB, and names what it did in the frame's flags byte:
//   bit 7     0x80  AES-encrypted
//   bit 6     0x40  zlib before encryption
//   bit 5     0x20  LZO1X before encryption
//   bits 0-4  0x1F  with bit 7: zero bytes (0 to 15) that filled the last 16-byte block
// Accepted on receipt: 0x01-0x5F and 0x80-0xDF; refused: both compressions named (0x60-0x7F, 0xE0-0xFF).
//
// ECB without a MAC is what the peers speak: equal blocks show and blocks can be replayed or moved;
// nothing here can mend that without breaking the wire.
//
// One filter belongs to the one thread of its XPacket (the scratch array is shared by both ways).
// The owner keys `aes` (16- or 32-byte key, 16-byte blocks, no chain) and sets aesEnabled.
// encode throws NoKeyException when AES is enabled but no key is set, rather than send in clear;
// with flags 0 (nothing gained, no AES) out is left undefined, as the framing does not read it;
// decode reports every problem as false; a failed allocation throws MemoryException.
#pragma once

#include "XPacket.h"

#include "base/AES.h"
#include "base/Zip.h"

class XPacketFilterZipAes : public XPacket::IFilter {
public:
    class NoKeyException : public Exception {};

    enum CompressionMode {
        COMPRESSION_ZLIB_STORE = 0,
        COMPRESSION_ZLIB_FAST = 1,
        COMPRESSION_ZLIB_MAX = 2,
        COMPRESSION_ZLIB_DEFAULT = 3,
        COMPRESSION_LZO = 4,
    };

    static constexpr int FLAG_AES = 0x80;
    static constexpr int FLAG_ZLIB = 0x40;
    static constexpr int FLAG_LZO = 0x20;
    static constexpr int FLAG_PAD = 0x1F;
    static constexpr int BLOCK_SIZE = 16;
    // A zlib stream is a 2-byte header, the deflate data and a 4-byte check; the deflate data of
    // 1 to 3 bytes takes at least 18 bits (block header, a literal, the end code), of more at
    // least 30 (a literal and a match besides): never under 10 bytes, so payloads up to 10 bytes
    // always go uncompressed.
    static constexpr int ZLIB_NEVER_WINS_UP_TO = 10;

    XPacketFilterZipAes();

    int encode(const char* data, int length, ByteArray& out) override;
    bool decode(const char* data, int length, ByteArray& out, int flags) override;
    ~XPacketFilterZipAes() override;

    // Any value other than 0 to 4 copies the data without trying to compress it.
    void setCompressionMode(int mode) { m_compressionMode = mode; }
    int getCompressionMode() const { return m_compressionMode; }
    // For data whose like did not compress: encode then runs looksIncompressible first and
    // sends what it finds hopeless uncompressed. The frames stay what any peer reads.
    void setTestFirst(bool on) { m_testFirst = on; }
    // A cheap guess, a few percent of a deflate of random bytes: true when neither the byte
    // frequencies (what Huffman coding saves) nor repeated four-byte sequences (what matches
    // save) would take a fiftieth off.
    static bool looksIncompressible(const char* data, int length);

    bool aesEnabled;
    AES aes;

private:
    int m_compressionMode;
    bool m_testFirst;
    ByteArray m_scratch;
    ZipCompressor m_deflater;
};
