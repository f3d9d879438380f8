// Incremental parser of one HTTP request as it arrives on a socket: the head up to its empty
// line (CR LF CR LF, or LF LF), then a body of Content-Length bytes. The tunnel reads the local
// CONNECT request with it.
//
// Used by one thread. feed() hands back how many of the given bytes belong to the request, so the
// bytes behind it stay with the caller. A request longer than MAX_SIZE, or with a Content-Length
// that is negative or does not fit, throws HttpException: the request is refused as a whole and
// the parser is reset before its next use.
#pragma once

#include "HttpMessage.h"

#include "base/Array.h"
#include "base/String.h"

class Log;

class HttpReq {
public:
    enum State {
        READING_HEADER = 0,
        READING_BODY = 1,
        COMPLETE = 2,
    };

    // Head and body together; also what the buffer reserves at construction.
    static constexpr int MAX_SIZE = 1000000;

    HttpReq();
    virtual ~HttpReq();

    // The count of bytes taken from data; 0 once the request is complete.
    int feed(const char* data, int count);
    void reset();

    // Where the first end mark of a head starts in data, -1 when there is none; markLength gets
    // its length (4 or 2).
    static int findEndOfHeaders(const char* data, int count, int* markLength);
    // Splits the head held in the buffer into the request line and its headers. A request line
    // that is not exactly three parts leaves method, uri, version and the length as they were.
    void parseHeaders();

    int state() const { return m_state; }
    bool isComplete() const { return m_state == COMPLETE; }
    const String& requestLine() const { return m_requestLine; }
    const String& method() const { return m_method; }
    const String& uri() const { return m_uri; }
    const String& version() const { return m_version; }
    int contentLength() const { return m_contentLength; }
    int bodyBytesRead() const { return m_bodyBytesRead; }
    // The head before parsing, the body after.
    const ByteArray& buffer() const { return m_buffer; }
    // Optional trace of the parsing; not owned.
    void setLog(Log* log) { m_log = log; }

private:
    HttpReq(const HttpReq&) = delete;
    HttpReq& operator=(const HttpReq&) = delete;

    int m_state;
    ByteArray m_buffer;
    String m_requestLine;
    String m_method;
    String m_uri;
    String m_version;
    Log* m_log;
    int m_contentLength;
    int m_bodyBytesRead;
};
