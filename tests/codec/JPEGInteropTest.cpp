// Our codec against the reference implementation, libjpeg-turbo.
//
// Error measures: PSNR over the three colour channels and the largest difference of one channel.
// - Our full form read by libjpeg-turbo, against the source picture at quality 90 (scale 26):
//   PSNR above each picture's floor in the table below (3 to 7 dB under what it reaches).
//   Against our own decoder's reading of the same stream: at most 4 per channel, so libjpeg-turbo
//   sees the very coefficients we wrote.
// - libjpeg-turbo's baseline output read by our decoder, against libjpeg-turbo's own reading
//   with its float transform and plain chroma replication (what our decoder does): at most 4 per
//   channel and PSNR above 45 dB.
#include "codec/JPEGDecoder.h"
#include "codec/JPEGEncoder.h"

#include "LibJpegPeer.h"
#include "TestPictures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Picture {
    const char* name;
    int w, h;
    std::vector<int> (*make)(int, int);
    double minPsnr;
};

std::vector<int> text(int w, int h)
{
    return TestPictures::text(w, h);
}

std::vector<int> photo(int w, int h)
{
    return TestPictures::photo(w, h);
}

const Picture pictures[] = {
    {"gradient", 333, 117, TestPictures::gradient, 40.0},
    {"text", 250, 90, text, 30.0},
    {"photo", 201, 149, photo, 30.0},
    {"photoBox", 16, 16, photo, 26.0},
    {"textOddSize", 37, 23, text, 28.0},
};

} // namespace

TEST(JPEGInterop, referenceDecoderReadsOurFullForm)
{
    JPEGEncoder encoder;
    encoder.setQuality(26);
    LibJpegPeer::Decoder peer;
    JPEGDecoder ours;
    for (const Picture& p : pictures) {
        std::vector<int> source = p.make(p.w, p.h);
        ByteArray stream;
        encoder.encodeJFIF(source.data(), p.w, p.h, stream, "interop");
        std::vector<int> theirs;
        int w = 0, h = 0;
        ASSERT_TRUE(peer.decode(reinterpret_cast<const unsigned char*>(stream.data()), (size_t)stream.size(),
                                LibJpegPeer::DecodeSettings(), theirs, w, h))
            << p.name;
        ASSERT_EQ(p.w, w);
        ASSERT_EQ(p.h, h);
        TestPictures::Difference d = TestPictures::compare(source.data(), theirs.data(), source.size());
        EXPECT_GT(d.psnr, p.minPsnr) << p.name;

        Array<int> mine;
        ASSERT_TRUE(ours.decode(stream.data(), stream.size(), mine)) << ours.lastError();
        d = TestPictures::compare(mine.data(), theirs.data(), source.size());
        EXPECT_LE(d.maxError, 4) << p.name;
    }
}

TEST(JPEGInterop, ourDecoderReadsReferenceBaselineOutput)
{
    struct Layout {
        int h, v, restart;
    };
    const Layout layouts[] = {{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0},
                              {1, 1, 3}, {2, 1, 1}, {2, 2, 5}, {2, 2, 1}};
    LibJpegPeer::Encoder encoder;
    LibJpegPeer::Decoder peer;
    LibJpegPeer::DecodeSettings plain;
    plain.dct = JDCT_FLOAT;
    plain.fancyUpsampling = false;
    JPEGDecoder ours;
    for (const Picture& p : pictures) {
        std::vector<int> source = p.make(p.w, p.h);
        for (const Layout& l : layouts) {
            for (int scale : {26, 50}) {
                LibJpegPeer::EncodeSettings settings;
                settings.scale = scale;
                settings.h = l.h;
                settings.v = l.v;
                settings.restartInterval = l.restart;
                std::vector<unsigned char> stream;
                ASSERT_TRUE(encoder.encode(source.data(), p.w, p.h, settings, stream));
                std::vector<int> theirs;
                int w = 0, h = 0;
                ASSERT_TRUE(peer.decode(stream.data(), stream.size(), plain, theirs, w, h));
                Array<int> mine;
                ASSERT_TRUE(
                    ours.decode(reinterpret_cast<const char*>(stream.data()), (int)stream.size(), mine))
                    << p.name << ": " << ours.lastError();
                ASSERT_EQ(w * h, mine.size());
                TestPictures::Difference d = TestPictures::compare(mine.data(), theirs.data(), theirs.size());
                EXPECT_LE(d.maxError, 4) << p.name << " " << l.h << "x" << l.v << " restart " << l.restart;
                EXPECT_GT(d.psnr, 45.0) << p.name << " " << l.h << "x" << l.v << " restart " << l.restart;
            }
        }
    }
}
