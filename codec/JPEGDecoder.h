// Baseline JPEG decoder to 32-bit 0x00RRGGBB pictures of exactly width x height pixels.
//
// Two inputs: the wire form of a box (entropy-coded data only) after prepare() with the
// encoder's scale and the box size, and complete JFIF streams of the narrow kind JPEGEncoder
// writes or any baseline encoder writes with three components (Y sampled 1x1, 2x1, 1x2 or 2x2,
// Cb and Cr 1x1), optional restart markers.
//
// Input is untrusted (network and files): no byte sequence makes the decoder read or write
// outside its input, its tables or its buffers. A header fault ends a decode with the text of its
// DecoderException in lastError(); corrupt entropy-coded data never fails but decodes to some
// complete picture. A picture at most
// 16383 pixels wide with at most 2^28 padded pixels is accepted.
//
// One thread at a time (the grid decoder's). The set-up is kept between calls, so wire-form boxes
// can follow each other without a new prepare.
#pragma once

#include "base/Array.h"
#include "base/Exception.h"
#include "base/String.h"

#include <cstdint>

class JPEGDecoder {
public:
    class DecoderException : public Exception {
    public:
        explicit DecoderException(const char* message) : m_message(message) {}
        const char* getMessage() const { return m_message.c_str(); }

    private:
        String m_message;
    };

    JPEGDecoder();
    ~JPEGDecoder();
    JPEGDecoder(const JPEGDecoder&) = delete;
    JPEGDecoder& operator=(const JPEGDecoder&) = delete;

    // Sets up for wire-form streams of that size coded at that scale: the example tables, 1x1
    // sampling, no restarts. The same scale and size again does nothing. Throws DecoderException
    // "Not enough memory for the decoded image" (also for sizes out of range).
    void prepare(uint8_t scale, int width, int height);
    // prepare() with the scale the encoder uses for a quality of 0 to 100.
    void prepareQuality(int quality, int width, int height);

    // Decodes one wire-form stream with the set-up in force into out (width * height pixels).
    // False, out untouched, when there is no set-up to decode with.
    bool decodeScan(const char* data, int size, Array<int>& out);
    // Decodes a complete JFIF stream into out. False, out untouched, on a header fault; the text
    // is then in lastError().
    bool decode(const char* data, int size, Array<int>& out);

    // Reads the file and decodes it like decode(). False, out untouched, when the file cannot be
    // read or is refused.
    bool decodeFile(const char* path, Array<int>& out);

    // The text of the fault that ended the last failed call; empty after a success.
    const char* lastError() const { return m_error.c_str(); }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    struct Component {
        uint8_t h;
        uint8_t v;
        uint8_t quant;
        uint8_t dc;
        uint8_t ac;
        int16_t prediction;
    };
    static const int kLookupBits = 10;
    // The steps of the end of block in a look-up entry: far enough past 63 to tell it from a run.
    static const int kEndSteps = 100;
    static const int kSearchEnd = 256;
    struct HuffmanTable {
        uint16_t first[17];
        uint16_t last[17];
        uint8_t counts[17];
        uint8_t symbols[17][256];
        // For each 9-bit prefix: code length << 8 | symbol of a code of at most 9 bits, or 0.
        uint16_t fast[512];
        // For each kLookupBits-bit prefix that holds a whole code and its value bits: the
        // extended value << 16 | steps << 9 | code length << 5 | code and value length; or 0.
        // A DC entry's value is the difference (0 for category 0). An AC entry's steps are the
        // run, 15 for a run of sixteen zeros (whose value 0 is stored) and 64 for the end of the
        // block.
        int32_t lookup[1 << kLookupBits];
    };
    class BitReader;

    void buildHuffman(HuffmanTable& table, const uint8_t* counts, const uint8_t* symbols, bool ac);
    void setStandardTables();
    void allocateImage(const char* failure);
    int parseHeader(const uint8_t* data, int size);
    // Decodes the scan into out, sized to width * height first.
    void decodeImage(const uint8_t* data, int size, Array<int>& out);
    static int decodeSymbol(BitReader& bits, const HuffmanTable& table);
    // The next n bits (1 to 16) as a signed value.
    int receiveExtend(BitReader& bits, int n) const;
    // Reads one block's 64 coefficients, natural order; whether any AC term is set.
    bool readBlock(BitReader& bits, Component& component, int16_t* coefficients);
    int readLongCode(BitReader& bits, const HuffmanTable& ac, int k, int16_t* coefficients) const;
    // Reads the blocks of one MCU: the luminance blocks, then Cb and Cr.
    void readMcu(BitReader& bits, int blocks, int16_t (*coefficients)[64], bool* anyAC);
    // Dequantises and transforms them into 64 samples, natural order.
    void transformBlock(const int16_t* coefficients, bool anyAC, int table, uint8_t* samples) const;
    // Its four-lane form (vector level 1 and up, without AVX2).
    void transformBlockVector(const int16_t* coefficients, const float* quant, uint8_t* samples) const;
    void convertRows(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int rows, int n, uint32_t* out,
                     int stride) const;
    // An MCU of 2x1, 1x2 or 2x2 luminance blocks and its chroma blocks to words.
    void convertSubsampled(const uint8_t (*luma)[64], const uint8_t* cb, const uint8_t* cr, int h, int v,
                           uint32_t* out, int stride) const;
    void fail(const char* message);

    uint8_t m_scale;
    int m_width;
    int m_height;
    int m_paddedWidth;
    int m_paddedHeight;
    // False after a header parse or a failure: the next prepare must rebuild everything.
    bool m_prepared;
    // Whether the image buffer holds the padded size of the set-up in force.
    bool m_ready;
    // Whether tables 0 and 1 hold the example tables at m_scale; a fresh decoder's scale is 0
    // but its tables are empty.
    bool m_scaleTables;
    Component m_components[3];
    uint16_t m_restartInterval;

    // Dequantisation multipliers, natural order, tables 0 to 3.
    float m_quant[4][64];
    HuffmanTable m_dcTables[4];
    HuffmanTable m_acTables[4];

    Array<int> m_image;

    // Range limit addressed from -256 (m_clip points at offset 0): 256 zeros, 0..255, 384 x 255,
    // 384 zeros, 0..127.
    uint8_t m_rangeLimit[256 + 256 + 384 + 384 + 128];
    const uint8_t* m_clip;
    int16_t m_extend[17];
    int16_t m_crToR[256];
    int16_t m_cbToB[256];
    // The two products of the green term in double precision: their difference, truncated, is the
    // green term of a chroma pair.
    struct GreenTerms {
        double fromCb[256];
        double fromCr[256];
    };
    static const GreenTerms& greenTerms();
    const GreenTerms* m_green; // shared by all decoders

    ByteArray m_file;
    String m_error;
};
