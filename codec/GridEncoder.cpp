/*
 * Codes the changed 16 x 16 boxes of a picture into the stream that GridDecoder reads.
 * generateBoxMap() compares the picture with m_grid, which keeps the last picture taken for each
 * cell, and lists the changed boxes by their number of colours; writePasses() then writes one pass
 * per type. m_codeState and m_codeStart describe the code written last so that a run can grow it,
 * and m_paletteMemory mirrors the viewer's palette so that colours are sent only when they differ.
 * A cell takes its new picture before the box is coded, so a later failure must call invalidate()
 * to have it sent again. setSize() has to come before encode(), which returns 0 without a grid.
 */
#include "codec/GridEncoder.h"

#include "base/Log.h"
#include "base/String.h"
#include "codec/ImageOps.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using namespace BoxStream;

namespace {

// Stored pictures of cells that never held one: no captured pixel (0x00RRGGBB) has this value.
const int NEVER_SENT = (int)0xCC000000;

// Palette entries a palette coding writes, by box type 1 to 5.
const int PALETTE_ENTRIES[6] = {0, 1, 2, 4, 8, 16};

// Copies a 16 x 16 box between pictures whose rows are the given strides apart; the fixed row size
// lets the compiler copy each row inline.
inline void copyBox(int* to, int toStride, const int* from, int fromStride)
{
    for (int r = 0; r < BOX_SIZE; ++r)
        memcpy(to + (size_t)r * toStride, from + (size_t)r * fromStride, sizeof(int) * BOX_SIZE);
}

// True when the 16 x 16 boxes at `a` and `b` (rows `strideA` and `strideB` apart) are equal.
inline bool sameBox(const int* a, int strideA, const int* b, int strideB)
{
    for (int r = 0; r < BOX_SIZE; ++r)
        if (memcmp(a + (size_t)r * strideA, b + (size_t)r * strideB, sizeof(int) * BOX_SIZE) != 0)
            return false;
    return true;
}

// Tries the common boxes cheaply: one colour, or two (text on a flat ground). Returns the number
// of colours (1 or 2) with the palette and, for two, the indices filled; 0 for more colours.
inline int classifyFew(const int* p, int* palette, uint8_t* indices)
{
    const int c0 = p[0];
    int i = 1;
    while (i < BOX_PIXELS && p[i] == c0)
        ++i;
    palette[0] = c0;
    if (i == BOX_PIXELS)
        return 1;
    // The first pixel that differs gives the second colour, so colours are numbered in order of
    // appearance, just as the longer search in classify() numbers them.
    const int c1 = p[i];
#ifdef __SSE2__
    const __m128i v0 = _mm_set1_epi32(c0);
    const __m128i v1 = _mm_set1_epi32(c1);
    const __m128i one = _mm_set1_epi8(1);
    // Collects all ones in the lane of every pixel that matches neither colour; a single one in
    // the box makes the result 0.
    __m128i bad = _mm_setzero_si128();
    for (int k = 0; k < BOX_PIXELS; k += 16) {
        __m128i is1[4];
        for (int q = 0; q < 4; ++q) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 4 * q));
            const __m128i e0 = _mm_cmpeq_epi32(v, v0);
            is1[q] = _mm_cmpeq_epi32(v, v1);
            bad = _mm_or_si128(bad, _mm_andnot_si128(_mm_or_si128(e0, is1[q]), _mm_set1_epi32(-1)));
        }
        // The compares give -1 or 0 per pixel and the signed packs keep both values, so 16 pixels
        // become 16 bytes in pixel order. The mask then turns -1 into index 1.
        const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(is1[0], is1[1]),
                                              _mm_packs_epi32(is1[2], is1[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(indices + k), _mm_and_si128(bytes, one));
    }
    if (_mm_movemask_epi8(bad) != 0)
        return 0;
#else
    for (int k = 0; k < BOX_PIXELS; ++k) {
        if (p[k] != c0 && p[k] != c1)
            return 0;
        indices[k] = p[k] == c1;
    }
#endif
    palette[1] = c1;
    return 2;
}

} // namespace

// ---- Box ----

GridEncoder::Box::Box()
    : m_boxType(0), column(0), row(0), left(0), top(0), right(15), bottom(15), index(0)
{
    picture.pixels.setSize(BOX_PIXELS);
    picture.width = BOX_SIZE;
    picture.height = BOX_SIZE;
    picture.fill(0);
    for (int& entry : palette)
        entry = PALETTE_FILLER;
}

// Box objects are reused from update to update, so one that reaches past the source is zeroed
// first; otherwise places the copy does not fill could show an earlier picture.
void GridEncoder::Box::load(const VideoFrame& source, int x, int y, int boxColumn, int boxRow)
{
    if (x < 0 || y < 0 || x + BOX_SIZE > source.width || y + BOX_SIZE > source.height)
        picture.fill(0);
    ImageOps::blit(picture.pixels.data(), BOX_SIZE, BOX_SIZE, source.pixels.data(), source.width,
                   source.height, 0, 0, BOX_SIZE, BOX_SIZE, x, y);
    place(x, y, boxColumn, boxRow);
}

