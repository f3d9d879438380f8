/*
 * Walks a piece of the box stream code by code, decodes each box and reports it with its place on
 * the screen. reset() and then setScreenInfo() must come first, because decode() ignores data
 * while the grid has no columns or rows. Each decode() call starts at position 0, while the
 * palette and the refresh flag last from one piece to the next until UPDATE_START sets them again.
 * A decoded picture lies either in m_box, which the next box overwrites, or in the cache of
 * one-colour boxes, where m_cached points to it for that one code.
 */
#include "codec/GridDecoder.h"

#include "codec/BoxStream.h"
#include "codec/ImageOps.h"

#include <climits>
#include <cstring>

using namespace BoxStream;

namespace {

// Index 0 tints one-colour boxes, 1 to 4 tint palette boxes by their bits per pixel, and JPEG_TINT
// serves JPEG boxes.
const int DEBUG_TINTS[11] = {(int)0xFFFF0000, (int)0xFF00FF00, (int)0xFF0000FF, (int)0xFFFFFF00,
                             (int)0xFF00FFFF, (int)0xFFC48400, (int)0xFFC48400, (int)0xFF0084C4,
                             (int)0xFF00C400, (int)0xFFA0A0F0, (int)0xFFE0C0A0};
const int JPEG_TINT = 10;
const int CACHE_SLOTS = 20;

} // namespace

// Reads operands of one piece; every read is checked against what is left.
class GridDecoder::Reader {
public:
    Reader(const unsigned char* data, int length) : m_p(data), m_left(length > 0 ? length : 0) {}
    bool atEnd() const { return m_left == 0; }
    // The reads below do not look at m_left themselves: a caller must first ask has() for every
    // byte it is going to read.
    bool has(int n) const { return m_left >= n; }
    int byte()
    {
        --m_left;
        return *m_p++;
    }
    // High byte first: 1 and 44 give 300.
    int word()
    {
        m_left -= 2;
        m_p += 2;
        return m_p[-2] * 256 + m_p[-1];
    }
    int colour()
    {
        m_left -= 3;
        m_p += 3;
        return (m_p[-3] << 16) | (m_p[-2] << 8) | m_p[-1];
    }
    const unsigned char* take(int n)
    {
        const unsigned char* start = m_p;
        m_p += n;
        m_left -= n;
        return start;
    }

private:
    const unsigned char* m_p;
    int m_left;
};

GridDecoder::GridDecoder()
    : markBoxes(false), refreshFlag(false), presenterScale(0), m_debugMode(false),
      m_cached(nullptr), m_width(0), m_height(0), m_columns(0), m_rows(0)
{
    // Also gives m_tint and m_palette their first values, which the initialiser list leaves out.
    reset();
}

GridDecoder::~GridDecoder()
{
}

// The tint is combined with decoded colours by a bitwise or. PALETTE_FILLER is already part of
// that or, so storing it here means no tint.
void GridDecoder::setDebugMode(bool on)
{
    m_debugMode = on;
    for (int k = 0; k < 11; ++k)
        m_tint[k] = on ? DEBUG_TINTS[k] : PALETTE_FILLER;
}

void GridDecoder::reset()
{
    // Debug mode outlives a reset; this call only rebuilds the tints for the mode already chosen.
    setDebugMode(m_debugMode);
    m_box.pixels.setSize(BOX_PIXELS);
    m_box.width = BOX_SIZE;
    m_box.height = BOX_SIZE;
    m_box.fill(0);
    // With the size back at 0, the next header reports its size to the listener even if it equals
    // the one before the reset.
    m_width = 0;
    m_height = 0;
    m_columns = 0;
    m_rows = 0;
    refreshFlag = false;
    for (int& entry : m_palette)
        entry = PALETTE_FILLER;
    m_jpeg.prepareQuality(70, BOX_SIZE, BOX_SIZE);
    m_cache.setSize(CACHE_SLOTS);
    m_cached = nullptr;
    presenterScale = 0;
}

// The header comes without a length, so the caller must make sure it holds everything
// readScreenHeader() reads.
void GridDecoder::setScreenInfo(const unsigned char* header)
{
    if (!header)
        return;
    for (int& entry : m_palette)
        entry = PALETTE_FILLER;
    const int oldWidth = m_width;
    const int oldHeight = m_height;
    const ScreenHeader h = readScreenHeader(header);
    m_width = h.width;
    m_height = h.height;
    m_jpeg.prepare(h.jpegScale, BOX_SIZE, BOX_SIZE);
    presenterScale = h.presenterScale;
    m_columns = boxesFor(m_width);
    m_rows = boxesFor(m_height);
    // The listener is told after the grid has its new size, and only when the size really changed,
    // since a header may repeat it.
    if (listener && (m_width != oldWidth || m_height != oldHeight))
        listener->onFrameSizeChanged(m_width, m_height);
}

