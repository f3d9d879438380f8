// HTTP/1.x message model: a first line, a header list and a body, parsed incrementally from bytes
// or read line by line from an InputStream, and written back as bytes. Touches no socket.
// A message is used by one thread; owners reset it before each exchange.
//
// Failures: HttpException (no text) for every malformed message, including heads past the bounds
// below, a NUL byte in a head line, a Content-Length that is not a decimal count of bytes and, in
// readHead, a lone CR that ends the head before the end of the stream's line; TimeoutException
// when the message time-out passes; stream failures pass through readHead as they are.
#pragma once

#include "HttpHeaders.h"

#include "base/Array.h"
#include "base/Exception.h"
#include "base/String.h"

class InputStream;

class HttpException : public Exception {};

// Line end of every line this layer writes.
extern const char EOL[];

class HttpMessage {
public:
    // Bounds on what a peer may make us hold in a head.
    static constexpr int MAX_HEADERS = 100;
    static constexpr int MAX_HEAD_SIZE = 65536;

    HttpMessage();
    virtual ~HttpMessage();

    // Appends a header; subclasses may take fields from it.
    virtual void setHeader(const char* name, const char* value);
    // Runs once when the empty line ends the head.
    virtual void onHeadersComplete();
    // Reads the first line into the subclass's fields.
    virtual void parseFirstLine() = 0;
    // Rebuilds the first line from the subclass's fields.
    virtual void writeFirstLine() = 0;

    // Back to state 0 with no headers and empty buffers; keeps the time-out and a request's fields.
    void reset();

    void setTimeout(int ms) { m_timeout = ms; }
    int timeout() const { return m_timeout; }
    HttpHeaders& headers() { return m_headers; }
    const HttpHeaders& headers() const { return m_headers; }
    ByteArray& body() { return m_body; }
    const ByteArray& body() const { return m_body; }
    const String& firstLine() const { return m_firstLine; }
    // 0 waiting for the first line, 1 reading headers, 2 reading the body, 3 complete.
    int state() const { return m_state; }

    // Feeds bytes to the incremental parser.
    void parse(const char* data, int len);
    // Reads lines until the head is complete; the body stays in the stream.
    void readHead(InputStream& in);
    // Reads head and body.
    void read(InputStream& in);
    // Adds body bytes, cut at the Content-Length.
    void appendBody(const char* data, int len);

    // The first "Content-Length" header's value (0 when absent) and whether there is one.
    int contentLength();
    bool hasContentLength();
    // Whether the head names a transfer coding, whose framing this layer does not undo.
    bool hasTransferCoding() const;

    void setBody(const char* data, int len);
    void setBody(InputStream& in);

    String headText();
    // Replaces out with the whole message.
    void toBytes(ByteArray& out);

protected:
    String m_firstLine;

private:
    HttpMessage(const HttpMessage&) = delete;
    HttpMessage& operator=(const HttpMessage&) = delete;

    void workOutContentLength();
    void handleLine(const String& line);
    void headerLine(const String& line);

    HttpHeaders m_headers;
    ByteArray m_body;
    ByteArray m_input;
    int m_parsePosition;
    // Where the search for the next line end resumes.
    int m_scanPosition;
    char m_state;
    int m_contentLength;
    int m_hasContentLength;
    int m_timeout;
};

// A Content-Length value: decimal digits only (blanks around them allowed), within int range;
// -1 for anything else.
int parseContentLength(const String& text);
