// The box stream of screen updates: the screen cut into 16 x 16 boxes numbered in row order,
// each changed box coded in one of a few fixed ways. Peers and stored recordings speak it, so
// every byte below is part of the format. Multi-byte values are big-endian.
//
// Screen header, 6 bytes, before a series of updates and whenever the whole screen is resent:
//   offset 0  2 bytes  screen width in pixels
//   offset 2  2 bytes  screen height in pixels
//   offset 4  1 byte   JPEG scale factor of the JPEG boxes that follow (26 for quality 90)
//   offset 5  1 byte   presenter's screen scale in percent (kept, not used by decoders)
//
// Codes: an opcode byte and its operands. Colours are 3 bytes R, G, B; counts of one byte hold
// 1..255, of two bytes 1..65535. Palette codes write their colours into the first palette
// entries; _NOPAL codes use the entries as they stand. Other opcodes are one byte, skipped.
//   0   SKIP                    -                         position += 1
//   20  SKIP_MUL                n (1)                     position += n
//   40  SKIP_MUL_EXT            n (2)                     position += n
//   1   1_COLOR                 R G B                     one box; entry 0 = colour
//   21  1_COLORS_NOPAL          -                         one box of entry 0
//   41  1_COLOR_MUL             R G B, n (1)              n boxes; entry 0 = colour
//   42  1_COLOR_MUL_NOPAL       n (1)                     n boxes of entry 0
//   43  1_COLOR_MUL_EXT         R G B, n (2)              as 41
//   44  1_COLOR_MUL_EXT_NOPAL   n (2)                     as 42
//   2   2_COLORS                2 colours, bit map 32     one box, entries 0..1
//   22  2_COLORS_NOPAL          bit map 32
//   3   4_COLORS                4 colours, bit map 64     entries 0..3
//   23  4_COLORS_NOPAL          bit map 64
//   4   8_COLORS                8 colours, bit map 96     entries 0..7
//   24  8_COLORS_NOPAL          bit map 96
//   5   16_COLORS               16 colours, bit map 128   entries 0..15
//   25  16_COLORS_NOPAL         bit map 128
//   6   X_COLORS                L (2), L bytes            one box, abbreviated 16 x 16 JPEG
//   7   X_COLORS                768 bytes                 one box, raw R G B of pixels 0..255
//   200 RESET                   -                         position = 0
//   201 (start of update)       flags (1)                 refresh = bit 0; palette = 16 x black
// A box code advances the position by one (a run by its count). Each decode call starts at
// position 0, so later pieces of an update begin with a skip.
//
// Bit maps: b = 1, 2, 3 or 4 bits per pixel for 2, 4, 8, 16 colours; pixel i takes bits b*i to
// b*i + b - 1 of the map, bits counted from the least significant bit of its first byte up, and
// the first of them is the most significant bit of the palette index.
#pragma once

#include <cstdint>

namespace BoxStream {

enum Opcode : uint8_t {
    SKIP = 0,
    SKIP_MUL = 20,
    SKIP_MUL_EXT = 40,
    ONE_COLOR = 1,
    ONE_COLOR_NOPAL = 21,
    ONE_COLOR_MUL = 41,
    ONE_COLOR_MUL_NOPAL = 42,
    ONE_COLOR_MUL_EXT = 43,
    ONE_COLOR_MUL_EXT_NOPAL = 44,
    TWO_COLORS = 2,
    FOUR_COLORS = 3,
    EIGHT_COLORS = 4,
    SIXTEEN_COLORS = 5,
    TWO_COLORS_NOPAL = 22,
    FOUR_COLORS_NOPAL = 23,
    EIGHT_COLORS_NOPAL = 24,
    SIXTEEN_COLORS_NOPAL = 25,
    JPEG_BOX = 6,
    RAW_BOX = 7,
    RESET = 200,
    UPDATE_START = 201,
};

enum {
    BOX_SIZE = 16,
    BOX_PIXELS = 256,
    SCREEN_HEADER_SIZE = 6,
    RAW_BOX_BYTES = 768,
    // The palette memory every decoder starts an update with: black with the top byte set.
    PALETTE_FILLER = (int)0xFF000000,
};

struct ScreenHeader {
    int width;
    int height;
    uint8_t jpegScale;
    uint8_t presenterScale;
};

void writeScreenHeader(const ScreenHeader& header, unsigned char* out);
ScreenHeader readScreenHeader(const unsigned char* in);

inline int boxesFor(int pixels)
{
    return (pixels + BOX_SIZE - 1) / BOX_SIZE;
}

// Bits per pixel of a palette of 2, 4, 8 or 16 colours (1 to 4), from the palette box's opcode
// number 2 to 5 (or 22 to 25).
inline int bitsForPaletteCode(int opcode)
{
    return (opcode >= 20 ? opcode - 20 : opcode) - 1;
}

// Packs 256 palette indices of `bits` bits each into the 32 * bits bytes of a bit map.
void packBitmap(const uint8_t* indices, int bits, uint8_t* out);
// Reads the 32 * bits bytes of a bit map into 256 palette indices.
void unpackBitmap(const uint8_t* in, int bits, uint8_t* indices);
// The same map read straight into the 256 colours it picks from palette (1 << bits entries).
void unpackColours(const uint8_t* in, int bits, const int* palette, int* out);

} // namespace BoxStream
