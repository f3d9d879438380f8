// The grid codec on a 1920x1080 desktop against its peers measured in the same run: memcmp of
// the whole frame against its previous copy (the cost of finding that nothing changed),
// libjpeg-turbo at quality 90 on the whole frame, and zlib level 6 on the raw frame.
// Every decode benchmark checks the picture its timed loop left against the source once it is
// done and reports an error on a drift: exact where the codec is lossless (zlib, the grid's boxes
// of up to 16 colours), where it is lossy (the grid's JPEG boxes, libjpeg-turbo's whole frame)
// within its coding's loss in every channel of every pixel and on average (PictureDrift.h).
#include "codec/GridDecoder.h"
#include "codec/GridEncoder.h"
#include "tests/codec/ScreenFixtures.h"

#include "PairedRun.h"
#include "PictureDrift.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace screens;

namespace {

const int WIDTH = 1920;
const int HEIGHT = 1080;

// Mostly flat colour, windows with text, and one photo.
void makeOfficeDesktop(VideoFrame& f)
{
    std::mt19937 random(42);
    sizeFrame(f, WIDTH, HEIGHT);
    f.fill(0x003A6EA5);
    fillRect(f, 0, HEIGHT - 40, WIDTH, 40, 0x00202020);
    fillRect(f, 120, 80, 1100, 760, 0x00F4F4F4);
    fillRect(f, 120, 80, 1100, 30, 0x00335599);
    drawText(f, 140, 130, 1060, 680, 0x00101010, random);
    fillRect(f, 1300, 200, 560, 600, 0x00FFFFFF);
    drawText(f, 1310, 210, 540, 200, 0x00202080, random);
    drawPhoto(f, 1320, 440, 480, 320, random);
}

// The same desktop with about 5% of its boxes changed, as typing and small redraws do.
void makeSmallChange(const VideoFrame& from, VideoFrame& to)
{
    to.setPixels(from.pixels.data(), from.width, from.height);
    std::mt19937 random(7);
    const int columns = BoxStream::boxesFor(WIDTH);
    const int boxes = columns * BoxStream::boxesFor(HEIGHT);
    for (int k = 0; k < boxes / 20; ++k) {
        const int box = (int)(random() % boxes);
        const int x = 16 * (box % columns);
        const int y = 16 * (box / columns);
        fillRect(to, x, y, 16, 16, 0x00F4F4F4);
        drawText(to, x, y, 16, 16, 0x00101010, random);
    }
}

struct Frames {
    Frames()
    {
        makeOfficeDesktop(desktop);
        makeSmallChange(desktop, changed);
    }
    VideoFrame desktop;
    VideoFrame changed;
};

const Frames& frames()
{
    static Frames f;
    return f;
}

void reportUpdates(benchmark::State& state, long long bytes)
{
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["bytes_per_update"] = (double)bytes;
}

std::vector<uint8_t> encodeOnce(GridEncoder& encoder, const VideoFrame& picture)
{
    encoder.encode(picture, 0, 0, WIDTH, HEIGHT);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(encoder.output.data());
    return std::vector<uint8_t>(p, p + encoder.output.size());
}

// ---- no change ----

void GridEncodeNoChange(benchmark::State& state)
{
    GridEncoder encoder;
    encoder.setSize(WIDTH, HEIGHT);
    encoder.encode(frames().desktop, 0, 0, WIDTH, HEIGHT);
    for (auto _ : state)
        encoder.encode(frames().desktop, 0, 0, WIDTH, HEIGHT);
    reportUpdates(state, encoder.output.size());
}
BENCHMARK(GridEncodeNoChange)->Unit(benchmark::kMillisecond);

void MemcmpWholeFrame(benchmark::State& state)
{
    VideoFrame previous;
    previous.setPixels(frames().desktop.pixels.data(), WIDTH, HEIGHT);
    const size_t bytes = sizeof(int) * (size_t)WIDTH * HEIGHT;
    for (auto _ : state)
        benchmark::DoNotOptimize(memcmp(frames().desktop.pixels.data(), previous.pixels.data(), bytes));
    reportUpdates(state, 0);
}
BENCHMARK(MemcmpWholeFrame)->Unit(benchmark::kMillisecond);

// Both in turn in one loop (PairedRun.h): the encoder's pass over an unchanged screen against the
// memcmp of the frame with its previous copy, each side's two frames staying in the cache.
void PairedNoChange(benchmark::State& state)
{
    GridEncoder encoder;
    encoder.setSize(WIDTH, HEIGHT);
    encoder.encode(frames().desktop, 0, 0, WIDTH, HEIGHT);
    VideoFrame previous;
    previous.setPixels(frames().desktop.pixels.data(), WIDTH, HEIGHT);
    const size_t bytes = sizeof(int) * (size_t)WIDTH * HEIGHT;
    runPaired(
        state, (double)bytes,
        [&] {
            encoder.encode(frames().desktop, 0, 0, WIDTH, HEIGHT);
            benchmark::DoNotOptimize(encoder.output.data());
        },
        [&] { benchmark::DoNotOptimize(memcmp(frames().desktop.pixels.data(), previous.pixels.data(), bytes)); });
    if (encoder.output.size() != 8)
        state.SkipWithError("the unchanged screen was not coded as an empty update");
}
BENCHMARK(PairedNoChange)->Unit(benchmark::kMillisecond);

// ---- 5% of the boxes changed ----

void GridEncodeSmallUpdate(benchmark::State& state)
{
    GridEncoder encoder;
    encoder.setSize(WIDTH, HEIGHT);
    encoder.encode(frames().desktop, 0, 0, WIDTH, HEIGHT);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        encoder.encode(flip ? frames().changed : frames().desktop, 0, 0, WIDTH, HEIGHT);
    }
    reportUpdates(state, encoder.output.size());
}
BENCHMARK(GridEncodeSmallUpdate)->Unit(benchmark::kMillisecond);

