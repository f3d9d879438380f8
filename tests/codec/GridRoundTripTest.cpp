/*
 * Sends generated screens through GridEncoder and GridDecoder and checks that the viewer ends up
 * with the right picture. Each test keeps one encoder and one viewer over several updates, and
 * since a stream carries only the boxes that changed, the viewer has to decode the streams in the
 * order they were made. expectScreen is the common judge: it demands exact pixels for boxes of few
 * colours and the result of a separate JPEG round trip for the rest. Later tests cut streams into
 * pieces, make the coding of chosen boxes fail and let the listener refuse an update, then check
 * that the screen still catches up.
 */
#include "codec/GridDecoder.h"
#include "codec/GridEncoder.h"
#include "codec/JPEGDecoder.h"
#include "codec/JPEGEncoder.h"

#include "ScreenFixtures.h"
#include "base/Log.h"

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace screens;

namespace {

// Over all JPEG boxes of a screen, the mean channel error at quality 90 stays below this.
const double JPEG_MEAN_ERROR = 10.0;

std::vector<uint8_t> bytesOf(const ByteArray& output)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(output.data());
    return std::vector<uint8_t>(p, p + output.size());
}

void copyFrame(VideoFrame& to, const VideoFrame& from)
{
    to.setPixels(from.pixels.data(), from.width, from.height);
}

// What a viewer must show for a box of more than 16 colours: the JPEG round trip of the box as
// the encoder pads it (columns, then rows past the screen repeat its top-left pixel).
void jpegReference(const VideoFrame& source, int bx, int by, Array<int>& out)
{
    // Both codecs are kept between calls, so width, height and quality are set again for each box
    // before use.
    static JPEGEncoder encoder;
    static JPEGDecoder decoder;
    int box[256];
    // On a 20 by 17 screen the box at 16,16 has w = 4 and h = 1: four real pixels, and the other
    // 252 cells repeat the one at 16,16.
    const int w = std::min(16, source.width - bx);
    const int h = std::min(16, source.height - by);
    const int first = source.pixels[by * source.width + bx];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            box[y * 16 + x] = x < w && y < h ? source.pixels[(by + y) * source.width + bx + x] : first;
    encoder.width = 16;
    encoder.height = 16;
    // The 26 has to agree with the value given to prepare below and with the one Viewer writes
    // into its screen header; otherwise the reference would differ from what the viewer decodes.
    encoder.setQuality(26);
    ByteArray stream;
    encoder.encode(box, stream);
    decoder.prepare(26, 16, 16);
    decoder.decodeScan(stream.data(), stream.size(), out);
}