void GridDecoder::decode(const unsigned char* data, int length)
{
    if (m_columns == 0 || m_rows == 0)
        return;
    Reader in(data, data ? length : 0);
    // 64 bits: hostile counts cannot wrap it.
    long long position = 0;
    while (!in.atEnd()) {
        // Cleared for each code; otherwise a box decoded into m_box would be reported with the
        // cached picture of an earlier one-colour box.
        m_cached = nullptr;
        const int opcode = in.byte();
        int count = 1;
        bool box = true;
        bool complete = true;
        switch (opcode) {
        case SKIP:
            ++position;
            box = false;
            break;
        case SKIP_MUL:
            complete = in.has(1);
            if (complete)
                position += in.byte();
            box = false;
            break;
        case SKIP_MUL_EXT:
            complete = in.has(2);
            if (complete)
                position += in.word();
            box = false;
            break;
        case RESET:
            // The encoder starts each of its passes with this code, so one piece can run over the
            // screen several times.
            position = 0;
            box = false;
            break;
        case UPDATE_START:
            complete = in.has(1);
            if (complete) {
                refreshFlag = (in.byte() & 1) != 0;
                // The encoder clears its own palette memory at the start of an update; the two
                // must agree, or codes without a palette would show wrong colours.
                for (int& entry : m_palette)
                    entry = PALETTE_FILLER;
            }
            box = false;
            break;
        case ONE_COLOR:
        case ONE_COLOR_NOPAL:
            complete = decodeSolid(in, opcode, opcode == ONE_COLOR);
            break;
        case ONE_COLOR_MUL:
        case ONE_COLOR_MUL_NOPAL:
        case ONE_COLOR_MUL_EXT:
        case ONE_COLOR_MUL_EXT_NOPAL:
            complete = decodeSolidRun(in, opcode, count);
            break;
        case TWO_COLORS:
        case FOUR_COLORS:
        case EIGHT_COLORS:
        case SIXTEEN_COLORS:
        case TWO_COLORS_NOPAL:
        case FOUR_COLORS_NOPAL:
        case EIGHT_COLORS_NOPAL:
        case SIXTEEN_COLORS_NOPAL:
            complete = decodePaletteBox(in, opcode);
            break;
        case JPEG_BOX:
            complete = decodeJpegBox(in);
            break;
        case RAW_BOX:
            complete = decodeRawBox(in);
            break;
        default:
            box = false;
            break;
        }
        // Leaves the loop over the piece, not just the switch: with operands cut off, the start of
        // the next code is unknown.
        if (!complete)
            break;
        if (box) {
            report(m_cached ? *m_cached : m_box, position, count);
            // A run with count 0 still covers one box, by the same rule as in report().
            position += count > 1 ? count : 1;
        }
    }
    // The flag stays set between UPDATE_START codes, so a progressive update sent in several
    // pieces is announced after each of them.
    if (listener && refreshFlag)
        listener->onFrameDecoded();
}

// Position 9 on a grid of 7 columns is column 2 of row 1, so the box is reported at (32, 16). A
// run goes on into the following rows.
void GridDecoder::report(const VideoFrame& picture, long long position, int count)
{
    if (!listener)
        return;
    const int widthRest = m_width % BOX_SIZE;
    const int heightRest = m_height % BOX_SIZE;
    const int runLength = count > 1 ? count : 1;
    for (int k = 0; k < runLength; ++k) {
        const long long at = position + k;
        const long long row = at / m_columns;
        const int column = (int)(at % m_columns);
        // Keeps 16 * row + 16 within an int; later boxes of the run lie further down still, so the
        // run can end here.
        if (row > (INT_MAX - BOX_SIZE) / BOX_SIZE)
            return;
        // A screen 100 wide has widthRest 4, so the box in the last column is reported 4 wide
        // although its picture keeps 16 columns.
        const int w = widthRest && column == m_columns - 1 ? widthRest : BOX_SIZE;
        const int h = heightRest && row >= m_rows - 1 ? heightRest : BOX_SIZE;
        listener->onRectDecoded(picture, BOX_SIZE * column, BOX_SIZE * (int)row, w, h);
    }
}

bool GridDecoder::decodeSolid(Reader& in, int opcode, bool withColour)
{
    if (withColour) {
        if (!in.has(3))
            return false;
        m_palette[0] = m_tint[0] | PALETTE_FILLER | in.colour();
    }
    // Marks are drawn into the picture, so this path needs m_box; marking a cached picture would
    // change it for later boxes of the same colour.
    if (markBoxes) {
        m_box.fill(m_palette[0]);
        drawMarks(opcode, false);
        return true;
    }
    m_cached = &m_cache.lookup(m_palette[0]);
    return true;
}

bool GridDecoder::decodeSolidRun(Reader& in, int opcode, int& count)
{
    const bool withColour = opcode == ONE_COLOR_MUL || opcode == ONE_COLOR_MUL_EXT;
    // Relies on the order of the opcodes: both forms with a one-byte count lie at or below
    // ONE_COLOR_MUL_NOPAL and both longer forms above it.
    const int countBytes = opcode <= ONE_COLOR_MUL_NOPAL ? 1 : 2;
    // The whole code must be there before anything of it takes effect.
    if (!in.has((withColour ? 3 : 0) + countBytes))
        return false;
    decodeSolid(in, opcode, withColour);
    count = countBytes == 1 ? in.byte() : in.word();
    return true;
}

