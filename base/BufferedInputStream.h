// A 10000-byte buffer in front of another input stream (not owned, may be null: end of stream).
// Each refill is one block read of the source with the caller's time-out, so a block read may
// return fewer bytes than asked. One thread at a time.
#pragma once

#include "Array.h"
#include "InputStream.h"

class BufferedInputStream : public InputStream {
public:
    static constexpr int BUFFER_SIZE = 10000;

    BufferedInputStream();
    explicit BufferedInputStream(InputStream* source);
    ~BufferedInputStream() override;

    // Sets the source and empties the buffer.
    void setInputStream(InputStream* source);
    // No source, empty buffer; the source itself is not closed.
    void detachInputStream();

    using InputStream::read;
    int read(int timeout) override;
    int read(char* buffer, int count, int timeout) override;
    int64_t available() override;
    void close() override;

private:
    // Bytes left in the buffer, after one read of the source when it was used up; -1 at the end.
    int fill(int timeout);

    InputStream* m_source;
    ByteArray m_buffer;
    int m_position;
    int m_count;
};
