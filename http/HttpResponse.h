// The status line of an HTTP message: version, code and reason. Used by one thread.
#pragma once

#include "HttpMessage.h"

class HttpResponse : public HttpMessage {
public:
    HttpResponse();

    void parseFirstLine() override;
    void writeFirstLine() override;

    // Empties version and reason and the code, then the message.
    void reset();
    // Sets the code and its reason text.
    void setStatus(int code);

    int statusCode() const { return m_statusCode; }
    const String& reason() const { return m_reason; }
    const String& version() const { return m_version; }

private:
    int m_statusCode;
    String m_reason;
    String m_version;
};