// Compares a decoded screen with its source box by box: exact for boxes of up to 16 colours,
// the JPEG round trip of the box for the others. `stale` boxes must instead still show `before`.
void expectScreen(const VideoFrame& source, const VideoFrame& decoded,
                  const VideoFrame* before = nullptr, const std::set<std::pair<int, int>>& stale = {})
{
    // A failed ASSERT leaves only this function, so the calling test goes on to its next
    // statement.
    ASSERT_EQ(decoded.width, source.width);
    ASSERT_EQ(decoded.height, source.height);
    long long jpegError = 0;
    long long jpegSamples = 0;
    Array<int> reference;
    for (int by = 0; by < source.height; by += 16) {
        for (int bx = 0; bx < source.width; bx += 16) {
            const int w = std::min(16, source.width - bx);
            const int h = std::min(16, source.height - by);
            const bool isStale = stale.count({bx / 16, by / 16}) > 0;
            // Callers that name stale boxes must also pass `before`, in the size of `source`,
            // because it is dereferenced here and indexed with the source's width.
            const VideoFrame& wanted = isStale ? *before : source;
            // Only pixels on the screen are counted. Padding repeats one of them, so it adds no
            // colour and the count holds for the padded box too.
            std::set<int> colours;
            for (int y = by; y < by + h; ++y)
                for (int x = bx; x < bx + w; ++x)
                    colours.insert(wanted.pixels[y * source.width + x]);
            // A stale box is compared exactly even if it has many colours, because `before` is
            // already a decoded picture and needs no second JPEG round trip.
            const bool viaJpeg = colours.size() > 16 && !isStale;
            if (viaJpeg)
                jpegReference(source, bx, by, reference);
            for (int y = by; y < by + h; ++y)
                for (int x = bx; x < bx + w; ++x) {
                    // From here to the end of the loop body this int hides the frame of the same
                    // name. It holds the original pixel, so the error below is measured against
                    // the source and not against the JPEG reference.
                    const int source = rgb(wanted.pixels[y * wanted.width + x]);
                    const int want = viaJpeg ? rgb(reference[(y - by) * 16 + x - bx]) : source;
                    const int got = rgb(decoded.pixels[y * decoded.width + x]);
                    ASSERT_EQ(got, want) << "box " << bx / 16 << "," << by / 16 << " with "
                                         << colours.size() << " colours"
                                         << (isStale ? " (stale)" : "") << " at " << x << "," << y;
                    if (!viaJpeg)
                        continue;
                    // Matching the reference shows that encoder and decoder agree; the summed
                    // difference of the three channels shows that the picture also stays close to
                    // the source.
                    for (int shift = 0; shift <= 16; shift += 8)
                        jpegError += std::abs(((source >> shift) & 255) - ((got >> shift) & 255));
                    jpegSamples += 3;
                }
        }
    }
    // Without a JPEG box there are no samples, and the mean would divide by zero.
    if (jpegSamples > 0) {
        EXPECT_LE((double)jpegError / jpegSamples, JPEG_MEAN_ERROR);
    }
}

// Changes about a twentieth of the screen with the kinds of content screens show.
void changeSome(VideoFrame& f, std::mt19937& random)
{
    const int boxes = BoxStream::boxesFor(f.width) * BoxStream::boxesFor(f.height);
    // The budget counts pixels, 256 to a box. A 16 by 16 screen has one box and 1 / 20 is 0, so
    // the lower bound of 1 is what makes anything change there.
    int budget = std::max(1, boxes / 20) * 256;
    while (budget > 0) {
        // Each value is drawn in a statement of its own, which fixes the order of the draws and
        // makes a seed give the same rectangles again.
        const int w = 1 + (int)(random() % std::min(f.width, 64));
        const int h = 1 + (int)(random() % std::min(f.height, 40));
        // The corner may lie anywhere on the screen, so a rectangle can reach past the right or
        // bottom edge.
        const int x = (int)(random() % f.width);
        const int y = (int)(random() % f.height);
        switch (random() % 4) {
        case 0: fillRect(f, x, y, w, h, (int)(random() & 0xFFFFFF)); break;
        case 1: drawText(f, x, y, w, h, (int)(random() & 0xFFFFFF), random); break;
        case 2: drawGradient(f, x, y, w, h); break;
        default: drawPhoto(f, x, y, w, h, random); break;
        }
        // The full area is charged, even where a rectangle overlaps an earlier one or passes the
        // edge. Both sides are at least 1, so the loop ends.
        budget -= w * h;
    }
}

// Checks that the stream is well formed and, if asked, cuts it at one to six random places between
// codes. The pieces in order make up the whole stream.
std::vector<std::vector<uint8_t>> piecesOf(const std::vector<uint8_t>& stream, bool chunked,
                                           std::mt19937& random)
{
    std::vector<Code> codes;
    EXPECT_TRUE(walkCodes(stream, codes)) << "the encoder wrote a stream that is not well formed";
    // With fewer than two codes there is no place to cut, and the remainder by codes.size() - 1
    // below would divide by zero for a single code.
    if (!chunked || codes.size() < 2)
        return {stream};
    std::set<int> cuts;
    const int count = 1 + (int)(random() % 6);
    // The cuts are indexes into `codes`, from 1 up, so the first piece has at least one code. The
    // set sorts them and drops duplicates, which can leave fewer cuts than `count`.
    for (int k = 0; k < count; ++k)
        cuts.insert(1 + (int)(random() % (codes.size() - 1)));
    return splitAt(stream, codes, std::vector<int>(cuts.begin(), cuts.end()));
}

