// Our JPEG coders beside libjpeg-turbo at the same quality (scale 26, quality 90 on the wire)
// and the same sampling (4:4:4), on a photo-like 1920x1080 picture:
// - the complete form of the whole picture, encoded and decoded;
// - the same pixels as 8160 wire-form 16x16 boxes (120 x 68, the last row of boxes repeating
//   the picture's last row), each copied out of the screen and encoded, or decoded and copied
//   back, as the grid codec does.
// libjpeg-turbo reads JSIMD_FORCENONE and JSIMD_FORCESSE2 at start-up: with JSIMD_FORCENONE=1
// ours runs at vector level 0 (its scalar path), with JSIMD_FORCESSE2=1 at most at level 1, so
// each run sets like against like. Plainly, libjpeg-turbo takes its AVX2 code where the processor
// has it (it has no AVX-512 code) and ours its highest level, AVX2; ORVANE_JPEG_VECTOR_LEVEL caps
// ours for a run. The Paired benchmarks time both
// sides in turn in one loop. PictureCheck runs first, once: our decoding of our stream must stay
// within the codec's tolerance of libjpeg-turbo's decoding of it (4 per channel) and as close to
// the source (PSNR at most 0.5 dB under libjpeg-turbo's), else it reports an error. OurCodersSetUp has no peer: a new
// encoder and decoder with one box through both, what each new grid coder (a viewer, an index
// build, a keyframe restore) costs before its first picture.
#include "codec/ImageOps.h"
#include "codec/JPEGDecoder.h"
#include "codec/JPEGEncoder.h"
#include "codec/JPEGVector.h"

#include "PairedRun.h"

#include "tests/codec/LibJpegPeer.h"
#include "tests/codec/TestPictures.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const int kWidth = 1920, kHeight = 1080, kBox = 16;
const int kBoxesX = kWidth / kBox, kBoxesY = (kHeight + kBox - 1) / kBox;

const std::vector<int>& picture()
{
    static const std::vector<int> p = TestPictures::photo(kWidth, kHeight);
    return p;
}

const ByteArray& ourFullStream()
{
    static ByteArray stream;
    if (stream.isEmpty()) {
        JPEGEncoder encoder;
        encoder.encodeJFIF(picture().data(), kWidth, kHeight, stream);
    }
    return stream;
}

// The box at (bx, by), cut out in one copy as the grid encoder does; rows past the picture repeat
// its last row.
void cutBox(int bx, int by, int* box)
{
    const int* p = picture().data();
    if (by * kBox + kBox <= kHeight) {
        ImageOps::blit(box, kBox, kBox, p, kWidth, kHeight, 0, 0, kBox, kBox, bx * kBox, by * kBox);
        return;
    }
    for (int j = 0; j < kBox; ++j) {
        int y = by * kBox + j < kHeight ? by * kBox + j : kHeight - 1;
        ImageOps::blit(box + j * kBox, kBox, 1, p, kWidth, kHeight, 0, 0, kBox, 1, bx * kBox, y);
    }
}

struct WireBoxes {
    std::vector<ByteArray> streams;
    WireBoxes() : streams((size_t)kBoxesX * kBoxesY)
    {
        JPEGEncoder encoder;
        encoder.width = encoder.height = kBox;
        int box[kBox * kBox];
        for (int by = 0; by < kBoxesY; ++by)
            for (int bx = 0; bx < kBoxesX; ++bx) {
                cutBox(bx, by, box);
                encoder.encode(box, streams[(size_t)by * kBoxesX + bx]);
            }
    }
};

const WireBoxes& wireBoxes()
{
    static const WireBoxes boxes;
    return boxes;
}

bool forced(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value == '1';
}

bool scalarRun()
{
    return forced("JSIMD_FORCENONE");
}

// Builds the inputs before any timing starts, and sets our vector level to the peer's.
void prepareInputs()
{
    if (scalarRun())
        JPEGVector::level = 0;
    else if (forced("JSIMD_FORCESSE2") && JPEGVector::level > 1)
        JPEGVector::level = 1;
    picture();
    ourFullStream();
    wireBoxes();
}

std::string runLabel()
{
    if (scalarRun())
        return "both scalar (ours at vector level 0, libjpeg-turbo SIMD off)";
    return "both vector (ours at level " + std::to_string(JPEGVector::level) + ", libjpeg-turbo " +
           (forced("JSIMD_FORCESSE2") ? "SSE2 forced)" : "SIMD on)");
}

void setCounters(benchmark::State& state, size_t bytes)
{
    state.SetItemsProcessed((int64_t)state.iterations() * kWidth * kHeight);
    state.counters["stream_bytes"] = (double)bytes;
    state.SetLabel(runLabel());
}

