// Rijndael block cipher: keys and blocks of 16, 24 or 32 bytes; with 16-byte blocks it is AES.
// Whole buffers are processed in ECB, CBC or CFB (the public `mode`), with full-block feedback.
//
// The owner calls makeKey once, then encrypt or decrypt any number of times. CBC and CFB carry
// the chain from block to block and from call to call, so one object serves one direction at a
// time; makeKey resets the chain. Not thread-safe: one object per user and thread. The static
// tables are read-only and shared.
//
// With 16-byte blocks on a processor that has AES instructions the cipher runs on them (chosen
// at start-up); the table code serves every other case and gives the same bytes.
//
// Failure: makeKey throws Exception for a null key or a length other than 16, 24 or 32; the
// cipher operations throw Exception when no key is set; growing an output Array may throw
// MemoryException. Data pointers must not point into the output Array.
#pragma once

#include "Array.h"

#include <cstdint>

class AES {
public:
    enum { MODE_ECB = 0, MODE_CBC = 1, MODE_CFB = 2 };

    AES();
    virtual ~AES();

    // chain: blockSize bytes, or null for all zeros.
    void makeKey(const char* key, const char* chain, int keyLength, int blockSize);

    // One block of blockSize bytes, no chaining. in and out may be the same buffer.
    void encryptBlock(const char* in, char* out);
    void decryptBlock(const char* in, char* out);

    // out gets length rounded up to whole blocks; a last partial block is zero-padded and the
    // true length is not recorded (the wire format of the peers).
    void encrypt(const char* data, int length, ByteArray& out);
    // out gets length bytes; whole blocks are decrypted, the bytes of a trailing partial block,
    // which cannot be decrypted, are zeros.
    void decrypt(const char* data, int length, ByteArray& out);

    bool isKeySet() const { return m_keySet; }
    int getKeyLength() const { return m_keyLength; }
    int getBlockSize() const { return m_blockSize; }
    int getRounds() const { return m_rounds; }

    // The S-box and its inverse.
    static const uint8_t (&sm_S)[256];
    static const uint8_t (&sm_Si)[256];
    // Encryption round tables: sm_T1[x] = (2 S[x], S[x], S[x], 3 S[x]), big-endian; T2..T4 rotated.
    static const uint32_t (&sm_T1)[256], (&sm_T2)[256], (&sm_T3)[256], (&sm_T4)[256];
    // Decryption round tables from Si and InvMixColumns.
    static const uint32_t (&sm_T5)[256], (&sm_T6)[256], (&sm_T7)[256], (&sm_T8)[256];
    // InvMixColumns of a plain byte per position, for the decryption key schedule.
    static const uint32_t (&sm_U1)[256], (&sm_U2)[256], (&sm_U3)[256], (&sm_U4)[256];
    // Successive powers of x in GF(2^8): 01, 02, 04, ... 1b, 36, ...
    static const uint8_t (&sm_rcon)[30];
    // [4, 6 or 8 columns][row][0 encrypt, 1 decrypt]: ShiftRows offsets.
    static const int sm_shifts[3][4][2];
    static const char* const s_nullChain;
    // Set by tests to run the table code on a processor with AES instructions; read on every
    // call, so set it while no cipher is in use.
    static bool s_tablesOnly;

private:
    // blocks whole blocks in the current mode; the chain carries on from the last call.
    template <bool decrypting, class Cipher>
    void run(const Cipher& cipher, const uint8_t* in, uint8_t* out, int blocks);
    template <class Cipher>
    void run(const Cipher& cipher, bool decrypting, const uint8_t* in, uint8_t* out, int blocks);
    void process(bool decrypting, const uint8_t* in, uint8_t* out, int blocks);
    void processBlock(bool decrypting, const char* in, char* out);
    // Throws without a key; false, with out emptied, when there are no bytes.
    bool hasWork(const char* data, int length, ByteArray& out) const;
    void requireKey() const;

    bool m_keySet;
    uint32_t m_Ke[15][8];
    uint32_t m_Kd[15][8];
    // m_Ke and m_Kd of 16-byte blocks as bytes, for the processor's instructions.
    alignas(16) uint8_t m_hardwareKe[15][16];
    alignas(16) uint8_t m_hardwareKd[15][16];

public:
    // MODE_ECB after construction; any value other than MODE_CBC and MODE_CFB acts as ECB.
    int mode;

private:
    int m_keyLength;
    int m_blockSize;
    int m_rounds;
    uint8_t m_lastBlock[32];
    uint8_t m_initialChain[32];
    uint8_t m_chain[32];
    uint32_t m_tk[8];
};