// right and bottom are inclusive: a box at x = 32 ends at 47.
void GridEncoder::Box::place(int x, int y, int boxColumn, int boxRow)
{
    column = boxColumn;
    row = boxRow;
    left = x;
    top = y;
    right = x + 15;
    bottom = y + 15;
}

// Repeats the top left pixel in the columns past the picture's edge. That colour is already in the
// box, so padding cannot raise the number of colours and make the coding larger. visible must be
// at least 1, or the fill colour itself would come from outside the picture.
void GridEncoder::Box::padRight(int visible)
{
    int* p = picture.pixels.data();
    const int fill = p[0];
    for (int r = 0; r < BOX_SIZE; ++r)
        for (int c = visible; c < BOX_SIZE; ++c)
            p[r * BOX_SIZE + c] = fill;
}

// Runs after padRight() where both apply; the order does no harm, because neither changes pixel 0.
void GridEncoder::Box::padBottom(int visible)
{
    int* p = picture.pixels.data();
    const int fill = p[0];
    for (int i = visible * BOX_SIZE; i < BOX_PIXELS; ++i)
        p[i] = fill;
}

// Sets m_boxType from the number of colours: 1 to 5 choose a solid or palette coding, with indices
// filled for 2 and up, and 6 means JPEG. Palette entries that are not used hold PALETTE_FILLER, so
// comparing whole palettes gives a definite answer.
void GridEncoder::Box::classify()
{
    const int* p = picture.pixels.data();
    for (int& entry : palette)
        entry = PALETTE_FILLER;
    const int few = classifyFew(p, palette, indices);
    if (few > 0) {
        m_boxType = (unsigned)few;
        return;
    }
    palette[1] = PALETTE_FILLER;
    int colours = 1;
    int last = p[0];
    uint8_t lastIndex = 0;
    for (int i = 0; i < BOX_PIXELS; ++i) {
        const int pixel = p[i];
        // Neighbouring pixels are often equal, so the palette is searched only when the colour
        // changes.
        if (pixel != last) {
            int k = 0;
            while (k < colours && palette[k] != pixel)
                ++k;
            if (k == colours) {
                // The seventeenth colour settles it. Palette and indices are left half done, and
                // the JPEG coding reads neither.
                if (colours == 16) {
                    m_boxType = 6;
                    return;
                }
                palette[colours++] = pixel;
            }
            last = pixel;
            lastIndex = (uint8_t)k;
        }
        indices[i] = lastIndex;
    }
    // Three colours give type 3, which has room for four entries and uses 2 bits per pixel; nine
    // colours give type 5 with sixteen entries.
    m_boxType = colours == 1 ? 1 : colours == 2 ? 2 : colours <= 4 ? 3 : colours <= 8 ? 4 : 5;
}

// Compares every entry the coding would write, in order. Two boxes with the same colours that
// appear in a different order therefore count as different.
bool GridEncoder::Box::samePalette(const int* memory, int entries) const
{
    return memcmp(palette, memory, sizeof(int) * (size_t)entries) == 0;
}

void GridEncoder::Box::copyPalette(int* memory, int entries) const
{
    memcpy(memory, palette, sizeof(int) * (size_t)entries);
}

// ---- BoxGrid ----

GridEncoder::BoxGrid::BoxGrid() : width(0), height(0), columns(0), rows(0), count(0), m_stride(0)
{
}

// Everything that can throw comes before the new dimensions are set. Cells already present keep
// their state by cell number, not by their place on the screen, and added cells begin as
// CELL_EMPTY.
void GridEncoder::BoxGrid::setSize(int newWidth, int newHeight)
{
    const int newColumns = boxesFor(newWidth > 0 ? newWidth : 0);
    const int newRows = boxesFor(newHeight > 0 ? newHeight : 0);
    const long long cells = (long long)newColumns * newRows;
    // The buffer is indexed with int, so the limit is 8388607 cells of 256 pixels each.
    if (cells * BOX_PIXELS > INT_MAX)
        throw MemoryException();
    const int kept = m_state.size() < (int)cells ? m_state.size() : (int)cells;
    m_rowDiff.reserve((size_t)newColumns);
    m_pixels.setSize((int)cells * BOX_PIXELS);
    m_state.setSize((int)cells);
    for (int cell = kept; cell < (int)cells; ++cell)
        m_state[cell] = CELL_EMPTY;
    width = newWidth;
    height = newHeight;
    columns = newColumns;
    rows = newRows;
    count = (int)cells;
    m_stride = newColumns * BOX_SIZE;
    // The cells that keep their pictures hold zeros now; the layout moved with the size.
    fill(0);
}