// ---- full update: every box sent, as after a screen header ----

void GridEncodeFullUpdate(benchmark::State& state)
{
    GridEncoder encoder;
    encoder.setSize(WIDTH, HEIGHT);
    for (auto _ : state) {
        encoder.boxGrid().fill((int)0xFF000000);
        encoder.encode(frames().desktop, 0, 0, WIDTH, HEIGHT);
    }
    reportUpdates(state, encoder.output.size());
}
BENCHMARK(GridEncodeFullUpdate)->Unit(benchmark::kMillisecond);

void toRGB(const VideoFrame& f, std::vector<uint8_t>& rgb)
{
    rgb.resize((size_t)f.width * f.height * 3);
    for (int i = 0; i < f.width * f.height; ++i) {
        rgb[3 * i] = (uint8_t)(f.pixels[i] >> 16);
        rgb[3 * i + 1] = (uint8_t)(f.pixels[i] >> 8);
        rgb[3 * i + 2] = (uint8_t)f.pixels[i];
    }
}

unsigned long libjpegCompress(const uint8_t* rgb, unsigned char*& out, unsigned long& size)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = WIDTH;
    cinfo.image_height = HEIGHT;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(rgb + (size_t)cinfo.next_scanline * WIDTH * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return size;
}

// The peer gets its RGB rows ready made; the grid encoder reads 32-bit pixels directly.
void LibjpegTurboQuality90WholeFrame(benchmark::State& state)
{
    std::vector<uint8_t> rgb;
    toRGB(frames().desktop, rgb);
    unsigned long size = 0;
    for (auto _ : state) {
        unsigned char* out = nullptr;
        size = 0;
        libjpegCompress(rgb.data(), out, size);
        free(out);
    }
    reportUpdates(state, (long long)size);
}
BENCHMARK(LibjpegTurboQuality90WholeFrame)->Unit(benchmark::kMillisecond);

void ZlibLevel6RawFrame(benchmark::State& state)
{
    const uLong raw = sizeof(int) * (uLong)WIDTH * HEIGHT;
    std::vector<Bytef> out(compressBound(raw));
    uLongf size = 0;
    for (auto _ : state) {
        size = (uLongf)out.size();
        compress2(out.data(), &size, reinterpret_cast<const Bytef*>(frames().desktop.pixels.data()), raw, 6);
    }
    reportUpdates(state, (long long)size);
}
BENCHMARK(ZlibLevel6RawFrame)->Unit(benchmark::kMillisecond);

// ---- decoding the same updates ----

// The loss of the two JPEG codings of this screen, measured at each vector level of ours and with
// libjpeg-turbo's SIMD on and off (the same everywhere): the grid's JPEG boxes, 4:4:4 at quality
// 90, differ from their source by at most 21 in a channel and 3.25 on average; libjpeg-turbo's
// whole frame, 4:2:0 at quality 90, by up to 93 at the edges of coloured text, where its chroma is
// halved, and 1.93 on average. The bounds leave a little room above those.
const LossBound GRID_LOSS = {24, 4.0};
const LossBound LIBJPEG_LOSS = {96, 2.5};

void checkPicture(benchmark::State& state, const VideoFrame& source, const VideoFrame& decoded, Coding coding,
                  LossBound bound)
{
    const Drift drift = pictureDrift(source, decoded, coding, bound);
    if (coding != Coding::EXACT) {
        state.counters["lossy_mean_error"] = drift.meanChannel;
        state.counters["lossy_max_error"] = drift.maxChannel;
    }
    if (!drift.fault.empty())
        state.SkipWithError(drift.fault.c_str());
}

