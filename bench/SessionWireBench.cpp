// The session wire per MiB, both ways: a frame built and read back through XPacketZipAes, against
// the bare libraries doing the same work in the same loop (see PairedRun.h). Mode 3 (zlib at its
// default level) with AES-128 and AES-256 against compress2 plus OpenSSL's EVP AES-ECB (padding off,
// zero-padded by hand); mode 4 (LZO1X-1) against bare lzo1x_1_compress and the safe decompressor.
#include "session/XPacketZipAes.h"

#include "OpenSSLPath.h"
#include "PairedRun.h"
#include "ScreenPicture.h"

#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Measures building and reading wire frames for one 1 MiB input against direct library calls. The
// input is either the screen-like picture or seeded noise, which hardly compresses and so
// exercises the uncompressed path. Each benchmark sets up an XPacketZipAes and a peer doing the
// same work, encodes once with the peer so that decoding has something to read, and hands the
// peer's steps to runWire as callables. After timing, both sides must give back the input byte for
// byte, or the run is reported as an error.
std::vector<char> input(bool screenLike)
{
    if (screenLike)
        return screenPicture();
    std::vector<char> out(kScreenLength);
    std::mt19937 rng(9);
    for (char& c : out)
        c = (char)rng();
    return out;
}

// A fixed pattern (1, 8, 15, ...) lets both sides be keyed alike on every run.
std::vector<unsigned char> keyBytes(int length)
{
    std::vector<unsigned char> key((size_t)length);
    for (int i = 0; i < length; ++i)
        key[(size_t)i] = (unsigned char)(i * 7 + 1);
    return key;
}

// What the peer does per frame: compress, zero-pad to whole blocks, encrypt; or the reverse.
struct ZlibAesPeer {
    // The key schedules are set up once here, outside the per-frame work. ECB carries nothing from
    // block to block, so the contexts can be reused for frame after frame. The spare 16 bytes in
    // packed leave room for zero padding after the longest compressed result.
    explicit ZlibAesPeer(const std::vector<unsigned char>& key)
        : packed(compressBound(kScreenLength) + 16), crypt(compressBound(kScreenLength) + 32), plain(kScreenLength)
    {
        const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_ecb() : EVP_aes_256_ecb();
        enc = EVP_CIPHER_CTX_new();
        dec = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(enc, cipher, nullptr, key.data(), nullptr);
        EVP_DecryptInit_ex(dec, cipher, nullptr, key.data(), nullptr);
        // With padding on, decryption would hold back the last block until a final call, which
        // decode does not make. With it off, lengths must be whole 16-byte blocks.
        EVP_CIPHER_CTX_set_padding(enc, 0);
        EVP_CIPHER_CTX_set_padding(dec, 0);
    }
    ~ZlibAesPeer()
    {
        EVP_CIPHER_CTX_free(enc);
        EVP_CIPHER_CTX_free(dec);
    }
    void encode(const std::vector<char>& in)
    {
        // Goes in as the buffer's capacity and comes back as the compressed length.
        uLongf n = packed.size();
        compress2(packed.data(), &n, reinterpret_cast<const Bytef*>(in.data()), kScreenLength, Z_DEFAULT_COMPRESSION);
        // A compressed result that is not shorter than the input is dropped and the raw input is
        // sent. It is copied over packed, so padding and encryption work on one buffer either way.
        size_t length = n < (uLongf)kScreenLength ? n : (size_t)kScreenLength;
        const unsigned char* source = n < (uLongf)kScreenLength ? packed.data() : reinterpret_cast<const unsigned char*>(in.data());
        if (source != packed.data())
            std::memcpy(packed.data(), source, length);
        // Rounds up to whole blocks: 1001 bytes become 1008, with 7 zeros added. Raw input of
        // 1,048,576 bytes is already whole and gets none.
        size_t padded = (length + 15) / 16 * 16;
        std::memset(packed.data() + length, 0, padded - length);
        int out = 0;
        EVP_EncryptUpdate(enc, crypt.data(), &out, packed.data(), (int)padded);
        cryptLength = out;
        // Zero padding does not record its own length, so decode needs this count to find the end
        // of the data.
        pad = (int)(padded - length);
        compressed = source == packed.data();
    }
    // Needs an earlier encode, which sets cryptLength, pad and compressed. It decrypts into packed
    // and leaves crypt untouched, so it can be repeated on the same frame.
    void decode()
    {
        int out = 0;
        EVP_DecryptUpdate(dec, packed.data(), &out, crypt.data(), cryptLength);
        uLongf n = plain.size();
        if (compressed)
            uncompress(plain.data(), &n, packed.data(), (uLong)(out - pad));
        else
            std::memcpy(plain.data(), packed.data(), (size_t)(out - pad));
    }
    std::vector<unsigned char> packed, crypt, plain;
    EVP_CIPHER_CTX* enc;
    EVP_CIPHER_CTX* dec;
    int cryptLength = 0, pad = 0;
    bool compressed = false;
};