void OurEncodeFull(benchmark::State& state)
{
    JPEGEncoder encoder;
    ByteArray out;
    prepareInputs();
    for (auto _ : state) {
        encoder.encodeJFIF(picture().data(), kWidth, kHeight, out);
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state, (size_t)out.size());
}

void LibjpegEncodeFull(benchmark::State& state)
{
    LibJpegPeer::Encoder encoder;
    LibJpegPeer::EncodeSettings settings;
    std::vector<unsigned char> out;
    prepareInputs();
    for (auto _ : state) {
        encoder.encode(picture().data(), kWidth, kHeight, settings, out);
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state, out.size());
}

void OurDecodeFull(benchmark::State& state)
{
    const ByteArray& stream = ourFullStream();
    JPEGDecoder decoder;
    Array<int> out;
    prepareInputs();
    for (auto _ : state) {
        if (!decoder.decode(stream.data(), stream.size(), out))
            state.SkipWithError(decoder.lastError());
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state, (size_t)stream.size());
}

void LibjpegDecodeFull(benchmark::State& state)
{
    const ByteArray& stream = ourFullStream();
    LibJpegPeer::Decoder decoder;
    std::vector<int> out;
    int w = 0, h = 0;
    prepareInputs();
    for (auto _ : state) {
        if (!decoder.decode(reinterpret_cast<const unsigned char*>(stream.data()), (size_t)stream.size(),
                            LibJpegPeer::DecodeSettings(), out, w, h))
            state.SkipWithError("libjpeg-turbo refused the stream");
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state, (size_t)stream.size());
}