// The receiving side: a decoder joined to the screen it paints. It lives as long as the encoder it
// follows, since later streams build on the picture already shown.
class Viewer {
public:
    explicit Viewer(int width, int height)
    {
        decoder.listener = &screen;
        unsigned char header[6];
        BoxStream::writeScreenHeader({width, height, 26, 100}, header);
        decoder.setScreenInfo(header);
    }
    void decode(const std::vector<std::vector<uint8_t>>& pieces)
    {
        for (const auto& piece : pieces)
            decoder.decode(piece.data(), (int)piece.size());
        // One refresh follows the last piece, so callers compare the screen after the whole update
        // has been decoded.
        screen.refresh();
    }
    // Holds a pointer to the `screen` member beside it, so a copied Viewer would still paint on
    // the screen of the one it was copied from.
    GridDecoder decoder;
    ScreenListener screen;
};

struct RoundTripCase {
    int width;
    int height;
    bool chunked;
};

class GridEncoderRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

} // namespace

TEST_P(GridEncoderRoundTrip, viewerScreenFollowsTheSource)
{
    const RoundTripCase c = GetParam();
    // The seed depends only on the case, so a failing update can be repeated.
    std::mt19937 random(c.width * 31 + c.height + c.chunked);
    GridEncoder encoder;
    encoder.setSize(c.width, c.height);
    Viewer viewer(c.width, c.height);
    VideoFrame source;
    makeDesktop(source, c.width, c.height, 11);
    for (int update = 0; update < 5; ++update) {
        SCOPED_TRACE("update " + std::to_string(update));
        if (update > 0)
            changeSome(source, random);
        encoder.encode(source, 0, 0, c.width, c.height);
        viewer.decode(piecesOf(bytesOf(encoder.output), c.chunked, random));
        expectScreen(source, viewer.screen.screen);
        ASSERT_EQ(viewer.screen.badRects, 0);
    }
    encoder.encode(source, 0, 0, c.width, c.height);
    // An update without changes is C9, the flag byte and six C8 codes, 8 bytes. Boxes sent as JPEG
    // are not sent again either, though the viewer shows them only approximately.
    EXPECT_EQ(encoder.output.size(), 8);
}

// The sizes mix whole and partial boxes: 1030 is 64 boxes and 6 pixels, 20 by 17 leaves 4 columns
// and 1 row, and 16 by 16 is a single full box. The suffix in the name keeps the two 1030 by 770
// cases apart, as test names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Screens, GridEncoderRoundTrip,
    ::testing::Values(RoundTripCase{1030, 770, false}, RoundTripCase{1030, 770, true},
                      RoundTripCase{333, 201, true}, RoundTripCase{20, 17, true},
                      RoundTripCase{16, 16, false}, RoundTripCase{1920, 1080, true}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) {
        return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
               (info.param.chunked ? "InPieces" : "Whole");
    });

// A band of boxes is first compared row by row as a whole: a single pixel changed in any pixel
// row of a band, in its first, a middle or its last box, still reaches the viewer, on a screen
// whose rows the grid stores in its own layout (40 pixels wide: three boxes, the last padded)
// and on one that it stores as the picture has them.
TEST(GridEncoder, aSinglePixelChangedAnywhereInABandIsSent)
{
    for (int width : {40, 48}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        GridEncoder encoder;
        encoder.setSize(width, 48);
        Viewer viewer(width, 48);
        VideoFrame source;
        sizeFrame(source, width, 48);
        source.fill(0x00406080);
        encoder.encode(source, 0, 0, width, 48);
        viewer.decode({bytesOf(encoder.output)});
        int colour = 0x00102030;
        for (int y = 16; y < 32; ++y) {
            for (int x : {0, 21, width - 1}) {
                SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
                // A new colour each time makes every change differ from all earlier ones. By row
                // 31 each box of the band holds 16 new colours and the background, 17 in all, so
                // its last change is sent as JPEG.
                source.pixels[y * width + x] = ++colour;
                encoder.encode(source, 0, 0, width, 48);
                viewer.decode({bytesOf(encoder.output)});
                expectScreen(source, viewer.screen.screen);
            }
        }
        encoder.encode(source, 0, 0, width, 48);
        EXPECT_EQ(encoder.output.size(), 8);
    }
}

