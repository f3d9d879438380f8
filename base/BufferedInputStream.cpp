/*
 * Serves small reads from a block fetched from another stream. Both reads go through fill, which
 * turns to the source only when m_position has caught up with m_count, so bytes already buffered
 * are handed out without waiting. Changing the source discards them.
 */
#include "BufferedInputStream.h"

#include <cstring>

BufferedInputStream::BufferedInputStream() : BufferedInputStream(nullptr) {}

BufferedInputStream::BufferedInputStream(InputStream* source) : m_source(source), m_position(0), m_count(0)
{
    m_buffer.setSize(BUFFER_SIZE);
}

BufferedInputStream::~BufferedInputStream()
{
    BufferedInputStream::close();
}

void BufferedInputStream::setInputStream(InputStream* source)
{
    m_source = source;
    m_position = 0;
    m_count = 0;
}

void BufferedInputStream::detachInputStream()
{
    setInputStream(nullptr);
}

int BufferedInputStream::fill(int timeout)
{
    if (m_position < m_count)
        return m_count - m_position;
    // Emptied before the source is asked, so a read that throws leaves no stale bytes to serve.
    m_position = 0;
    m_count = 0;
    if (!m_source)
        return -1;
    int n = m_source->read(m_buffer.data(), BUFFER_SIZE, timeout);
    if (n < 0)
        return -1;
    // Never trust a source to stay inside the buffer it was given.
    if (n > BUFFER_SIZE)
        throw IOException();
    m_count = n;
    return n;
}

int BufferedInputStream::read(int timeout)
{
    int n = fill(timeout);
    if (n < 0)
        return -1;
    // A source that delivered nothing leaves no byte to return.
    if (n == 0)
        throw TimeoutException();
    return (unsigned char)m_buffer[m_position++];
}

int BufferedInputStream::read(char* buffer, int count, int timeout)
{
    if (!buffer || count <= 0)
        return 0;
    int n = fill(timeout);
    // Passes on -1 for the end and 0 for nothing delivered, where the single-byte read throws on
    // the latter.
    if (n <= 0)
        return n;
    if (n > count)
        n = count;
    std::memcpy(buffer, m_buffer.data() + m_position, (size_t)n);
    m_position += n;
    return n;
}

int64_t BufferedInputStream::available()
{
    int64_t n = m_count - m_position;
    if (m_source)
        n += m_source->available();
    return n;
}

void BufferedInputStream::close()
{
    detachInputStream();
}
