/*
 * Splits a status line into version, code and reason and builds it again from them. HttpMessage
 * calls parseFirstLine while parsing and writeFirstLine from headText; setStatus fills code and
 * reason from a fixed table and leaves the version as it is.
 */
#include "HttpResponse.h"

#include <cstdlib>

HttpResponse::HttpResponse() : m_statusCode(0) {}

// HttpMessage::reset is not virtual, so a call through a base reference would keep these three
// fields.
void HttpResponse::reset()
{
    m_version.clear();
    m_reason.clear();
    m_statusCode = 0;
    HttpMessage::reset();
}

void HttpResponse::parseFirstLine()
{
    if (state() == 0)
        throw HttpException();
    m_firstLine.trim();
    int blank = m_firstLine.indexOf(" ");
    if (m_firstLine.isEmpty() || blank < 0)
        throw HttpException();
    m_version = m_firstLine.left(blank);
    String rest = m_firstLine.mid(blank + 1, -1);
    rest.trim();
    // strtol stops at the first character that is no digit, so "404 Not Found" gives 404, and text
    // without a leading number gives 0.
    m_statusCode = (int)std::strtol(rest.c_str(), nullptr, 10);
    int second = rest.indexOf(" ");
    if (second < 0) {
        m_reason.clear();
    } else {
        m_reason = rest.mid(second + 1, -1);
        m_reason.trim();
    }
}

void HttpResponse::writeFirstLine()
{
    m_firstLine = m_version;
    m_firstLine.append(' ');
    m_firstLine.append(String::fromInt(m_statusCode));
    m_firstLine.append(' ');
    m_firstLine.append(m_reason);
}

void HttpResponse::setStatus(int code)
{
    static const struct {
        int code;
        const char* reason;
    } reasons[] = {
        {100, "Continue"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {204, "No Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Moved Temporarily"},
        {304, "Not Modified"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {540, "eVorn is being administered by another user. Please try later."},
        {541, "Authentication failed."},
        {542, "Not Supported Remote Admin Command."},
        {550, "Unsupported HTTP Method"},
        {551, "File Not Found"},
    };
    m_statusCode = code;
    // Stands when the loop finds no entry; a code such as 299 is still kept.
    m_reason = "Unknown error";
    for (const auto& entry : reasons) {
        if (entry.code == code) {
            m_reason = entry.reason;
            break;
        }
    }
}
