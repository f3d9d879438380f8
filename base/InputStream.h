// Byte input under a time-out: one byte, a block or a line at a time.
//
// Time-outs are milliseconds, -1 for none; the reads that take no time-out use the stream's own.
// End of stream is -1 from the reads. A stream is used by one thread at a time and locks nothing;
// it never deletes or closes what it reads from.
#pragma once

#include "Exception.h"
#include "String.h"

#include <cstdint>

class InputStream {
public:
    // A line grew past the maximum line size; the bytes read so far stay in the line buffer.
    class LineSizeLimitExceeded : public IOException {};

    InputStream();
    virtual ~InputStream();

    virtual int read();
    // One byte as 0 to 255, or -1 at the end of the stream.
    virtual int read(int timeout) = 0;
    virtual int read(char* buffer, int count);
    // Up to count bytes; how many, or -1 at the end of the stream.
    virtual int read(char* buffer, int count, int timeout) = 0;
    // Bytes that can be read without waiting.
    virtual int64_t available() = 0;
    virtual void close();

    // One line without its LF and without one trailing CR. The stream's time-out bounds the whole
    // line. A line longer than the maximum line size throws LineSizeLimitExceeded and is kept:
    // later calls throw again until the limit is raised or set to 0, and then go on with it. The
    // end of the stream throws IOException, so neither a cut line nor the end reads as a line.
    // TimeoutException keeps the bytes read so far, and the next call goes on with the same line.
    virtual String readLine();
    // 0 is no limit.
    virtual void setMaxLineSize(int size);
    virtual int getMaxLineSize() const;

    void setTimeout(int timeout) { m_timeout = timeout; }
    int getTimeout() const { return m_timeout; }

protected:
    // The next bytes of the line being read, at most count and without its LF, into buffer:
    // how many, with lineEnd set once the LF is taken, or -1 at the end of the stream; waits up
    // to timeout. One byte a call here; a stream that can look ahead takes more at once.
    virtual int readLinePiece(char* buffer, int count, int timeout, bool& lineEnd);

    int m_timeout;
    int m_maxLineSize;
    String m_lineBuffer;

private:
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
};