bool GridDecoder::decodePaletteBox(Reader& in, int opcode)
{
    const bool withPalette = opcode < 20;
    const int bits = bitsForPaletteCode(opcode);
    const int entries = 1 << bits;
    // 256 pixels of the given bits make 256 * bits / 8 bytes. Four colours use 2 bits, so the map
    // takes 64 bytes and the palette, if sent, 12 more.
    const int mapBytes = 32 * bits;
    if (!in.has((withPalette ? 3 * entries : 0) + mapBytes))
        return false;
    // Without a palette of its own the box uses the entries left by earlier codes, including entry
    // 0 from one-colour boxes.
    if (withPalette) {
        const int tint = m_tint[bits];
        for (int k = 0; k < entries; ++k)
            m_palette[k] = tint | PALETTE_FILLER | in.colour();
    }
    unpackColours(in.take(mapBytes), bits, m_palette, m_box.pixels.data());
    if (markBoxes)
        drawMarks(opcode, withPalette);
    return true;
}

bool GridDecoder::decodeJpegBox(Reader& in)
{
    if (!in.has(2))
        return false;
    const int length = in.word();
    if (!in.has(length))
        return false;
    const unsigned char* stream = in.take(length);
    m_jpeg.decodeScan(reinterpret_cast<const char*>(stream), length, m_jpegPixels);
    if (m_box.pixels.size() != BOX_PIXELS) {
        m_box.pixels.setSize(BOX_PIXELS);
        m_box.width = BOX_SIZE;
        m_box.height = BOX_SIZE;
    }
    // The decoded size is the JPEG decoder's to decide, so the copy is held to what fits in a box.
    const int n = m_jpegPixels.size() < BOX_PIXELS ? m_jpegPixels.size() : BOX_PIXELS;
    memcpy(m_box.pixels.data(), m_jpegPixels.data(), sizeof(int) * (size_t)n);
    if (m_debugMode) {
        const int t = m_tint[JPEG_TINT];
        int* p = m_box.pixels.data();
        for (int i = 0; i < n; ++i) {
            int mixed = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                // One part tint to two parts picture: tint 224 over a channel of 32 gives (224 +
                // 64) / 3 = 96.
                const int channel = (((t >> shift) & 0xFF) + 2 * ((p[i] >> shift) & 0xFF)) / 3;
                mixed |= channel << shift;
            }
            p[i] = (p[i] & (int)0xFF000000) | mixed;
        }
    }
    return true;
}

bool GridDecoder::decodeRawBox(Reader& in)
{
    // One check covers all 256 three-byte colours, so the loop needs none.
    if (!in.has(RAW_BOX_BYTES))
        return false;
    int* p = m_box.pixels.data();
    for (int i = 0; i < BOX_PIXELS; ++i)
        p[i] = PALETTE_FILLER | in.colour();
    return true;
}

// Each corner gets three pixels in an L shape, for the top right one (15, 0), (14, 0) and (15, 1).
// The four dots near the middle appear only when the code carried its own colours.
void GridDecoder::drawMarks(int opcode, bool withPalette)
{
    int colour;
    switch (opcode) {
    case ONE_COLOR:
    case ONE_COLOR_NOPAL:
        colour = 0x00FF00;
        break;
    case ONE_COLOR_MUL:
    case ONE_COLOR_MUL_NOPAL:
        colour = 0xA0A0A0;
        break;
    case ONE_COLOR_MUL_EXT:
    case ONE_COLOR_MUL_EXT_NOPAL:
        colour = 0xD0D0D0;
        break;
    case TWO_COLORS:
    case TWO_COLORS_NOPAL:
        colour = 0x00A0A0;
        break;
    case FOUR_COLORS:
    case FOUR_COLORS_NOPAL:
        colour = 0x0000D0;
        break;
    case EIGHT_COLORS:
    case EIGHT_COLORS_NOPAL:
        colour = 0xD00000;
        break;
    default:
        colour = 0xA000A0;
        break;
    }
    int* p = m_box.pixels.data();
    const int last = BOX_SIZE - 1;
    const int corners[4][2] = {{0, 0}, {last, 0}, {0, last}, {last, last}};
    for (const auto& corner : corners) {
        const int x = corner[0];
        const int y = corner[1];
        const int dx = x == 0 ? 1 : -1;
        const int dy = y == 0 ? 1 : -1;
        p[y * BOX_SIZE + x] = colour;
        p[y * BOX_SIZE + x + dx] = colour;
        p[(y + dy) * BOX_SIZE + x] = colour;
    }
    if (withPalette) {
        const int dots[4][2] = {{7, 7}, {9, 7}, {9, 9}, {7, 9}};
        for (const auto& dot : dots)
            p[dot[1] * BOX_SIZE + dot[0]] = colour;
    }
}
