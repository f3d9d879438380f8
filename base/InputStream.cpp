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

int InputStream::readLinePiece(char* buffer, int, int timeout, bool& lineEnd)
{
    int c = read(timeout);
    if (c == -1)
        return -1;
    if (c == '\n') {
        lineEnd = true;
        return 0;
    }
    buffer[0] = (char)c;
    return 1;
}

String InputStream::readLine()
{
    const int64_t start = MonotonicClock::micros();
    const int timeout = m_timeout;
    int wait = timeout;
    for (;;) {
        // Checked before each read, so a refused line is neither read further nor returned.
        if (m_maxLineSize >= 1 && m_lineBuffer.length() > m_maxLineSize)
            throw LineSizeLimitExceeded();
        char piece[2048];
        int count = (int)sizeof piece;
        // A refused line is taken no further than the byte past the limit.
        if (m_maxLineSize >= 1 && m_maxLineSize + 1 - m_lineBuffer.length() < count)
            count = m_maxLineSize + 1 - m_lineBuffer.length();
        bool lineEnd = false;
        int got = readLinePiece(piece, count, wait, lineEnd);
        if (got < 0) {
            // Whatever was read is not a line; the next stream on this object starts clean.
            m_lineBuffer.clear();
            throw IOException();
        }
        m_lineBuffer.append(piece, got);
        if (lineEnd)
            break;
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