// Leaves out cells that are still empty: prepareCell() overwrites such a cell before its first
// comparison, so writing to its memory now would be wasted. With no empty cell left, the whole
// buffer is filled in one go.
void GridEncoder::BoxGrid::fill(int value)
{
    int empty = 0;
    for (int cell = 0; cell < count; ++cell)
        empty += m_state[cell] == CELL_EMPTY;
    if (empty == 0) {
        std::fill(m_pixels.data(), m_pixels.data() + m_pixels.size(), value);
        return;
    }
    for (int cell = 0; cell < count; ++cell) {
        if (m_state[cell] == CELL_EMPTY)
            continue;
        int* p = cellPixels(cell % columns, cell / columns);
        for (int r = 0; r < BOX_SIZE; ++r)
            std::fill(p + (size_t)r * m_stride, p + (size_t)r * m_stride + BOX_SIZE, value);
    }
}

// Must run before a cell's picture is compared. It answers true when the box has to be sent even
// if its pixels are equal. An empty cell gives false but is filled with NEVER_SENT, which differs
// from any captured pixel, so the comparison itself reports the change.
bool GridEncoder::BoxGrid::prepareCell(int cell)
{
    if (m_state[cell] == CELL_EMPTY) {
        int* p = cellPixels(cell % columns, cell / columns);
        for (int r = 0; r < BOX_SIZE; ++r)
            std::fill(p + (size_t)r * m_stride, p + (size_t)r * m_stride + BOX_SIZE, NEVER_SENT);
        m_state[cell] = CELL_STORED;
        return false;
    }
    if (m_state[cell] == CELL_RESEND) {
        // The request is used up here, so a caller that gets true must send the box or invalidate
        // the cell again.
        m_state[cell] = CELL_STORED;
        return true;
    }
    return false;
}

// True means the box must be sent and the cell now holds its picture; false leaves the stored
// picture as it was.
bool GridEncoder::BoxGrid::compareAndStore(const Box& box)
{
    const int column = box.column;
    const int row = box.row;
    // A box outside the grid has no cell to compare with, so it counts as changed every time.
    if (count == 0 || column < 0 || row < 0 || column >= columns || row >= rows)
        return true;
    const bool forced = prepareCell(row * columns + column);
    const int* source = box.picture.pixels.data();
    int* stored = cellPixels(column, row);
    if (!forced && sameBox(source, BOX_SIZE, stored, m_stride))
        return false;
    copyBox(stored, m_stride, source, BOX_SIZE);
    return true;
}

// Sets changed[k] to 1 for each box of the band that must be sent, but stores nothing: the caller
// calls store() for those. There are no range checks, so the whole band must lie inside both the
// source picture and the grid.
void GridEncoder::BoxGrid::compareRow(const int* source, int stride, int column, int row, int boxes,
                                      uint8_t* changed)
{
    const int* stored = cellPixels(column, row);
    const int first = row * columns + column;
    // Comes before the quick comparison, so a cell waiting to be sent again is reported even when
    // the band is equal. The steps below only ever set entries to 1.
    for (int k = 0; k < boxes; ++k)
        changed[k] = prepareCell(first + k) ? 1 : 0;
    // Most bands of an update did not change: the library's compare of the band's pixel rows,
    // as fast as reading them can be, says so; only a band that differs is compared box by box.
    const size_t rowBytes = sizeof(int) * BOX_SIZE * (size_t)boxes;
    // Also tells where the detailed comparison starts: with 6 equal rows the vector loop begins at
    // row 4, since it takes four rows at a time, and the plain loop at row 6.
    int equalRows = 0;
    while (equalRows < BOX_SIZE &&
           memcmp(source + (size_t)equalRows * stride, stored + (size_t)equalRows * m_stride, rowBytes) == 0)
        ++equalRows;
    if (equalRows == BOX_SIZE)
        return;
    // Row by row over the rest of the band, so both pictures are read front to back as a plain
    // comparison of two frames would read them.
#ifdef __SSE2__
    m_rowDiff.resize((size_t)boxes * 4);
    __m128i* diff = reinterpret_cast<__m128i*>(m_rowDiff.data());
    // diff[k] is accessed directly as a vector, which needs 16-byte alignment. A buffer without it
    // falls through to the plain loop, which gives the same answer.
    const bool aligned = (reinterpret_cast<uintptr_t>(diff) & 15) == 0;
    if (aligned) {
        for (int k = 0; k < boxes; ++k)
            diff[k] = _mm_setzero_si128();
        // Four pixel rows at a time: eight streams in flight, one update of diff per box.
        for (int r = equalRows / 4 * 4; r < BOX_SIZE; r += 4) {
            const int* a0 = source + (size_t)r * stride;
            const int* b0 = stored + (size_t)r * m_stride;
            for (int k = 0; k < boxes; ++k) {
                __m128i d = diff[k];
                for (int q = 0; q < 4; ++q) {
                    const __m128i* a = reinterpret_cast<const __m128i*>(a0 + (size_t)q * stride + 16 * k);
                    const __m128i* b = reinterpret_cast<const __m128i*>(b0 + (size_t)q * m_stride + 16 * k);
                    d = _mm_or_si128(d, _mm_xor_si128(_mm_loadu_si128(a), _mm_loadu_si128(b)));
                    d = _mm_or_si128(d, _mm_xor_si128(_mm_loadu_si128(a + 1), _mm_loadu_si128(b + 1)));
                    d = _mm_or_si128(d, _mm_xor_si128(_mm_loadu_si128(a + 2), _mm_loadu_si128(b + 2)));
                    d = _mm_or_si128(d, _mm_xor_si128(_mm_loadu_si128(a + 3), _mm_loadu_si128(b + 3)));
                }
                diff[k] = d;
            }
        }
        // The differences of a box were gathered by exclusive or, so a single byte that is not
        // zero means some pixel changed.
        for (int k = 0; k < boxes; ++k)
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(diff[k], _mm_setzero_si128())) != 0xFFFF)
                changed[k] = 1;
        return;
    }