// Progressive streams and streams cut without the progressive flag come in the same pieces.
TEST(GridEncoder, piecesDecodeToTheSameScreen)
{
    const int width = 1030, height = 770;
    VideoFrame source;
    makeDesktop(source, width, height, 5);
    std::mt19937 random(5);
    // A photo over the top half makes the stream long enough for at least three pieces.
    drawPhoto(source, 0, 0, width, height / 2, random);

    GridEncoder whole;
    whole.setSize(width, height);
    whole.encode(source, 0, 0, width, height);
    Viewer reference(width, height);
    reference.decode({bytesOf(whole.output)});

    std::vector<std::vector<uint8_t>> progressivePieces;
    // The progressive round must come first, because the second compares its pieces with those
    // saved here.
    for (const bool progressive : {true, false}) {
        SCOPED_TRACE(progressive ? "progressive" : "cut");
        Collector collector;
        GridEncoder cut;
        cut.progressive = progressive;
        cut.cutPieces = !progressive;
        cut.setListener(&collector);
        cut.setSize(width, height);
        cut.encode(source, 0, 0, width, height);
        ASSERT_GE(collector.pieces.size(), 3u);
        // Each piece but the last is announced by P and the last by F, so the last may be shorter
        // than the 20000 bytes checked below.
        EXPECT_EQ(collector.events, "S" + std::string(collector.pieces.size() - 1, 'P') + "F");
        EXPECT_EQ(collector.pieces[0][0], 0xC9);
        EXPECT_EQ(collector.pieces[0][1], progressive ? 0x01 : 0x00);
        for (size_t k = 0; k + 1 < collector.pieces.size(); ++k)
            EXPECT_GE(collector.pieces[k].size(), 20000u);
        if (progressive) {
            progressivePieces = collector.pieces;
        } else {
            // Byte for byte the progressive pieces but for the flag.
            progressivePieces[0][1] = 0x00;
            EXPECT_TRUE(collector.pieces == progressivePieces);
        }

        Viewer viewer(width, height);
        viewer.decode(collector.pieces);
        // Only a progressive stream asks the viewer to show each piece as it is decoded.
        EXPECT_EQ(viewer.screen.framesDecoded, progressive ? (int)collector.pieces.size() : 0);
        ASSERT_EQ(viewer.screen.screen.pixels.size(), reference.screen.screen.pixels.size());
        for (int i = 0; i < width * height; ++i)
            ASSERT_EQ(rgb(viewer.screen.screen.pixels[i]), rgb(reference.screen.screen.pixels[i]))
                << "pixel " << i;
    }
}

namespace {

// Fails the coding of chosen boxes once, after writing part of their code.
class FailingEncoder : public GridEncoder {
public:
    // Column and row of the boxes to fail. A box is removed when it fails, so the next update can
    // code it normally.
    std::set<std::pair<int, int>> failOnce;

protected:
    void encodeSolidBox(Box& box, bool withPalette) override
    {
        failIfChosen(box);
        GridEncoder::encodeSolidBox(box, withPalette);
    }
    void encodePaletteBox(Box& box, bool withPalette) override
    {
        failIfChosen(box);
        GridEncoder::encodePaletteBox(box, withPalette);
    }
    void encodeJpegBox(Box& box) override
    {
        failIfChosen(box);
        GridEncoder::encodeJpegBox(box);
    }

private:
    void failIfChosen(const Box& box)
    {
        if (!failOnce.erase({box.column, box.row}))
            return;
        // Half a JPEG code: opcode, a length and fewer bytes than it promises.
        output.add(6);
        output.add(1);
        output.add(0);
        output.add(0x55);
        throw MemoryException();
    }
};

class CapturingLog : public Log {
public:
    void output(const String& line) override { lines.push_back(line.c_str()); }
    std::vector<std::string> lines;
};

} // namespace

