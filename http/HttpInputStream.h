// The body of an HTTP response, read as it arrives. The HTTP client points it at its buffered
// connection stream, sets the length (or -1 when the body ends with the connection, or the chunked
// framing) and hands it to the caller, on the caller's thread. The stream stops at the end of the
// body, so the connection can serve the next request, and closes the connection there unless it is
// kept alive.
//
// Failures: TimeoutException when the source times out (the stream stays usable); IOException when
// a body of known length or a chunked body is cut short or its framing is malformed. A body of
// unknown length ends with -1 when the connection closes.
#pragma once

#include "base/InputStream.h"
#include "base/String.h"

#include <cstdint>

class Socket;

class HttpInputStream : public InputStream {
public:
    // Longest chunk-size or trailer line, and most trailer lines, accepted.
    static constexpr int MAX_CHUNK_LINE = 1000;
    static constexpr int MAX_TRAILERS = 100;

    HttpInputStream();
    explicit HttpInputStream(InputStream* source);
    ~HttpInputStream() override;

    void setSource(InputStream* source) { m_source = source; }
    void detachSource() { m_source = nullptr; }
    // Bytes of the body; -1 when the length is unknown. Ends the chunked mode.
    void setRemaining(int length);
    // Reads the body in the chunked framing, handing over only the data.
    void setChunked();
    void setConnection(bool keepAlive, Socket* connection);
    int remaining() const { return m_remaining; }

    using InputStream::read;
    int read(int timeout) override;
    int read(char* buffer, int count, int timeout) override;
    int64_t available() override;
    void close() override;

private:
    enum ChunkState { CHUNK_SIZE, CHUNK_DATA, CHUNK_DATA_END, CHUNK_TRAILER };

    void endBody();
    int sourceRead(char* buffer, int count, int timeout);
    int readChunked(char* buffer, int count, int timeout);
    // Completes the line in m_line; keeps what it has when the source times out.
    void readChunkLine(int timeout);

    InputStream* m_source;
    int m_remaining;
    bool m_keepAlive;
    Socket* m_connection;
    bool m_chunked;
    ChunkState m_chunkState;
    int m_chunkLeft;
    int m_trailers;
    String m_line;
};
