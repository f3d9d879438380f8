#include "InputStream.h"

#include "MonotonicClock.h"

InputStream::InputStream() : m_timeout(-1), m_maxLineSize(0) {}

InputStream::~InputStream() {}

int InputStream::read()
{
    return read(m_timeout);
}

int InputStream::read(char* buffer, int count)
{
    return read(buffer, count, m_timeout);
}

void InputStream::close() {}

String InputStream::readLine()
{
    const int64_t start = MonotonicClock::micros();
    const int timeout = m_timeout;
    int wait = timeout;
    for (;;) {
        // Checked before each read, so a refused line is neither read further nor returned.
        if (m_maxLineSize >= 1 && m_lineBuffer.length() > m_maxLineSize)
            throw LineSizeLimitExceeded();
        int c = read(wait);
        if (c == -1) {
            // Whatever was read is not a line; the next stream on this object starts clean.
            m_lineBuffer.clear();
            throw IOException();
        }
        if (c == '\n')
            break;
        m_lineBuffer.append((char)c);
        if (timeout >= 0) {
            if (MonotonicClock::elapsedMillis(start) > timeout)
                throw TimeoutException();
            wait = MonotonicClock::remaining(timeout, start);
        }
    }
    String line(m_lineBuffer);
    m_lineBuffer.clear();
    if (line.endsWith("\r"))
        line.setLength(line.length() - 1);
    return line;
}

void InputStream::setMaxLineSize(int size)
{
    m_maxLineSize = size;
}

int InputStream::getMaxLineSize() const
{
    return m_maxLineSize;
}
