// Base64 with the standard alphabet and "=" padding, never with line breaks.
//
// Outputs are replaced, never appended to; an output may be the same object as the input.
// Decoding never fails on content: characters are taken by their low 7 bits, in groups of four,
// nothing is skipped, an incomplete last group is dropped and decoding stops after a group whose
// fourth character is "=". Callers check what they decoded. Allocation failure: MemoryException.
// No state: any thread may call the functions at any time.
#pragma once

#include "Array.h"
#include "String.h"

#include <cstdint>

class Base64 {
public:
    virtual ~Base64() {}

    // The 64 characters of the alphabet and a NUL.
    static const char s_encodeTable[65];
    // Per 7-bit code: the alphabet position, -5 for TAB, LF, CR and blank, -1 for "=", else -9.
    static const int32_t s_decodeTable[128];

    // Characters of the text for count bytes, padding included; MemoryException beyond 2^31 - 1.
    static int encodedLength(int count);

    static void encode(const unsigned char* data, int count, String& out);
    static void encode(const char* text, String& out);
    static void encode(const ByteArray& bytes, String& out);
    static void encode(const unsigned char* data, int count, ByteArray& out);
    static void encode(const char* text, ByteArray& out);
    static void encode(const ByteArray& bytes, ByteArray& out);

    static void decode(const char* text, ByteArray& out);
    static void decode(const ByteArray& text, ByteArray& out);
    static void decode(const char* text, String& out);
    static void decode(const ByteArray& text, String& out);
    static void decode(const char* text, int count, String& out);

    // One group of the encoder: count (1 to 3) bytes give four characters, short groups padded.
    static void encodeGroup(const unsigned char* bytes, int count, char* chars);
    // One group of the decoder: four characters give 1 to 3 bytes; returns how many.
    static int decodeGroup(const char* chars, unsigned char* bytes);
};