#endif
    // Starts from zeros because the vector path or an earlier band may have left other values
    // here.
    m_rowDiff.assign((size_t)boxes, 0);
    for (int r = equalRows; r < BOX_SIZE; ++r) {
        const int* a = source + (size_t)r * stride;
        const int* b = stored + (size_t)r * m_stride;
        for (int k = 0; k < boxes; ++k) {
            uint32_t d = 0;
            for (int i = 0; i < BOX_SIZE; ++i)
                d |= (uint32_t)(a[16 * k + i] ^ b[16 * k + i]);
            m_rowDiff[k] |= d;
        }
    }
    for (int k = 0; k < boxes; ++k)
        if (m_rowDiff[k])
            changed[k] = 1;
}

// Takes the picture without comparing or touching the cell's state, so compareRow() must have
// prepared the cell before.
void GridEncoder::BoxGrid::store(const int* source, int stride, int column, int row)
{
    copyBox(cellPixels(column, row), m_stride, source, stride);
}

// Makes the next comparison report this cell whatever its pixels are. A cell that is still empty
// needs no mark, since its first comparison finds a change anyway.
void GridEncoder::BoxGrid::invalidate(int column, int row)
{
    if (column < 0 || row < 0 || column >= columns || row >= rows)
        return;
    const int cell = row * columns + column;
    if (m_state[cell] == CELL_STORED)
        m_state[cell] = CELL_RESEND;
}

// ---- GridEncoder ----

GridEncoder::GridEncoder()
    : quality(90), progressive(false), cutPieces(false), partialThreshold(20000), log(nullptr), m_codeState(255),
      m_codeStart(0), m_changed(0), m_boxCount(0), m_changedRegions(nullptr)
{
    memset(m_paletteMemory, 0, sizeof(m_paletteMemory));
    m_jpeg.width = BOX_SIZE;
    m_jpeg.height = BOX_SIZE;
    // Matches the default quality of 90 after the conversion in writePasses().
    m_jpeg.setQuality(26);
    // Noisy screens can outgrow the up-front reservation; grow in large steps, not per code.
    output.setGrowBy(1 << 16);
}

GridEncoder::~GridEncoder()
{
}

// memmove() lets source and destination overlap.
void GridEncoder::copyPixels(int* destination, const int* source, int count)
{
    if (count > 0 && destination != source)
        memmove(destination, source, sizeof(int) * (size_t)count);
}

// Drops the changed regions as well, so until new ones are set encode() compares every box of its
// rectangle.
void GridEncoder::setSize(int width, int height)
{
    m_grid.setSize(width, height);
    m_changedRegions = nullptr;
}

// Compares pixels, not boxes: widths 97 and 100 need the same number of columns but are different
// sizes.
bool GridEncoder::hasSize(int width, int height)
{
    return m_grid.width == width && m_grid.height == height;
}

// Leaves the grid without cells, so encode() returns 0 until setSize() is called. The stored
// pictures and cell states are not cleared here; setSize() deals with them.
void GridEncoder::reset()
{
    m_grid.width = 0;
    m_grid.height = 0;
    m_grid.columns = 0;
    m_grid.rows = 0;
    m_grid.count = 0;
}

