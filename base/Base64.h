// Base64 with the standard alphabet and "=" padding, never with line breaks.
//
// Outputs are replaced, never appended to; an output may be the same object as the input.
// Decoding never fails on content: characters are taken by their low 7 bits, in groups of four,
// nothing is skipped, an incomplete last group is dropped and decoding stops after a group whose
// fourth character is "=". Callers check what they decoded. Allocation failure: MemoryException.
// No state: any thread may call the functions at any time.
#pragma once

#include "Array.h"
#include "InputStream.h"
#include "OutputStream.h"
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

    // Encodes the bytes written into Base64 text for the target, or decodes the text written
    // into bytes. Groups go out whole; flush writes a pending short group (padded). Writing
    // with no target throws IOException; whatever the target throws passes through.
    class OutputStream : public ::OutputStream {
    public:
        OutputStream();
        OutputStream(::OutputStream* target, bool encode);
        // Flushes; a failure of the target there is swallowed.
        ~OutputStream() override;

        void init(::OutputStream* target, bool encode);

        using ::OutputStream::write;
        void write(int byte) override;
        void write(const char* data, int count) override;
        void flush() override;

    private:
        void emitGroup();

        ::OutputStream* m_target;
        bool m_encode;
        int m_pending;
        unsigned char m_bytes[3];
        char m_chars[4];
    };

    // Reads the Base64 text of the source's bytes, or the bytes of the source's Base64 text, a
    // group at a time with the source's own time-out. A short read of the source is completed
    // before the group is coded, so only the end of the source pads a group; a group half read
    // when the source throws is kept for the next read. Abstract: the reads with a time-out are
    // left to a subclass.
    class InputStream : public ::InputStream {
    public:
        explicit InputStream(::InputStream* source = nullptr, bool encode = false);

        using ::InputStream::read;
        int read() override;
        int read(char* buffer, int count) override;
        int64_t available() override;
        void close() override {}

    private:
        // Up to count bytes of the source, fewer only at its end; -1 when it ended before the first.
        int readGroup(char* into, int count);

        ::InputStream* m_source;
        bool m_encode;
        int m_position;
        int m_groupSize;
        int m_fill;
        char m_chars[4];
        unsigned char m_bytes[3];
    };
};
