// The presenter's screen encoder: keeps the picture last sent for every 16 x 16 box of the
// screen, and per update writes a box stream (BoxStream.h) of only the boxes whose pixels changed,
// in six passes from the cheapest coding up: one colour (with runs), 2, 4, 8 and 16 colour
// palettes, then JPEG boxes.
//
// One thread uses an encoder; the listener is called on it. encode() catches every exception
// raised while examining or coding boxes, logs it and completes the update with what could be
// coded: a box whose coding failed leaves no bytes in the stream and is coded again by the next
// update, so viewers never keep a stale box. MemoryException can reach the caller from setSize
// and from growth of the output outside those steps.
#pragma once

#include "base/Array.h"
#include "codec/BoxStream.h"
#include "codec/IEncoder.h"
#include "codec/JPEGEncoder.h"
#include "codec/VideoFrame.h"

#include <cstdint>
#include <memory>
#include <vector>

class Log;

class GridEncoder : public IEncoder {
public:
    // A screen rectangle in pixels whose boxes are examined when a changed-region list is set.
    struct ChangedRegion {
        int x;
        int y;
        int width;
        int height;
    };

    // One changed box of the rectangle being encoded.
    struct Box {
        Box();
        // Copies the 16 x 16 region at (x, y) of the picture, clipped, and sets the box's place.
        void load(const VideoFrame& picture, int x, int y, int column, int row);
        // Sets the box's place without touching its pixels.
        void place(int x, int y, int column, int row);
        // Repeats pixel 0 over the columns (rows) from `visible` to 15.
        void padRight(int visible);
        void padBottom(int visible);
        // Sets m_boxType by the number of colours and, up to 16, the palette in order of
        // first appearance (unused entries 0xFF000000).
        void classify();
        bool samePalette(const int* memory, int entries) const;
        void copyPalette(int* memory, int entries) const;

        VideoFrame picture;
        unsigned m_boxType;
        int palette[16];
        // Palette entry of every pixel, filled by classify() for boxes of up to 16 colours.
        uint8_t indices[256];
        int column;
        int row;
        int left;
        int top;
        int right;
        int bottom;
        // Number of the box within the rectangle, in row order.
        int index;
    };

    // The pictures last coded for every cell of the screen, kept as one screen-sized picture
    // (cell (c, r) at pixel (16 c, 16 r)) so that finding unchanged boxes reads memory in order.
    class BoxGrid {
    public:
        BoxGrid();
        void setSize(int width, int height);
        // Sets every stored picture that has pixels to the value.
        void fill(int value);
        // True when the box differs from the stored picture of its cell, which then takes it.
        // A cell off the grid stores nothing and counts as changed.
        bool compareAndStore(const Box& box);
        // Compares one row of boxes read in place from a picture (16 pixel rows `stride` apart,
        // the first box at `source`, cell `column` onward) and sets changed[k] for each of the
        // `boxes` boxes; stores nothing. The cells must lie on the grid.
        void compareRow(const int* source, int stride, int column, int row, int boxes,
                        uint8_t* changed);
        // Stores a box read in place from a picture into its cell.
        void store(const int* source, int stride, int column, int row);
        // Makes the cell count as changed at its next comparison.
        void invalidate(int column, int row);
        // Whether the cell waits to be coded again; a changed-region list does not skip it.
        bool awaitsResend(int column, int row) const
        {
            return column >= 0 && row >= 0 && column < columns && row < rows &&
                   m_state[row * columns + column] == CELL_RESEND;
        }

        int width;
        int height;
        int columns;
        int rows;
        int count;

    private:
        enum CellState : uint8_t { CELL_EMPTY = 0, CELL_STORED = 1, CELL_RESEND = 2 };
        int* cellPixels(int column, int row)
        {
            return m_pixels.data() + ((size_t)row * m_stride + column) * BoxStream::BOX_SIZE;
        }
        // Gives a cell that never held a picture one; true when the cell must count as changed
        // whatever its pixels.
        bool prepareCell(int cell);

        Array<int, int> m_pixels;
        // Pixels per row of m_pixels: 16 per column.
        int m_stride;
        // Whether each cell holds a picture; kept in index order when the size changes.
        Array<uint8_t, uint8_t> m_state;
        std::vector<uint32_t> m_rowDiff;
    };

    GridEncoder();
    ~GridEncoder() override;

    int type() override { return ENCODER_TYPE_GRID; }
    void setListener(IEventListener* newListener) override { listener = newListener; }
    void setSize(int width, int height) override;
    bool hasSize(int width, int height) override;
    int encode(const VideoFrame& picture, int x, int y, int width, int height) override;
    bool isEmpty() override { return m_grid.count == 0; }
    void reset() override;
    void setChangedRegions(const Array<ChangedRegion>* list) { m_changedRegions = list; }

    BoxGrid& boxGrid() { return m_grid; }

    // An overlap-safe copy of 32-bit values.
    static void copyPixels(int* destination, const int* source, int count);

    ByteArray output;
    int quality;
    // Progressive sets the stream's flag (the viewer shows the picture as it decodes) and cuts
    // the stream into pieces of about partialThreshold bytes, each handed on as it is done;
    // cutPieces cuts without the flag, so sending overlaps coding and the viewer still shows
    // each picture whole.
    bool progressive;
    bool cutPieces;
    int partialThreshold;
    Log* log;

protected:
    // Coders of one box, each appending its code to the output (overridden by tests to fail).
    virtual void encodeSolidBox(Box& box, bool withPalette);
    virtual void encodePaletteBox(Box& box, bool withPalette);
    virtual void encodeJpegBox(Box& box);

    void logf(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    void generateBoxMap(const VideoFrame& picture, int x, int y, int width, int height);
    void markFilter(int x, int y, int columns, int rows);
    void writePasses();
    Box& nextBox();
    void addChangedBox(Box& box, int index);
    void encodeBoxes(unsigned boxType);
    void writeSkip(int n);
    void appendByte(uint8_t value);
    void appendColour(int colour);
    // Makes room for n more bytes before a code is written, so a code is never left half-made.
    void reserveOutput(int n);

    BoxGrid m_grid;
    ByteArray m_jpegBuffer;
    uint8_t m_codeState;
    // Where the last code written begins in the output, for merging skips and runs.
    int m_codeStart;
    // Changed boxes of the rectangle in row order; m_boxes[0 .. m_changed - 1] are in use.
    std::vector<std::unique_ptr<Box>> m_boxes;
    // The changed boxes of each box type 1 to 6, as indices into m_boxes, in row order.
    std::vector<int> m_boxesOfType[7];
    std::vector<uint8_t> m_rowChanged;
    int m_changed;
    int m_boxCount;
    int m_paletteMemory[16];
    JPEGEncoder m_jpeg;
    const Array<ChangedRegion>* m_changedRegions;
    ByteArray m_filterMap;
};