// Returns the size of the last piece only: what went out through onEncodePartial() before it is
// not counted. When there is nothing to encode it returns 0, and the listener gets onEncodeStart()
// without onEncodeFinished().
int GridEncoder::encode(const VideoFrame& picture, int x, int y, int width, int height)
{
    partialThreshold = 20000;
    if (listener)
        listener->onEncodeStart();
    if (m_grid.count == 0 || height <= 0 || width <= 0)
        return 0;

    // Pairs with UPDATE_START, on which the decoder resets its palette too; both sides then start
    // from black.
    memset(m_paletteMemory, 0, sizeof(m_paletteMemory));
    m_changed = 0;
    m_boxCount = 0;
    for (std::vector<int>& list : m_boxesOfType)
        list.clear();
    // A failure here does not end the update: the boxes listed before it have already been stored
    // in their cells, so they still have to be coded below.
    try {
        generateBoxMap(picture, x, y, width, height);
    } catch (...) {
        logf("GridEncoder::encode: calling generateBoxMap() : C Exception caught: %p",
             (const void*)&picture);
    }

    try {
        // Inside the try block because the cells already hold the new pictures: even a failed
        // reservation has to mark those boxes for sending again.
        output.setSize(0);
        // Computed in 64 bits, since the product can exceed an int; the reservation is capped at
        // 2^28 bytes.
        const long long reserve = (long long)width * 3 * height;
        output.reserve(reserve < (1 << 28) ? (int)reserve : (1 << 28));
        writePasses();
        if (listener)
            listener->onEncodeFinished(reinterpret_cast<const unsigned char*>(output.data()),
                                       output.size());
    } catch (...) {
        // The stream did not reach the listener whole: every box of it must go again.
        for (int i = 0; i < m_changed; ++i)
            m_grid.invalidate(m_boxes[i]->column, m_boxes[i]->row);
        throw;
    }
    return output.size();
}

// Writes the start code and then the six passes. Grouping boxes by type puts those with equal
// colours after one another more often, which is what runs and the codes without a palette depend
// on.
void GridEncoder::writePasses()
{
    // No code counts as the last one in state 255, so the first box cannot grow something left
    // from the previous update.
    m_codeState = 255;
    m_codeStart = 0;
    appendByte(UPDATE_START);
    // The decoder reads bit 0 of this byte as its refresh flag and then announces a frame after
    // every piece.
    appendByte(progressive ? 1 : 0);

    int q = quality < 0 ? 0 : quality > 100 ? 100 : quality;
    // Turns quality round into a scale where 0 is best: 90 gives 255 - 22950 / 100 = 255 - 229 =
    // 26. quality is clamped to 0 to 100 first, so the result always fits a byte.
    const uint8_t scale = (uint8_t)(255 - q * 255 / 100);
    if (m_jpeg.scale != scale) {
        m_jpeg.width = BOX_SIZE;
        m_jpeg.height = BOX_SIZE;
        m_jpeg.setQuality(scale);
    }
    for (unsigned t = 1; t <= 6; ++t)
        encodeBoxes(t);
}

// Hands out the next box of a pool that grows but is not emptied between updates. The box counts
// as changed at once; a caller that finds it unchanged must lower m_changed again.
GridEncoder::Box& GridEncoder::nextBox()
{
    if (m_changed == (int)m_boxes.size())
        m_boxes.push_back(std::unique_ptr<Box>(new Box));
    return *m_boxes[m_changed++];
}

// Marks each box touched by a changed region, with columns and rows counted from (x, y). From x =
// 0, a region at 30 that is 10 wide covers pixels 30 to 39, so it marks columns 30 >> 4 = 1 to 39
// >> 4 = 2.
void GridEncoder::markFilter(int x, int y, int columns, int rows)
{
    m_filterMap.setSize(columns * rows);
    memset(m_filterMap.data(), 0, (size_t)m_filterMap.size());
    for (int k = 0; k < m_changedRegions->size(); ++k) {
        const ChangedRegion& r = (*m_changedRegions)[k];
        if (r.width <= 0 || r.height <= 0)
            continue;
        // Every box the rectangle touches, counted from the rectangle being encoded.
        long long j0 = ((long long)r.x - x) >> 4;
        long long j1 = ((long long)r.x + r.width - 1 - x) >> 4;
        long long i0 = ((long long)r.y - y) >> 4;
        long long i1 = ((long long)r.y + r.height - 1 - y) >> 4;
        // Regions wholly outside are dropped before clamping, which would otherwise pull them onto
        // the border boxes.
        if (j1 < 0 || i1 < 0 || j0 >= columns || i0 >= rows)
            continue;
        if (j0 < 0)
            j0 = 0;
        if (i0 < 0)
            i0 = 0;
        if (j1 >= columns)
            j1 = columns - 1;
        if (i1 >= rows)
            i1 = rows - 1;
        for (long long i = i0; i <= i1; ++i)
            memset(m_filterMap.data() + i * columns + j0, 1, (size_t)(j1 - j0 + 1));
    }
}

