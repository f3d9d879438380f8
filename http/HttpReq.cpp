/*
 * Collects one request in a single buffer across feed calls. Until the end mark shows up, the
 * given bytes are appended and searched; then the head is cut out, parseHeaders takes the request
 * line and the length from it, and the emptied buffer is reused for the body. The length decides
 * between COMPLETE and READING_BODY. A completed parser takes nothing more until reset.
 */
#include "HttpReq.h"

#include "base/Log.h"

#include <cstring>

HttpReq::HttpReq() : m_state(READING_HEADER), m_log(nullptr), m_contentLength(0), m_bodyBytesRead(0)
{
    m_buffer.reserve(MAX_SIZE);
}

HttpReq::~HttpReq() {}

int HttpReq::findEndOfHeaders(const char* data, int count, int* markLength)
{
    // Whichever mark comes first ends the head; a later one belongs to what follows it.
    for (int i = 0; i + 1 < count; ++i) {
        if (data[i] == '\n' && data[i + 1] == '\n') {
            *markLength = 2;
            return i;
        }
        if (i + 3 < count && std::memcmp(data + i, "\r\n\r\n", 4) == 0) {
            *markLength = 4;
            return i;
        }
    }
    return -1;
}

int HttpReq::feed(const char* data, int count)
{
    if (count <= 0 || m_state == COMPLETE)
        return 0;
    if (m_state == READING_BODY) {
        int take = m_contentLength - m_bodyBytesRead;
        if (take > count)
            take = count;
        m_buffer.append(data, take);
        m_bodyBytesRead += take;
        if (m_bodyBytesRead == m_contentLength)
            m_state = COMPLETE;
        if (m_log)
            m_log->write("READING BODY, rest = %d, consume bytes = %d, m_bodyBytesRead = %d, m_contentLength = %d\n",
                         m_contentLength - m_bodyBytesRead, take, m_bodyBytesRead, m_contentLength);
        return take;
    }

    // The mark may have begun in an earlier read.
    int before = m_buffer.size();
    // Up to three bytes of a four-byte mark may already be held. With 20 bytes ending in CR LF CR,
    // the search starts at 17, finds the mark there when LF arrives, and feed returns 17 + 4 - 20
    // = 1.
    int from = before > 3 ? before - 3 : 0;
    m_buffer.append(data, count);
    int markLength = 0;
    int at = findEndOfHeaders(m_buffer.data() + from, m_buffer.size() - from, &markLength);
    if (at < 0) {
        if (m_buffer.size() > MAX_SIZE)
            throw HttpException();
        return count;
    }
    at += from;
    if (m_log)
        m_log->write("End of headers found %d\n", at);
    m_buffer.setSize(at);
    parseHeaders();
    m_buffer.setSize(0);
    // When the head alone exceeds MAX_SIZE the difference is negative, so even a length of 0 is
    // refused.
    if (m_contentLength < 0 || m_contentLength > MAX_SIZE - at)
        throw HttpException();
    m_state = m_contentLength == 0 ? COMPLETE : READING_BODY;
    // Body bytes behind the mark are not taken yet; the caller has to pass them again in the next
    // feed.
    return at + markLength - before;
}

void HttpReq::parseHeaders()
{
    String head(m_buffer.data(), m_buffer.size());
    Array<String> lines;
    head.split('\n', lines, true);
    if (lines.isEmpty())
        return;
    m_requestLine = lines[0];
    Array<String> parts;
    m_requestLine.split(' ', parts, true);
    if (parts.size() != 3)
        return;
    m_method = parts[0];
    m_uri = parts[1];
    m_version = parts[2];
    for (int i = 1; i < lines.size(); ++i) {
        int colon = lines[i].indexOf(":");
        if (colon < 0)
            continue;
        String name = lines[i].left(colon);
        name.trim();
        // Lower-casing lets one comparison match the name in any letter case.
        name.toLower();
        String value = lines[i].mid(colon + 1, lines[i].length() - colon - 1);
        value.trim();
        if (name == "content-length")
            m_contentLength = value.toInt();
    }
}

void HttpReq::reset()
{
    m_state = READING_HEADER;
    m_contentLength = 0;
    m_bodyBytesRead = 0;
    m_buffer.setSize(0);
    m_requestLine.clear();
    m_method.clear();
    m_uri.clear();
    m_version.clear();
}