// Ours against the peer's encode or decode of the same 1 MiB; the frame is built once beforehand.
// Both sides' last results must give back the input: peerRestored tells the peer's.
template <class PeerEncode, class PeerDecode, class PeerRestored>
void runWire(benchmark::State& state, XPacketZipAes& packet, const std::vector<char>& data, bool decoding,
             PeerEncode peerEncode, PeerDecode peerDecode, PeerRestored peerRestored)
{
    ByteArray frame, out;
    packet.buildFrame(data.data(), kScreenLength, frame);
    // The cast keeps a flag byte above 127 from turning negative where char is signed. The frame
    // is not rebuilt while decoding is timed, so one read is enough there.
    int flags = (unsigned char)frame[5];
    if (decoding) {
        runPaired(
            state, kScreenLength,
            [&] {
                packet.decodePayload(frame.data() + XPacket::HEADER_SIZE, frame.size() - XPacket::HEADER_SIZE, flags, 0, out);
                benchmark::DoNotOptimize(out.data());
            },
            peerDecode);
    } else {
        runPaired(
            state, kScreenLength,
            [&] {
                packet.buildFrame(data.data(), kScreenLength, frame);
                benchmark::DoNotOptimize(frame.data());
            },
            peerEncode);
    }
    state.counters["wire_bytes"] = frame.size();
    // An encode run has decoded nothing yet, so each side decodes its last frame once, outside the
    // timing. The flags are read again because the frame has been rebuilt since.
    if (!decoding) {
        peerDecode();
        packet.decodePayload(frame.data() + XPacket::HEADER_SIZE, frame.size() - XPacket::HEADER_SIZE,
                             (unsigned char)frame[5], 0, out);
    }
    // The size is tested first, so memcmp does not run past a short result.
    if (out.size() != kScreenLength || std::memcmp(out.data(), data.data(), kScreenLength) != 0)
        state.SkipWithError("our frame does not give back the input");
    else if (!peerRestored())
        state.SkipWithError("the peer's frame does not give back the input");
}

void zlibAes(benchmark::State& state, int keyLength, bool screenLike, bool decoding)
{
    std::vector<char> data = input(screenLike);
    std::vector<unsigned char> key = keyBytes(keyLength);
    XPacketZipAes packet;
    packet.zipAes.aes.makeKey(reinterpret_cast<const char*>(key.data()), nullptr, keyLength, 16);
    packet.zipAes.setCompressionMode(XPacketFilterZipAes::COMPRESSION_ZLIB_DEFAULT);
    ZlibAesPeer peer(key);
    // Without this a decode run would start with cryptLength at 0 and nothing to decrypt.
    peer.encode(data);
    runWire(
        state, packet, data, decoding,
        [&] {
            peer.encode(data);
            benchmark::DoNotOptimize(peer.crypt.data());
        },
        [&] {
            peer.decode();
            benchmark::DoNotOptimize(peer.plain.data());
        },
        [&] { return std::memcmp(peer.plain.data(), data.data(), kScreenLength) == 0; });
    state.SetLabel(opensslAesPath());
}

void lzo(benchmark::State& state, bool screenLike, bool decoding)
{
    std::vector<char> data = input(screenLike);
    XPacketZipAes packet;
    // The bare LZO peer does not encrypt, so encryption is turned off to compare like with like.
    packet.zipAes.aesEnabled = false;
    packet.zipAes.setCompressionMode(XPacketFilterZipAes::COMPRESSION_LZO);
    // LZO can make incompressible data longer, by at most a sixteenth plus 67 bytes: 1,048,576
    // bytes need room for 1,114,179.
    std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS), packed(kScreenLength + kScreenLength / 16 + 67),
        plain(kScreenLength);
    lzo_init();
    // Set once before timing and read by the decode step. The timed encode keeps its own length,
    // which comes out the same for the same input, so this one still fits packed afterwards.
    lzo_uint packedLength = 0;
    lzo1x_1_compress(reinterpret_cast<const unsigned char*>(data.data()), kScreenLength, packed.data(), &packedLength,
                     work.data());
    runWire(
        state, packet, data, decoding,
        [&] {
            lzo_uint n = 0;
            lzo1x_1_compress(reinterpret_cast<const unsigned char*>(data.data()), kScreenLength, packed.data(), &n,
                             work.data());
            benchmark::DoNotOptimize(packed.data());
        },
        [&] {
            lzo_uint n = plain.size();
            // Input that did not shrink is copied instead of decompressed, as in the zlib peer, so
            // random data measures a plain copy here.
            if (packedLength < (lzo_uint)kScreenLength)
                lzo1x_decompress_safe(packed.data(), packedLength, plain.data(), &n, nullptr);
            else
                std::memcpy(plain.data(), data.data(), (size_t)kScreenLength);
            benchmark::DoNotOptimize(plain.data());
        },
        [&] { return std::memcmp(plain.data(), data.data(), kScreenLength) == 0; });
}

// The initialiser runs before main, so the context is registered before the benchmarks start. The
// comma expression gives the constant its value, since it exists only for that call.
const bool kContext = (benchmark::AddCustomContext("openssl_aes_path", opensslAesPath()), true);

} // namespace

// The values after the name are key length in bytes, screen-like input and decoding.
BENCHMARK_CAPTURE(zlibAes, encode_aes128_screen, 16, true, false);
BENCHMARK_CAPTURE(zlibAes, decode_aes128_screen, 16, true, true);
BENCHMARK_CAPTURE(zlibAes, encode_aes256_screen, 32, true, false);
BENCHMARK_CAPTURE(zlibAes, decode_aes256_screen, 32, true, true);
BENCHMARK_CAPTURE(zlibAes, encode_aes128_random, 16, false, false);
BENCHMARK_CAPTURE(zlibAes, decode_aes128_random, 16, false, true);
BENCHMARK_CAPTURE(zlibAes, encode_aes256_random, 32, false, false);
BENCHMARK_CAPTURE(zlibAes, decode_aes256_random, 32, false, true);
// Here the two values are screen-like input and decoding; there is no key.
BENCHMARK_CAPTURE(lzo, encode_screen, true, false);
BENCHMARK_CAPTURE(lzo, decode_screen, true, true);
BENCHMARK_CAPTURE(lzo, encode_random, false, false);
BENCHMARK_CAPTURE(lzo, decode_random, false, true);