// Finds the changed boxes of the rectangle in two ways. Whole boxes on the cells of the grid are
// compared a row at a time in the picture itself; padded boxes, boxes past the picture or the
// grid, and all boxes under a region filter are first copied into a Box and compared singly.
void GridEncoder::generateBoxMap(const VideoFrame& picture, int x, int y, int width, int height)
{
    const int n = boxesFor(width);
    const int m = boxesFor(height);
    const bool filter = m_changedRegions && m_changedRegions->size() > 0;
    if (filter)
        markFilter(x, y, n, m);
    m_boxCount = n * m;
    // Room for every box up front: once a cell has stored a box, listing it must not fail.
    for (std::vector<int>& list : m_boxesOfType)
        list.reserve((size_t)m_boxCount);
    m_rowChanged.resize((size_t)n);
    // Pixels of the rectangle in its last column and row of boxes; 0 means the last box is full
    // and needs no padding.
    const int padColumns = width % BOX_SIZE;
    const int padRows = height % BOX_SIZE;
    const int* source = picture.pixels.data();
    const int stride = picture.width;
    // Boxes of a row read in place: whole 16 x 16 boxes inside the picture on cells of the grid.
    int inPlace = 0;
    if (!filter && x >= 0 && y >= 0 && x % BOX_SIZE == 0 && y % BOX_SIZE == 0) {
        // For a picture and rectangle 100 wide with 7 columns of boxes, the last column has only 4
        // pixels and leaves 6 boxes; 100 / 16 = 6 allows the same number, and the seventh goes
        // through load().
        inPlace = n - (padColumns > 0 ? 1 : 0);
        inPlace = std::min(inPlace, (picture.width - x) / BOX_SIZE);
        inPlace = std::min(inPlace, m_grid.columns - x / BOX_SIZE);
        inPlace = std::max(inPlace, 0);
    }

    for (int i = 0; i < m; ++i) {
        const int top = y + BOX_SIZE * i;
        const bool lastRowPadded = padRows > 0 && i == m - 1;
        int firstLoaded = 0;
        // The conditions compareRow() and store() depend on: the band must be full height and lie
        // inside both the picture and the grid.
        if (inPlace > 0 && !lastRowPadded && top + BOX_SIZE <= picture.height &&
            top / BOX_SIZE < m_grid.rows) {
            const int* origin = source + (size_t)top * stride + x;
            m_grid.compareRow(origin, stride, x / BOX_SIZE, top / BOX_SIZE, inPlace,
                              m_rowChanged.data());
            for (int j = 0; j < inPlace; ++j) {
                if (!m_rowChanged[j])
                    continue;
                const int left = x + BOX_SIZE * j;
                // Taken before the cell stores the box, so a failure here loses no box.
                Box& box = nextBox();
                box.place(left, top, left / BOX_SIZE, top / BOX_SIZE);
                copyBox(box.picture.pixels.data(), BOX_SIZE, origin + BOX_SIZE * j, stride);
                m_grid.store(origin + BOX_SIZE * j, stride, box.column, box.row);
                addChangedBox(box, i * n + j);
            }
            // The loop below goes on after the boxes handled here; for a band that was not
            // compared in place it begins at 0.
            firstLoaded = inPlace;
        }
        for (int j = firstLoaded; j < n; ++j) {
            const int index = i * n + j;
            const int left = x + BOX_SIZE * j;
            // Outside the marked regions a box is still looked at when its cell waits to be sent
            // again, or a box that failed earlier would stay old until its area changed.
            if (filter && !m_filterMap[index] && !m_grid.awaitsResend(left / BOX_SIZE, top / BOX_SIZE))
                continue;
            Box& box = nextBox();
            box.load(picture, left, top, left / BOX_SIZE, top / BOX_SIZE);
            // Padding comes before the comparison, so the cell stores the padded picture and the
            // next update compares like with like.
            if (padColumns > 0 && j == n - 1)
                box.padRight(padColumns);
            if (lastRowPadded)
                box.padBottom(padRows);
            if (!m_grid.compareAndStore(box)) {
                // Gives the unchanged box back to the pool, so the next nextBox() call reuses it.
                --m_changed;
                continue;
            }
            addChangedBox(box, index);
        }
    }
}

// Expects the box to be the one nextBox() gave out last, because it is listed by number as
// m_changed - 1. index is the box's position in the encoded rectangle and grows along the lists,
// as the skips in encodeBoxes() require.
void GridEncoder::addChangedBox(Box& box, int index)
{
    box.index = index;
    box.classify();
    m_boxesOfType[box.m_boxType <= 6 ? box.m_boxType : 0].push_back(m_changed - 1);
}