class Screen : public IDecoderListener {
public:
    void onFrameSizeChanged(int width, int height) override { sizeFrame(picture, width, height); }
    void onRectDecoded(const VideoFrame& box, int x, int y, int w, int h) override
    {
        ImageOps::blit(picture.pixels.data(), picture.width, picture.height, box.pixels.data(), 16, 16,
                       x, y, w, h, 0, 0);
    }
    void onFrameDecoded() override {}
    void refresh() override {}
    VideoFrame picture;
};

// Decodes base (the screen before the update) untimed, then the update in the timed loop; the
// picture left must show wanted.
void decodeLoop(benchmark::State& state, const std::vector<uint8_t>& base, const std::vector<uint8_t>& stream,
                const VideoFrame& wanted)
{
    Screen screen;
    GridDecoder decoder;
    decoder.listener = &screen;
    unsigned char header[6];
    BoxStream::writeScreenHeader({WIDTH, HEIGHT, 26, 100}, header);
    decoder.setScreenInfo(header);
    if (!base.empty())
        decoder.decode(base.data(), (int)base.size());
    for (auto _ : state)
        decoder.decode(stream.data(), (int)stream.size());
    reportUpdates(state, (long long)stream.size());
    checkPicture(state, wanted, screen.picture, Coding::GRID, GRID_LOSS);
}

void GridDecodeNoChange(benchmark::State& state)
{
    GridEncoder encoder;
    encoder.setSize(WIDTH, HEIGHT);
    const std::vector<uint8_t> base = encodeOnce(encoder, frames().desktop);
    decodeLoop(state, base, encodeOnce(encoder, frames().desktop), frames().desktop);
}
BENCHMARK(GridDecodeNoChange)->Unit(benchmark::kMillisecond);

void GridDecodeSmallUpdate(benchmark::State& state)
{
    GridEncoder encoder;
    encoder.setSize(WIDTH, HEIGHT);
    const std::vector<uint8_t> base = encodeOnce(encoder, frames().desktop);
    decodeLoop(state, base, encodeOnce(encoder, frames().changed), frames().changed);
}
BENCHMARK(GridDecodeSmallUpdate)->Unit(benchmark::kMillisecond);

void GridDecodeFullUpdate(benchmark::State& state)
{
    GridEncoder encoder;
    encoder.setSize(WIDTH, HEIGHT);
    decodeLoop(state, {}, encodeOnce(encoder, frames().desktop), frames().desktop);
}
BENCHMARK(GridDecodeFullUpdate)->Unit(benchmark::kMillisecond);

void LibjpegTurboDecodeWholeFrame(benchmark::State& state)
{
    std::vector<uint8_t> rgb;
    toRGB(frames().desktop, rgb);
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    libjpegCompress(rgb.data(), jpeg, size);
    std::vector<uint8_t> out(rgb.size());
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, jpeg, size);
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = out.data() + (size_t)cinfo.output_scanline * WIDTH * 3;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
    }
    free(jpeg);
    reportUpdates(state, (long long)size);
    VideoFrame decoded;
    sizeFrame(decoded, WIDTH, HEIGHT);
    for (int i = 0; i < WIDTH * HEIGHT; ++i)
        decoded.pixels[i] = out[3 * i] << 16 | out[3 * i + 1] << 8 | out[3 * i + 2];
    checkPicture(state, frames().desktop, decoded, Coding::LOSSY, LIBJPEG_LOSS);
}
BENCHMARK(LibjpegTurboDecodeWholeFrame)->Unit(benchmark::kMillisecond);

void ZlibInflateRawFrame(benchmark::State& state)
{
    const uLong raw = sizeof(int) * (uLong)WIDTH * HEIGHT;
    std::vector<Bytef> packed(compressBound(raw));
    uLongf packedSize = (uLongf)packed.size();
    compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(frames().desktop.pixels.data()), raw, 6);
    std::vector<Bytef> out(raw);
    for (auto _ : state) {
        uLongf size = raw;
        uncompress(out.data(), &size, packed.data(), packedSize);
    }
    reportUpdates(state, (long long)packedSize);
    VideoFrame decoded;
    sizeFrame(decoded, WIDTH, HEIGHT);
    std::memcpy(decoded.pixels.data(), out.data(), raw);
    checkPicture(state, frames().desktop, decoded, Coding::EXACT, LossBound{0, 0.0});
}
BENCHMARK(ZlibInflateRawFrame)->Unit(benchmark::kMillisecond);

} // namespace
