// Baseline JPEG encoder of 32-bit 0x00RRGGBB pictures: Y, Cb, Cr sampled 1x1, one interleaved
// scan, the standard example tables scaled by one factor, no restart intervals.
//
// Two forms: encodeJFIF writes a complete JFIF file any baseline decoder reads; encode writes only
// the entropy-coded data and EOI, the wire form of a box, whose tables, size and sampling the
// receiving JPEGDecoder is prepared for beforehand (JPEGDecoder::prepare with the same scale).
//
// One thread at a time (the grid encoder's). The output buffer is kept between encodes and only
// grows; growing may throw MemoryException. A size the stream cannot carry throws EncoderException.
#pragma once

#include "base/Array.h"
#include "base/Exception.h"
#include "base/String.h"

#include <cstdint>

class JPEGEncoder {
public:
    class EncoderException : public Exception {
    public:
        explicit EncoderException(const char* message) : m_message(message) {}
        const char* getMessage() const { return m_message.c_str(); }

    private:
        String m_message;
    };

    // Builds the tables and applies scale 26.
    JPEGEncoder();
    ~JPEGEncoder();
    JPEGEncoder(const JPEGEncoder&) = delete;
    JPEGEncoder& operator=(const JPEGEncoder&) = delete;

    // Scale in percent of the example tables; 0 gives all-one quantisers. Same value: nothing.
    void setQuality(uint8_t scale);

    // Wire form of width x height pixels (row stride = width); out gets exactly the stream.
    void encode(const int* pixels, ByteArray& out);
    // The sized forms take the size first; a side below 0 or above 65535 throws
    // EncoderException("Picture size out of range.") and keeps the size and out as they were.
    void encode(const int* pixels, int width, int height, ByteArray& out);
    // Complete JFIF file; a non-null comment becomes a COM segment.
    void encodeJFIF(const int* pixels, int width, int height, ByteArray& out, const char* comment = nullptr);

    // Read and written directly by the grid encoder; scale changes only through setQuality.
    uint8_t scale;
    uint16_t width;
    uint16_t height;

private:
    // A Huffman code with room for the value bits of its category: code << category, and the
    // length of both.
    struct Code {
        uint32_t code;
        uint32_t length;
    };
    struct BitWriter;

    void takeSize(int width, int height);
    void encodeStream(const int* pixels, ByteArray& out, bool full, const char* comment);
    void ensureSpace(int bytes);
    void writeBytes(const uint8_t* bytes, int count);
    void convertBlock(const uint32_t* pixels, int stride, float* yBlock, float* cbBlock, float* crBlock);
    void transformBlock(const float* samples, int table, int16_t* natural);
    static uint64_t zigzag(const int16_t* natural, int16_t* zz);
    // One quantised block, its coefficient of zigzag index i at order[i], with its mask of
    // non-zero coefficients (bit i for zigzag index i).
    template <bool kBmi>
    void codeBlock(BitWriter& bits, const int16_t* block, const uint8_t* order, uint64_t nonzero, const Code* dc,
                   const Code* ac, int16_t& prediction);
    // The three blocks of an MCU in zigzag order; the second form takes them as the AVX2 transform
    // leaves them (JPEGVector level 2).
    void codeMcu(BitWriter& bits, const int16_t (*blocks)[64], const uint64_t* nonzero, int16_t* predictions);
    void codeMcuBmi(BitWriter& bits, const int16_t (*blocks)[64], const uint64_t* nonzero, int16_t* predictions);

    // Header records as written, DQT and SOF0 updated in place.
    uint8_t m_app0[18];
    uint8_t m_dqt[134];
    uint8_t m_sof0[19];
    uint8_t m_dht[420];
    uint8_t m_sos[14];

    Code m_dcCodes[2][12];
    Code m_acCodes[2][256];
    // Category and bit pattern of every value from -32767 to 32767, indexed by value + 32767;
    // shared by all encoders.
    const uint8_t* m_category;
    const uint32_t* m_pattern;
    // Forward-DCT divisors, natural order: luminance, chrominance.
    float m_divisors[2][64];

    uint8_t* m_buffer;
    int m_capacity;
    int m_position;
    int m_growth;
};
