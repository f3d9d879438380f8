// The reference implementation, libjpeg-turbo, driven for 0x00RRGGBB pictures: encoder and
// decoder objects kept between calls, errors turned into a false result instead of exit().
// Used by the interop tests and by the benchmarks.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace LibJpegPeer {

struct ErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    static void exitHandler(j_common_ptr info)
    {
        std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1);
    }
    static void quiet(j_common_ptr, int) {}
    void install(j_common_ptr)
    {
        jpeg_std_error(&manager);
        manager.error_exit = exitHandler;
        manager.emit_message = quiet;
    }
};

struct EncodeSettings {
    int scale = 26; // percent of the example tables, as JPEGEncoder's scale
    int h = 1;      // luminance sampling factors; chroma is always 1x1
    int v = 1;
    int restartInterval = 0; // in MCUs
    J_DCT_METHOD dct = JDCT_ISLOW;
};

class Encoder {
public:
    Encoder()
    {
        m_error.install(nullptr);
        m_info.err = &m_error.manager;
        jpeg_create_compress(&m_info);
    }
    ~Encoder() { jpeg_destroy_compress(&m_info); }

    // A baseline JFIF stream of w x h pixels (rows w words apart).
    bool encode(const int* pixels, int w, int h, const EncodeSettings& s, std::vector<unsigned char>& out)
    {
        size_t wanted = (size_t)w * h * 3 + 4096;
        if (m_buffer.size() < wanted)
            m_buffer.resize(wanted);
        unsigned char* buffer = m_buffer.data();
        unsigned long size = (unsigned long)m_buffer.size();
        if (setjmp(m_error.jump)) {
            jpeg_abort_compress(&m_info);
            return false;
        }
        jpeg_mem_dest(&m_info, &buffer, &size);
        m_info.image_width = (JDIMENSION)w;
        m_info.image_height = (JDIMENSION)h;
        m_info.input_components = 4;
        m_info.in_color_space = JCS_EXT_BGRX;
        jpeg_set_defaults(&m_info);
        jpeg_set_linear_quality(&m_info, s.scale, TRUE);
        m_info.comp_info[0].h_samp_factor = s.h;
        m_info.comp_info[0].v_samp_factor = s.v;
        m_info.restart_interval = (unsigned)s.restartInterval;
        m_info.dct_method = s.dct;
        jpeg_start_compress(&m_info, TRUE);
        while (m_info.next_scanline < m_info.image_height) {
            JSAMPROW row = (JSAMPROW)(pixels + (size_t)m_info.next_scanline * w);
            jpeg_write_scanlines(&m_info, &row, 1);
        }
        jpeg_finish_compress(&m_info);
        out.assign(buffer, buffer + size);
        if (buffer != m_buffer.data())
            std::free(buffer);
        return true;
    }

    // The defaults the encoder starts from, to compare tables with.
    jpeg_compress_struct& defaults()
    {
        m_info.in_color_space = JCS_RGB;
        m_info.input_components = 3;
        jpeg_set_defaults(&m_info);
        return m_info;
    }

private:
    ErrorExit m_error;
    jpeg_compress_struct m_info;
    std::vector<unsigned char> m_buffer;
};

struct DecodeSettings {
    J_DCT_METHOD dct = JDCT_ISLOW;
    bool fancyUpsampling = true;
};

class Decoder {
public:
    Decoder()
    {
        m_error.install(nullptr);
        m_info.err = &m_error.manager;
        jpeg_create_decompress(&m_info);
    }
    ~Decoder() { jpeg_destroy_decompress(&m_info); }

    // Pixels as 0x00RRGGBB words; false when libjpeg-turbo refuses the stream.
    bool decode(const unsigned char* data, size_t size, const DecodeSettings& s, std::vector<int>& out,
                int& w, int& h)
    {
        if (setjmp(m_error.jump)) {
            jpeg_abort_decompress(&m_info);
            return false;
        }
        jpeg_mem_src(&m_info, data, (unsigned long)size);
        jpeg_read_header(&m_info, TRUE);
        m_info.out_color_space = JCS_EXT_BGRX;
        m_info.dct_method = s.dct;
        m_info.do_fancy_upsampling = s.fancyUpsampling ? TRUE : FALSE;
        jpeg_start_decompress(&m_info);
        w = (int)m_info.output_width;
        h = (int)m_info.output_height;
        out.resize((size_t)w * h);
        while (m_info.output_scanline < m_info.output_height) {
            JSAMPROW row = (JSAMPROW)(out.data() + (size_t)m_info.output_scanline * w);
            jpeg_read_scanlines(&m_info, &row, 1);
        }
        jpeg_finish_decompress(&m_info);
        for (int& p : out)
            p &= 0xFFFFFF;
        return true;
    }

private:
    ErrorExit m_error;
    jpeg_decompress_struct m_info;
};

} // namespace LibJpegPeer
