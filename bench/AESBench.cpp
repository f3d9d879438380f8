// AES of 1 MiB, ours against OpenSSL's EVP on the same buffer in the same run: our default path
// (the processor's AES instructions where it has them) and our table code.
#include "base/AES.h"
#include "base/AESHardware.h"

#include "OpenSSLPath.h"
#include "PairedRun.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const int kLength = 1 << 20;

std::vector<unsigned char> bytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<unsigned char> out(n);
    for (auto& b : out)
        b = (unsigned char)rng();
    return out;
}

const EVP_CIPHER* cipher(int keyLength, int mode)
{
    if (mode == AES::MODE_CBC)
        return keyLength == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
    return keyLength == 16 ? EVP_aes_128_ecb() : EVP_aes_256_ecb();
}

void ours(benchmark::State& state, int keyLength, int mode)
{
    std::vector<unsigned char> key = bytes((size_t)keyLength, 1), data = bytes(kLength, 2);
    AES aes;
    aes.makeKey(reinterpret_cast<const char*>(key.data()), nullptr, keyLength, 16);
    aes.mode = mode;
    ByteArray out;
    for (auto _ : state) {
        aes.encrypt(reinterpret_cast<const char*>(data.data()), kLength, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kLength);
}

void openssl(benchmark::State& state, int keyLength, int mode)
{
    std::vector<unsigned char> key = bytes((size_t)keyLength, 1), data = bytes(kLength, 2), out(kLength + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher(keyLength, mode), nullptr, key.data(), std::vector<unsigned char>(16).data());
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (auto _ : state) {
        int n = 0;
        EVP_EncryptUpdate(ctx, out.data(), &n, data.data(), kLength);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * kLength);
    state.SetLabel(opensslAesPath());
}

// Both sides in the same loop (see PairedRun.h); decryption reads what encryption wrote.
//
// Input and output at the same offset within a 4 KiB page can make the processor take input
// loads for reloads of output just stored, which slows the table path of ECB by up to a third;
// where fresh large buffers land is luck, so inputShift moves the input off the output's offset.
void paired(benchmark::State& state, int keyLength, int mode, bool decrypting, bool tables, int inputShift)
{
    std::vector<unsigned char> key = bytes((size_t)keyLength, 1), buffer = bytes(kLength + 4096, 2),
                               sslOut(kLength + 16), iv(16);
    unsigned char* data = buffer.data() + inputShift;
    if (decrypting) {
        // Ciphertext of the random bytes, so both sides decrypt the same real stream.
        AES aes;
        aes.makeKey(reinterpret_cast<const char*>(key.data()), nullptr, keyLength, 16);
        aes.mode = mode;
        ByteArray cipherText;
        aes.encrypt(reinterpret_cast<const char*>(data), kLength, cipherText);
        std::memcpy(data, cipherText.data(), kLength);
    }
    AES::s_tablesOnly = tables;
    AES aes;
    aes.makeKey(reinterpret_cast<const char*>(key.data()), nullptr, keyLength, 16);
    aes.mode = mode;
    ByteArray out;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, cipher(keyLength, mode), nullptr, key.data(), iv.data(), decrypting ? 0 : 1);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    runPaired(
        state, kLength,
        [&] {
            if (decrypting)
                aes.decrypt(reinterpret_cast<const char*>(data), kLength, out);
            else
                aes.encrypt(reinterpret_cast<const char*>(data), kLength, out);
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            int n = 0;
            EVP_CipherUpdate(ctx, sslOut.data(), &n, data, kLength);
            benchmark::DoNotOptimize(sslOut.data());
        });
    EVP_CIPHER_CTX_free(ctx);
    AES::s_tablesOnly = false;
    if (out.size() != kLength || std::memcmp(out.data(), sslOut.data(), kLength) != 0)
        state.SkipWithError("our output differs from OpenSSL's");
    state.SetLabel(std::string(tables || !AESHardware::available ? "ours: tables" : "ours: AES instructions") +
                   ", OpenSSL: " + opensslAesPath());
}

const bool kContext = (benchmark::AddCustomContext("openssl_aes_path", opensslAesPath()), true);

} // namespace

BENCHMARK_CAPTURE(ours, aes128_ecb, 16, AES::MODE_ECB);
BENCHMARK_CAPTURE(openssl, aes128_ecb, 16, AES::MODE_ECB);
BENCHMARK_CAPTURE(ours, aes256_ecb, 32, AES::MODE_ECB);
BENCHMARK_CAPTURE(openssl, aes256_ecb, 32, AES::MODE_ECB);
BENCHMARK_CAPTURE(ours, aes128_cbc, 16, AES::MODE_CBC);
BENCHMARK_CAPTURE(openssl, aes128_cbc, 16, AES::MODE_CBC);
BENCHMARK_CAPTURE(ours, aes256_cbc, 32, AES::MODE_CBC);
BENCHMARK_CAPTURE(openssl, aes256_cbc, 32, AES::MODE_CBC);
BENCHMARK_CAPTURE(paired, aes128_ecb, 16, AES::MODE_ECB, false, false, 64);
BENCHMARK_CAPTURE(paired, aes256_ecb, 32, AES::MODE_ECB, false, false, 64);
BENCHMARK_CAPTURE(paired, aes128_cbc, 16, AES::MODE_CBC, false, false, 64);
BENCHMARK_CAPTURE(paired, aes256_cbc, 32, AES::MODE_CBC, false, false, 64);
BENCHMARK_CAPTURE(paired, aes128_ecb_decrypt, 16, AES::MODE_ECB, true, false, 64);
BENCHMARK_CAPTURE(paired, aes256_ecb_decrypt, 32, AES::MODE_ECB, true, false, 64);
BENCHMARK_CAPTURE(paired, aes128_cbc_decrypt, 16, AES::MODE_CBC, true, false, 64);
BENCHMARK_CAPTURE(paired, aes256_cbc_decrypt, 32, AES::MODE_CBC, true, false, 64);
// The table code kept for processors without the instructions; its peer is OpenSSL's path
// for such processors when OPENSSL_ia32cap masks AES-NI.
BENCHMARK_CAPTURE(paired, tables_aes128_ecb, 16, AES::MODE_ECB, false, true, 64);
BENCHMARK_CAPTURE(paired, tables_aes256_ecb, 32, AES::MODE_ECB, false, true, 64);
BENCHMARK_CAPTURE(paired, tables_aes128_cbc, 16, AES::MODE_CBC, false, true, 64);
BENCHMARK_CAPTURE(paired, tables_aes256_cbc, 32, AES::MODE_CBC, false, true, 64);