// Writes one pass over the rectangle with the boxes of a single type. RESET puts the decoder at
// position 0, and gaps between boxes become skips: boxes 5, 6 and 9 give a skip of 5, two boxes, a
// skip of 3 and the last box.
void GridEncoder::encodeBoxes(unsigned boxType)
{
    reserveOutput(1);
    appendByte(RESET);
    m_codeState = 255;
    // The box the decoder's position points at within the current piece.
    int position = 0;
    const int entries = boxType <= 5 ? PALETTE_ENTRIES[boxType] : 0;

    for (int b : m_boxesOfType[boxType]) {
        Box& box = *m_boxes[b];
        // Kept so that a box that fails half way can be taken back as if it had not been started.
        const int outputSize = output.size();
        const uint8_t codeState = m_codeState;
        const int codeStart = m_codeStart;
        int paletteMemory[16];
        memcpy(paletteMemory, m_paletteMemory, sizeof(paletteMemory));
        try {
            if (box.index > position) {
                m_codeState = 255;
                writeSkip(box.index - position);
            }
            // Compared with what the viewer holds now, which may come from an earlier pass or from
            // a coding with a different number of entries.
            const bool withPalette = entries > 0 && !box.samePalette(m_paletteMemory, entries);
            if (boxType == 1) {
                encodeSolidBox(box, withPalette);
            } else if (boxType <= 5) {
                encodePaletteBox(box, withPalette);
                box.copyPalette(m_paletteMemory, entries);
                m_codeState = (uint8_t)boxType;
            } else {
                encodeJpegBox(box);
                m_codeState = 6;
            }
            // Not reached when the box fails, so the skip before the next box also passes over the
            // failed one.
            position = box.index + 1;
        } catch (...) {
            // Take back whatever the failed box wrote; the viewer keeps its old box until the
            // next update codes this one again.
            output.setSize(outputSize);
            m_codeState = codeState;
            m_codeStart = codeStart;
            memcpy(m_paletteMemory, paletteMemory, sizeof(paletteMemory));
            m_grid.invalidate(box.column, box.row);
            logf("GridEncoder::encodeBoxes: switch( box.m_boxType ) : C Exception caught: "
                 "bt: %d:%d %d/%d(%d)",
                 (int)box.m_boxType, (int)m_codeState, box.index, m_boxCount, m_boxCount);
            continue;
        }

        // Checked only between boxes: the decoder drops a code that is cut off at the end of a
        // piece, so each piece must hold whole codes.
        if ((progressive || cutPieces) && output.size() >= partialThreshold && listener) {
            listener->onEncodePartial(reinterpret_cast<const unsigned char*>(output.data()),
                                      output.size());
            output.setSize(0);
            m_codeState = 255;
            // The decoder starts every piece at position 0, so the new one has to begin by
            // skipping all boxes up to and including this one. The palette needs no repeating, as
            // the decoder keeps it from piece to piece.
            writeSkip(box.index + 1);
            m_codeState = 255;
        }
    }
}

void GridEncoder::reserveOutput(int n)
{
    output.reserveForAppend(n);
}

void GridEncoder::appendByte(uint8_t value)
{
    reserveOutput(1);
    output.add((char)value);
}

// Sends red, green and blue; the top byte is dropped, and the decoder puts its own in place.
void GridEncoder::appendColour(int colour)
{
    appendByte((uint8_t)(colour >> 16));
    appendByte((uint8_t)(colour >> 8));
    appendByte((uint8_t)colour);
}

void GridEncoder::writeSkip(int n)
{
    reserveOutput(8);
    if (m_codeState == 0 && n + 1 <= 65535) {
        const int total = n + 1;
        output.setSize(m_codeStart);
        m_codeState = 255;
        writeSkip(total);
        return;
    }
    if (m_codeState == 20 || m_codeState == 40) {
        const uint8_t* code = reinterpret_cast<const uint8_t*>(output.data()) + m_codeStart;
        const int old = m_codeState == 20 ? code[1] : code[1] * 256 + code[2];
        const long long total = (long long)old + n;
        if (total <= 65535) {
            output.setSize(m_codeStart);
            m_codeState = 255;
            writeSkip((int)total);
            return;
        }
    }
    // Uses the shortest code for each part: 1 takes one byte, up to 255 two bytes, and more takes
    // three, so 300 becomes SKIP_MUL_EXT, 1, 44. A longer distance is split, 70000 into 65535 and
    // 4465.
    while (n > 0) {
        const int chunk = n > 65535 ? 65535 : n;
        reserveOutput(3);
        m_codeStart = output.size();
        if (chunk == 1) {
            appendByte(SKIP);
            m_codeState = 0;
        } else if (chunk <= 255) {
            appendByte(SKIP_MUL);
            appendByte((uint8_t)chunk);
            m_codeState = 20;
        } else {
            appendByte(SKIP_MUL_EXT);
            appendByte((uint8_t)(chunk >> 8));
            appendByte((uint8_t)chunk);
            m_codeState = 40;
        }
        n -= chunk;
    }
}

