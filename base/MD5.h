// MD5 message digest (RFC 1321) as 16 raw bytes, 32 lower-case hex digits or Base64 text.
//
// A context belongs to one thread: update any number of times, finalize once, then read the
// digest. The static one-call operations use a context of their own and may run on any thread.
// A null C string counts as empty. Nothing fails except growing an output Array or String
// (MemoryException).
#pragma once

#include "Array.h"
#include "String.h"

#include <cstdint>

class MD5 {
public:
    MD5();

    // Ignored once finalized; a negative length adds nothing.
    void update(const unsigned char* data, int length);
    // length -1: up to the terminator.
    void update(const char* text, int length = -1);
    void update(const ByteArray& bytes);
    // Pads, appends the bit count and stores the digest; later calls do nothing.
    void finalize();
    // The 16 digest bytes; meaningful once finalized.
    const unsigned char* getDigest() const { return m_digest; }

    static void digest(const char* text, ByteArray& out);
    static void digest(const ByteArray& bytes, ByteArray& out);
    static void digest(const unsigned char* data, int length, ByteArray& out);

    // hex: 32 lower-case hex digits; otherwise the 24 characters of Base64 text, ending in "==".
    static String digestText(const char* text, bool hex);
    static void digestText(const char* text, String& out, bool hex);
    static String digestText(const ByteArray& bytes, bool hex);
    static void digestText(const ByteArray& bytes, String& out, bool hex);
    static String digestText(const unsigned char* data, int length, bool hex);
    static void digestText(const unsigned char* data, int length, String& out, bool hex);

private:
    void transform(const unsigned char* block);

    uint32_t m_state[4];
    uint32_t m_count[2];
    unsigned char m_buffer[64];
    unsigned char m_digest[16];
    bool m_finalized;
};
