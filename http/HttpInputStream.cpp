/*
 * Delivers one message body from a source stream and hides how its end is marked. In m_remaining a
 * positive count is the bytes still due, 0 a finished body, and a negative value a body that is
 * chunked or runs to the close of the connection. Both read paths take their bytes through
 * sourceRead, which decides whether a lost connection is a normal end or an error. At the end,
 * endBody closes the socket unless it is kept alive.
 */
#include "HttpInputStream.h"

#include "base/Exception.h"
#include "base/Socket.h"
#include "base/SocketSystem.h"

#include <climits>

HttpInputStream::HttpInputStream() : HttpInputStream(nullptr) {}

HttpInputStream::HttpInputStream(InputStream* source)
    : m_source(source), m_remaining(0), m_keepAlive(true), m_connection(nullptr), m_chunked(false),
      m_chunkState(CHUNK_SIZE), m_chunkLeft(0), m_trailers(0)
{
}

HttpInputStream::~HttpInputStream()
{
    close();
}

// A length of 0 does not end the body here; the next read, available or close does.
void HttpInputStream::setRemaining(int length)
{
    m_remaining = length;
    m_chunked = false;
}

void HttpInputStream::setChunked()
{
    m_remaining = -1;
    m_chunked = true;
    m_chunkState = CHUNK_SIZE;
    m_chunkLeft = 0;
    m_trailers = 0;
    m_line.clear();
}

void HttpInputStream::setConnection(bool keepAlive, Socket* connection)
{
    m_keepAlive = keepAlive;
    m_connection = connection;
}

void HttpInputStream::endBody()
{
    // Descriptor 0 stands for no open socket. Dropping m_connection afterwards makes a repeated
    // call do nothing, as when read is called again after the end.
    if (!m_keepAlive && m_connection && m_connection->getDescriptor() != 0) {
        SocketSystem::close(m_connection->getDescriptor());
        m_connection->setDescriptor(0);
    }
    m_connection = nullptr;
}

int HttpInputStream::sourceRead(char* buffer, int count, int timeout)
{
    if (!m_source)
        return -1;
    if (timeout < 0)
        timeout = -1;
    int got;
    try {
        got = m_source->read(buffer, count, timeout);
    } catch (TimeoutException&) {
        // A timeout is no end of the body: the framing state stays as it is, so a later read can
        // go on.
        throw TimeoutException(errno);
    } catch (SocketException&) {
        got = -2;
    } catch (IOException&) {
        // The socket stream reports the peer's close of a block read this way.
        got = -2;
    }
    if (got >= 0)
        return got;
    // Only a body that runs to the close may end this way; with 10 bytes still due, or inside a
    // chunked body, the answer was cut short.
    if (m_remaining < 0 && !m_chunked) {
        endBody();
        return -1;
    }
    throw IOException();
}

int HttpInputStream::read(int timeout)
{
    char c;
    int got = read(&c, 1, timeout);
    return got == 1 ? (unsigned char)c : -1;
}

int HttpInputStream::read(char* buffer, int count, int timeout)
{
    if (m_remaining == 0) {
        endBody();
        return -1;
    }
    if (m_chunked)
        return readChunked(buffer, count, timeout);
    // With 100 bytes due and a count of 4096 this asks for 100, so bytes of a following answer
    // stay in the source.
    int ask = (m_remaining > 0 && m_remaining < count) ? m_remaining : count;
    int got = sourceRead(buffer, ask, timeout);
    if (got > 0 && m_remaining > 0) {
        m_remaining -= got;
        if (m_remaining == 0)
            endBody();
    }
    return got;
}

void HttpInputStream::readChunkLine(int timeout)
{
    // m_line is a member, so a line interrupted by a timeout keeps its first bytes and the next
    // call continues it.
    for (;;) {
        char c;
        int got = sourceRead(&c, 1, timeout);
        if (got < 0)
            throw IOException();
        if (got == 0)
            continue;
        if (c == '\n') {
            if (m_line.length() > 0 && m_line[m_line.length() - 1] == '\r')
                m_line.setLength(m_line.length() - 1);
            return;
        }
        if (m_line.length() >= MAX_CHUNK_LINE)
            throw IOException();
        m_line.append(c);
    }
}

int HttpInputStream::readChunked(char* buffer, int count, int timeout)
{
    // For "5\r\nhello\r\n0\r\n\r\n" the state goes from CHUNK_SIZE to CHUNK_DATA, after five bytes
    // to CHUNK_DATA_END, whose line must be empty, then back to CHUNK_SIZE; size 0 leads to
    // CHUNK_TRAILER, where an empty line ends the body.
    while (m_chunkState != CHUNK_DATA) {
        readChunkLine(timeout);
        String line(m_line);
        m_line.clear();
        if (m_chunkState == CHUNK_DATA_END) {
            if (!line.isEmpty())
                throw IOException();
            m_chunkState = CHUNK_SIZE;
        } else if (m_chunkState == CHUNK_SIZE) {
            int extension = line.indexOf(";");
            if (extension >= 0)
                line.setLength(extension);
            line.trim();
            if (line.isEmpty())
                throw IOException();
            long long size = 0;
            for (int i = 0; i < line.length(); ++i) {
                char c = line[i];
                int digit = (c >= '0' && c <= '9') ? c - '0'
                            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                     : -1;
                if (digit < 0)
                    throw IOException();
                size = size * 16 + digit;
                // Checked after each digit, so size cannot overflow: "1A" goes 1, 26, and
                // "80000000" is refused.
                if (size > INT_MAX)
                    throw IOException();
            }
            m_chunkLeft = (int)size;
            m_chunkState = size == 0 ? CHUNK_TRAILER : CHUNK_DATA;
        } else {
            if (line.isEmpty()) {
                m_remaining = 0;
                endBody();
                return -1;
            }
            if (++m_trailers > MAX_TRAILERS)
                throw IOException();
        }
    }
    // A read never crosses a chunk boundary, so it may return fewer bytes than count before the
    // body ends.
    int ask = m_chunkLeft < count ? m_chunkLeft : count;
    int got = sourceRead(buffer, ask, timeout);
    if (got > 0) {
        m_chunkLeft -= got;
        if (m_chunkLeft == 0)
            m_chunkState = CHUNK_DATA_END;
    }
    return got;
}

int64_t HttpInputStream::available()
{
    if (m_remaining == 0) {
        endBody();
        return 0;
    }
    // Between chunks the waiting bytes are framing, not body, so none are reported.
    if (!m_source || (m_chunked && m_chunkState != CHUNK_DATA))
        return 0;
    try {
        int64_t count = m_source->available();
        int64_t limit = m_chunked ? m_chunkLeft : m_remaining;
        return (limit > 0 && limit < count) ? limit : count;
    } catch (Exception&) {
        throw IOException();
    }
}

void HttpInputStream::close()
{
    // An unfinished chunked body is like one with bytes remaining: the connection is left alone.
    if (m_remaining == 0 || (m_remaining < 0 && !m_chunked))
        endBody();
    m_source = nullptr;
}
