// Turns screen headers and box-stream pieces (BoxStream.h) back into 16 x 16 pictures and hands
// each to the listener with the screen rectangle it covers.
//
// Input comes from the network and from recordings and is never trusted: every operand is checked
// against the bytes of the piece before it is read, a code that would run past the piece ends
// that piece (the boxes before it stay drawn), unknown opcodes are skipped as one byte. Positions
// past the grid are passed on and listeners clip; a position whose coordinates no int can hold is
// not reported. One thread uses a decoder; the listener is called on it.
// MemoryException can leave reset() and setScreenInfo(), as can the JPEG decoder's
// "Not enough memory for the decoded image".
#pragma once

#include "base/Array.h"
#include "codec/BoxCache.h"
#include "codec/IDecoder.h"
#include "codec/JPEGDecoder.h"
#include "codec/VideoFrame.h"

#include <atomic>
#include <cstdint>

class GridDecoder : public IDecoder {
public:
    GridDecoder();
    ~GridDecoder() override;

    // Starts a new series of updates: no screen size, black palette, a fresh cache.
    void reset();
    void setScreenInfo(const unsigned char* header) override;
    void decode(const unsigned char* data, int length) override;

    bool isDebugMode() const { return m_debugMode; }
    // Tints decoded colours by coding (diagnostics only).
    void setDebugMode(bool on);
    // Draws marks at the corners of palette and one-colour boxes (diagnostics only).
    void setMarkBoxes(bool on) { markBoxes = on; }

    bool markBoxes;
    bool refreshFlag;
    // The percent the presenter scaled its picture to (0 before the first header): written by the
    // decoding thread, read by the whiteboard on the GUI thread.
    std::atomic<int> presenterScale;

private:
    GridDecoder(const GridDecoder&) = delete;
    GridDecoder& operator=(const GridDecoder&) = delete;

    class Reader;

    bool decodeSolid(Reader& in, int opcode, bool withColour);
    bool decodeSolidRun(Reader& in, int opcode, int& count);
    bool decodePaletteBox(Reader& in, int opcode);
    bool decodeJpegBox(Reader& in);
    bool decodeRawBox(Reader& in);
    void report(const VideoFrame& picture, long long position, int count);
    void drawMarks(int opcode, bool withPalette);

    bool m_debugMode;
    int m_tint[11];
    int m_palette[16];
    VideoFrame m_box;
    const VideoFrame* m_cached;
    int m_width;
    int m_height;
    int m_columns;
    int m_rows;
    Array<int> m_jpegPixels;
    JPEGDecoder m_jpeg;
    BoxCache m_cache;
};
