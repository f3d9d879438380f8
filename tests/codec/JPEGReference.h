// A slow, literal model of the wire form, written from the format's description without any of
// the codec's shortcuts (bit-at-a-time writer and reader, length-by-length Huffman matching,
// scalar transforms, lookup tables as described). The optimised codec must match it bit for bit.
#pragma once

#include <cstdint>
#include <vector>

namespace JPEGReference {

std::vector<uint8_t> encode(const int* pixels, int width, int height, int scale);
// The scan of a picture coded with the example tables at the scale, 1x1 sampling; with a restart
// interval (in MCUs), as a complete stream with a DRI segment carries it.
std::vector<int> decode(const uint8_t* data, int size, int scale, int width, int height, int restartInterval = 0);

} // namespace JPEGReference
