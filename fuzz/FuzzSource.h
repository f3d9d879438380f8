// Fuzzer bytes as a peer's connection. Reads hand out pieces of varying size and some reads time
// out once first, so parsers meet the splits and retries of a real socket. The pieces follow from
// the bytes themselves: a saved input replays the same way.
//
// At the end of the bytes a one-byte read gives -1; a block read gives -1 too, or, with closeThrows,
// IOException, which is how the socket stream reports the peer's close of a block read.
#pragma once

#include "base/Exception.h"
#include "base/InputStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// A small generator seeded from the fuzzer's bytes, for the choices a harness makes about them.
class FuzzRandom {
public:
    FuzzRandom(const uint8_t* data, size_t size) : m_state(2166136261u)
    {
        for (size_t i = 0; i < size; ++i)
            m_state = (m_state ^ data[i]) * 16777619u;
        m_state |= 1;
    }

    uint32_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }

    // A piece length up to left: mostly 1 to small, one time in four 1 to large.
    size_t piece(size_t left, uint32_t small, uint32_t large)
    {
        uint32_t r = next();
        size_t n = (r & 3) == 0 ? 1 + (r >> 8) % large : 1 + (r >> 8) % small;
        return n < left ? n : left;
    }

private:
    uint32_t m_state;
};

class FuzzSource : public InputStream {
public:
    FuzzSource(const uint8_t* data, size_t size, bool timeouts, bool closeThrows)
        : m_data(data), m_size(size), m_position(0), m_timeouts(timeouts), m_closeThrows(closeThrows),
          m_timedOut(false), m_random(data, size)
    {
    }

    using InputStream::read;
    int read(int timeout) override
    {
        if (m_position >= m_size)
            return -1;
        char c;
        read(&c, 1, timeout);
        return (unsigned char)c;
    }

    int read(char* buffer, int count, int) override
    {
        if (!buffer || count <= 0)
            return 0;
        if (m_position >= m_size) {
            if (m_closeThrows)
                throw IOException();
            return -1;
        }
        if (m_timeouts && !m_timedOut && (m_random.next() & 7) == 0) {
            m_timedOut = true;
            throw TimeoutException(0);
        }
        m_timedOut = false;
        size_t piece = m_random.piece(m_size - m_position, 16, 4096);
        if (piece > (size_t)count)
            piece = (size_t)count;
        std::memcpy(buffer, m_data + m_position, piece);
        m_position += piece;
        return (int)piece;
    }

    int64_t available() override { return (int64_t)(m_size - m_position); }

    bool atEnd() const { return m_position >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position;
    bool m_timeouts;
    bool m_closeThrows;
    bool m_timedOut;
    FuzzRandom m_random;
};