// Writes a new code when the colour differs from the viewer's entry 0, and otherwise grows the run
// just written or starts a code without colour. A skip before the box changes m_codeState, so
// boxes with a gap between them cannot fall into one run.
void GridEncoder::encodeSolidBox(Box& box, bool withPalette)
{
    const int colour = box.palette[0];
    // Room for the largest code, so the appends below cannot move the buffer while code and end
    // point into it.
    reserveOutput(4);
    if (withPalette) {
        m_codeStart = output.size();
        appendByte(ONE_COLOR);
        appendColour(colour);
        box.m_boxType = ONE_COLOR;
        m_codeState = ONE_COLOR;
        m_paletteMemory[0] = colour;
        return;
    }
    // Runs grow the code just written, which is the last one in the output.
    uint8_t* code = reinterpret_cast<uint8_t*>(output.data()) + m_codeStart;
    uint8_t* end = reinterpret_cast<uint8_t*>(output.data()) + output.size();
    switch (m_codeState) {
    case ONE_COLOR:
    case ONE_COLOR_NOPAL:
        // The second box turns the single code into a run in place: the opcode changes, the colour
        // stays where it is and the count 2 is added behind it.
        code[0] = m_codeState == ONE_COLOR ? ONE_COLOR_MUL : ONE_COLOR_MUL_NOPAL;
        m_codeState = code[0];
        appendByte(2);
        return;
    case ONE_COLOR_MUL:
    case ONE_COLOR_MUL_NOPAL:
        if (end[-1] < 255) {
            ++end[-1];
        } else {
            // The count outgrows one byte at 256: the old count byte becomes the high byte 1, and
            // a low byte 0 follows it.
            code[0] = m_codeState == ONE_COLOR_MUL ? ONE_COLOR_MUL_EXT : ONE_COLOR_MUL_EXT_NOPAL;
            m_codeState = code[0];
            end[-1] = 0x01;
            appendByte(0x00);
        }
        return;
    case ONE_COLOR_MUL_EXT:
    case ONE_COLOR_MUL_EXT_NOPAL: {
        const int count = end[-2] * 256 + end[-1] + 1;
        // A full run is left as it is, and the box starts a new code without a colour, since the
        // viewer's entry 0 is still right.
        if (count <= 65534) {
            end[-2] = (uint8_t)(count >> 8);
            end[-1] = (uint8_t)count;
            return;
        }
        break;
    }
    default:
        break;
    }
    m_codeStart = output.size();
    appendByte(ONE_COLOR_NOPAL);
    box.m_boxType = ONE_COLOR_NOPAL;
    m_codeState = ONE_COLOR_NOPAL;
}

// Writes the opcode, the palette if it is needed, and 32 bytes of map for each bit per pixel. A
// type 3 box takes 1 + 12 + 64 = 77 bytes with its palette and 65 without.
void GridEncoder::encodePaletteBox(Box& box, bool withPalette)
{
    const int type = (int)box.m_boxType;
    const int entries = PALETTE_ENTRIES[type];
    const int bits = type - 1;
    reserveOutput(1 + (withPalette ? 3 * entries : 0) + 32 * bits);
    m_codeStart = output.size();
    // The codes without a palette lie 20 above those with one; the decoder tells them apart by
    // whether the opcode is below 20.
    appendByte((uint8_t)(withPalette ? type : type + 20));
    if (withPalette) {
        for (int k = 0; k < entries; ++k)
            appendColour(box.palette[k]);
    }
    const int mapStart = output.size();
    // Grows the output first, so the bitmap is packed straight into its place without another
    // copy.
    output.setSize(mapStart + 32 * bits);
    packBitmap(box.indices, bits, reinterpret_cast<uint8_t*>(output.data()) + mapStart);
}

void GridEncoder::encodeJpegBox(Box& box)
{
    m_jpeg.encode(box.picture.pixels.data(), m_jpegBuffer);
    const int length = m_jpegBuffer.size();
    // The length field has two bytes. The throw is caught in encodeBoxes(), which removes the box
    // from this update and marks its cell to be sent again.
    if (length > 65535)
        throw MemoryException();
    reserveOutput(3 + length);
    m_codeStart = output.size();
    appendByte(JPEG_BOX);
    appendByte((uint8_t)(length >> 8));
    appendByte((uint8_t)length);
    output.append(m_jpegBuffer.data(), length);
}

void GridEncoder::logf(const char* format, ...)
{
    if (!log || !log->isEnabled())
        return;
    va_list args;
    va_start(args, format);
    // Logging runs inside the handlers of failed steps: it must not fail the update itself.
    try {
        String line("GridEncoder:  ");
        String message;
        message.format(format, args);
        line.append(message);
        log->write("%s", line.c_str());
    } catch (...) {
    }
    // Stands after the handler so that it also runs when formatting or writing throws.
    va_end(args);
}