TEST(GridEncoder, failedBoxIsTakenBackAndSentWithTheNextUpdate)
{
    const int width = 333, height = 201;
    VideoFrame source;
    makeDesktop(source, width, height, 3);
    FailingEncoder encoder;
    CapturingLog log;
    log.setEnabled(true);
    encoder.log = &log;
    encoder.setSize(width, height);
    Viewer viewer(width, height);
    encoder.encode(source, 0, 0, width, height);
    viewer.decode({bytesOf(encoder.output)});
    expectScreen(source, viewer.screen.screen);

    VideoFrame before;
    // The copy is taken from the viewer and not from the source, since JPEG boxes do not decode to
    // the source's exact pixels.
    copyFrame(before, viewer.screen.screen);
    // A run of one colour over boxes 2 to 6 of row 1, a palette box and a photo box.
    fillRect(source, 32, 16, 80, 16, 0x00AA5500);
    fillRect(source, 160, 48, 16, 16, 0x00FFFFFF);
    fillRect(source, 160, 48, 8, 8, 0x00000000);
    std::mt19937 random(1);
    drawPhoto(source, 208, 96, 16, 16, random);
    // Column, then row: 64,16 lies inside the run, 160,48 is the black and white box and 208,96
    // the photo. Failing the middle of the run means boxes 2, 3, 5 and 6 must still arrive without
    // it.
    const std::set<std::pair<int, int>> failed = {{4, 1}, {10, 3}, {13, 6}};
    encoder.failOnce = failed;

    encoder.encode(source, 0, 0, width, height);
    // An empty set proves that all three boxes reached a coding method and failed there.
    EXPECT_TRUE(encoder.failOnce.empty());
    std::vector<Code> codes;
    ASSERT_TRUE(walkCodes(bytesOf(encoder.output), codes));
    viewer.decode({bytesOf(encoder.output)});
    expectScreen(source, viewer.screen.screen, &before, failed);
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_NE(log.lines[0].find("GridEncoder:  GridEncoder::encodeBoxes: switch( box.m_boxType ) : "
                                "C Exception caught: bt: 1:"),
              std::string::npos)
        << log.lines[0];

    // Nothing changed since, yet the failed boxes go now.
    encoder.encode(source, 0, 0, width, height);
    EXPECT_GT(encoder.output.size(), 8);
    viewer.decode({bytesOf(encoder.output)});
    expectScreen(source, viewer.screen.screen);
    encoder.encode(source, 0, 0, width, height);
    EXPECT_EQ(encoder.output.size(), 8);
}

TEST(GridEncoder, updateTheListenerRefusedIsSentAgain)
{
    const int width = 64, height = 32;
    VideoFrame source;
    makeDesktop(source, width, height, 9);
    Collector collector;
    GridEncoder encoder;
    encoder.setListener(&collector);
    encoder.setSize(width, height);
    encoder.encode(source, 0, 0, width, height);
    fillRect(source, 0, 0, 20, 20, 0x00123456);
    collector.throwOnFinish = true;
    EXPECT_THROW(encoder.encode(source, 0, 0, width, height), MemoryException);
    encoder.encode(source, 0, 0, width, height);
    // The refused stream left no piece, so the two are the first update and the repeated one. The
    // second holds only changes to the first and must be decoded after it.
    ASSERT_EQ(collector.pieces.size(), 2u);
    Viewer viewer(width, height);
    viewer.decode({collector.pieces[0]});
    viewer.decode({collector.pieces[1]});
    expectScreen(source, viewer.screen.screen);
}