void OurEncodeWireBoxes(benchmark::State& state)
{
    JPEGEncoder encoder;
    encoder.width = encoder.height = kBox;
    int box[kBox * kBox];
    ByteArray out;
    size_t bytes = 0;
    prepareInputs();
    for (auto _ : state) {
        bytes = 0;
        for (int by = 0; by < kBoxesY; ++by) {
            for (int bx = 0; bx < kBoxesX; ++bx) {
                cutBox(bx, by, box);
                encoder.encode(box, out);
                bytes += 3 + (size_t)out.size(); // with the box coding byte and length
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state, bytes);
}

void OurDecodeWireBoxes(benchmark::State& state)
{
    const WireBoxes& boxes = wireBoxes();
    JPEGDecoder decoder;
    decoder.prepare(26, kBox, kBox);
    std::vector<int> screen((size_t)kWidth * kBoxesY * kBox);
    Array<int> box;
    size_t bytes = 0;
    prepareInputs();
    for (auto _ : state) {
        bytes = 0;
        for (int by = 0; by < kBoxesY; ++by) {
            for (int bx = 0; bx < kBoxesX; ++bx) {
                const ByteArray& s = boxes.streams[(size_t)by * kBoxesX + bx];
                decoder.decodeScan(s.data(), s.size(), box);
                ImageOps::blit(screen.data(), kWidth, kBoxesY * kBox, box.data(), kBox, kBox, bx * kBox,
                               by * kBox, kBox, kBox, 0, 0);
                bytes += 3 + (size_t)s.size();
            }
        }
        benchmark::DoNotOptimize(screen.data());
    }
    setCounters(state, bytes);
}

// Our side and libjpeg-turbo's whole picture in turn in one loop (see PairedRun.h): on a busy
// machine the ratio is the figure to read. The wire boxes are set against the whole picture.
void Paired(benchmark::State& state, bool encode, bool boxes)
{
    prepareInputs();
    const ByteArray& stream = ourFullStream();
    const WireBoxes& streams = wireBoxes();
    JPEGEncoder encoder;
    JPEGDecoder decoder;
    LibJpegPeer::Encoder peerEncoder;
    LibJpegPeer::Decoder peerDecoder;
    ByteArray encoded;
    Array<int> decoded;
    std::vector<unsigned char> peerEncoded;
    std::vector<int> peerDecoded;
    std::vector<int> screen((size_t)kWidth * kBoxesY * kBox);
    int box[kBox * kBox];
    int w = 0, h = 0;
    auto ours = [&] {
        if (!boxes && encode) {
            encoder.encodeJFIF(picture().data(), kWidth, kHeight, encoded);
        } else if (!boxes) {
            decoder.decode(stream.data(), stream.size(), decoded);
        } else if (encode) {
            encoder.width = encoder.height = kBox;
            for (int by = 0; by < kBoxesY; ++by)
                for (int bx = 0; bx < kBoxesX; ++bx) {
                    cutBox(bx, by, box);
                    encoder.encode(box, encoded);
                }
        } else {
            decoder.prepare(26, kBox, kBox);
            for (int by = 0; by < kBoxesY; ++by)
                for (int bx = 0; bx < kBoxesX; ++bx) {
                    const ByteArray& s = streams.streams[(size_t)by * kBoxesX + bx];
                    decoder.decodeScan(s.data(), s.size(), decoded);
                    ImageOps::blit(screen.data(), kWidth, kBoxesY * kBox, decoded.data(), kBox, kBox, bx * kBox,
                                   by * kBox, kBox, kBox, 0, 0);
                }
        }
        benchmark::DoNotOptimize(decoded.data());
        benchmark::DoNotOptimize(encoded.data());
    };
    auto peer = [&] {
        if (encode)
            peerEncoder.encode(picture().data(), kWidth, kHeight, LibJpegPeer::EncodeSettings(), peerEncoded);
        else
            peerDecoder.decode(reinterpret_cast<const unsigned char*>(stream.data()), (size_t)stream.size(),
                               LibJpegPeer::DecodeSettings(), peerDecoded, w, h);
        benchmark::DoNotOptimize(peerEncoded.data());
        benchmark::DoNotOptimize(peerDecoded.data());
    };
    runPaired(state, 3.0 * kWidth * kHeight, ours, peer);
    state.SetLabel(runLabel());
}

// Our decoding of our stream of the picture against libjpeg-turbo's decoding of the same stream
// and against the source, on this run's paths.
void PictureCheck(benchmark::State& state)
{
    prepareInputs();
    const ByteArray& stream = ourFullStream();
    JPEGDecoder decoder;
    LibJpegPeer::Decoder peer;
    Array<int> ours;
    std::vector<int> theirs;
    int w = 0, h = 0;
    for (auto _ : state) {
        if (!decoder.decode(stream.data(), stream.size(), ours) ||
            !peer.decode(reinterpret_cast<const unsigned char*>(stream.data()), (size_t)stream.size(),
                         LibJpegPeer::DecodeSettings(), theirs, w, h) ||
            ours.size() != kWidth * kHeight || w != kWidth || h != kHeight) {
            state.SkipWithError("a decoder refused the stream");
            return;
        }
    }
    const size_t n = (size_t)kWidth * kHeight;
    const TestPictures::Difference betweenDecoders = TestPictures::compare(ours.data(), theirs.data(), n);
    const TestPictures::Difference oursToSource = TestPictures::compare(ours.data(), picture().data(), n);
    const TestPictures::Difference theirsToSource = TestPictures::compare(theirs.data(), picture().data(), n);
    state.counters["max_difference"] = betweenDecoders.maxError;
    state.counters["ours_psnr_db"] = oursToSource.psnr;
    state.counters["libjpeg_psnr_db"] = theirsToSource.psnr;
    state.SetLabel(runLabel());
    if (betweenDecoders.maxError > 4)
        state.SkipWithError("our decoded picture drifted more than 4 per channel from libjpeg-turbo's");
    else if (oursToSource.psnr < theirsToSource.psnr - 0.5)
        state.SkipWithError("our decoded picture drifted from the source, more than 0.5 dB under libjpeg-turbo's");
}

void OurCodersSetUp(benchmark::State& state)
{
    int box[kBox * kBox];
    cutBox(40, 30, box);
    for (auto _ : state) {
        JPEGEncoder encoder;
        ByteArray stream;
        encoder.encode(box, kBox, kBox, stream);
        JPEGDecoder decoder;
        decoder.prepare(26, kBox, kBox);
        Array<int> out;
        if (!decoder.decodeScan(stream.data(), stream.size(), out) || out.size() != kBox * kBox) {
            state.SkipWithError("the box did not decode");
            break;
        }
    }
}

} // namespace

BENCHMARK(PictureCheck)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Paired, encode_full, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Paired, decode_full, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Paired, encode_wire_boxes, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Paired, decode_wire_boxes, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK(OurEncodeFull)->Unit(benchmark::kMillisecond);
BENCHMARK(LibjpegEncodeFull)->Unit(benchmark::kMillisecond);
BENCHMARK(OurDecodeFull)->Unit(benchmark::kMillisecond);
BENCHMARK(LibjpegDecodeFull)->Unit(benchmark::kMillisecond);
BENCHMARK(OurEncodeWireBoxes)->Unit(benchmark::kMillisecond);
BENCHMARK(OurDecodeWireBoxes)->Unit(benchmark::kMillisecond);
BENCHMARK(OurCodersSetUp)->Unit(benchmark::kMicrosecond);
