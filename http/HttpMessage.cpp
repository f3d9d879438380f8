/*
 * Turns bytes into first line, headers and body through one state machine, and joins them back
 * into bytes. Both stream readers end in parse: readHead feeds it one line at a time and read goes
 * on with blocks of the body, while a caller may also push pieces itself. Head bytes gather in
 * m_input until a line is whole; body bytes go to appendBody, which sets state 3 once the
 * Content-Length is filled. Without that header only read completes a message, when its stream
 * ends. Subclasses take the first line and the headers through the virtual hooks.
 */
#include "HttpMessage.h"

#include "base/InputStream.h"
#include "base/System.h"

#include <climits>
#include <cstring>

const char EOL[] = "\r\n";

namespace {

const int BUFFER_CAPACITY = 500;
const int BUFFER_GROW_BY = 1000;

void resetBuffer(ByteArray& buffer)
{
    buffer.setCapacity(BUFFER_CAPACITY);
    buffer.setSize(0);
    buffer.setGrowBy(BUFFER_GROW_BY);
}

} // namespace

int parseContentLength(const String& text)
{
    String value(text);
    value.trim();
    if (value.isEmpty())
        return -1;
    // Checking after each digit keeps the sum far below the long long limit however long the text
    // is: 2147483647 passes, 2147483648 gives -1, and so does a sign, as in +5.
    long long result = 0;
    for (int i = 0; i < value.length(); ++i) {
        if (value[i] < '0' || value[i] > '9')
            return -1;
        result = result * 10 + (value[i] - '0');
        if (result > INT_MAX)
            return -1;
    }
    return (int)result;
}

HttpMessage::HttpMessage()
    : m_parsePosition(0), m_scanPosition(0), m_state(0), m_contentLength(-1), m_hasContentLength(-1), m_timeout(-1)
{
    reset();
}

HttpMessage::~HttpMessage() {}

void HttpMessage::setHeader(const char* name, const char* value)
{
    m_headers.add(name, value);
}

void HttpMessage::onHeadersComplete() {}

void HttpMessage::reset()
{
    m_firstLine.clear();
    m_headers.removeAll();
    resetBuffer(m_body);
    resetBuffer(m_input);
    m_parsePosition = 0;
    m_scanPosition = 0;
    m_state = 0;
    m_contentLength = -1;
    m_hasContentLength = -1;
}

void HttpMessage::parse(const char* data, int len)
{
    if (!data || len <= 0)
        return;
    if (m_state == 2) {
        if (hasTransferCoding())
            throw HttpException();
        appendBody(data, len);
        return;
    }
    // Subtracting len instead of adding it avoids int overflow. Body bytes that arrive in the same
    // call as the end of the head count towards this bound too.
    if (m_input.size() > MAX_HEAD_SIZE - len)
        throw HttpException();
    m_input.reserveForAppend(len);
    m_input.append(data, len);
    for (;;) {
        const char* bytes = m_input.data();
        int size = m_input.size();
        int end = -1;
        // A line end in the last byte waits for the next one, which may complete a pair. The
        // search goes on where the last one stopped: a line fed in pieces is scanned once.
        int i = m_scanPosition > m_parsePosition ? m_scanPosition : m_parsePosition;
        for (; i < size - 1; ++i) {
            if (bytes[i] == '\r' || bytes[i] == '\n') {
                end = i;
                break;
            }
        }
        // With "Host: a" and a CR held, the search stops at index 7, the CR, and resumes there
        // when the LF arrives.
        if (end < 0) {
            m_scanPosition = i;
            return;
        }
        int next = end + 1;
        if ((bytes[end] == '\r' && bytes[next] == '\n') || (bytes[end] == '\n' && bytes[next] == '\r'))
            ++next;
        // Names and values travel as C strings from here on; a NUL would cut them silently.
        if (std::memchr(bytes + m_parsePosition, 0, (size_t)(end - m_parsePosition)))
            throw HttpException();
        String line(bytes + m_parsePosition, end - m_parsePosition);
        line.trim();
        m_parsePosition = next;
        // The state moves on before parseFirstLine runs, because the subclasses refuse to parse in
        // state 0.
        if (m_state == 0) {
            m_firstLine = line;
            m_state = 1;
            parseFirstLine();
        } else if (m_state == 1 && line.isEmpty()) {
            onHeadersComplete();
            m_state = 2;
            int rest = size - m_parsePosition;
            // Bytes behind the head would still carry the coding's framing, so they are refused;
            // with none, the head stands and the body stays in the stream.
            if (rest > 0 && hasTransferCoding())
                throw HttpException();
            if (hasContentLength() && rest > contentLength())
                rest = contentLength();
            // This call is made even when rest is 0, since it is what takes a message with a
            // Content-Length of 0 to state 3.
            appendBody(m_input.data() + m_parsePosition, rest);
            return;
        } else if (m_state == 1) {
            headerLine(line);
        } else {
            throw HttpException();
        }
    }
}

void HttpMessage::headerLine(const String& line)
{
    int colon = line.indexOf(":");
    if (colon <= 0)
        throw HttpException();
    if (m_headers.size() >= MAX_HEADERS)
        throw HttpException();
    String name = line.left(colon);
    String value = line.mid(colon + 1, -1);
    name.trim();
    value.trim();
    if (equalsIgnoreCase(name.c_str(), "Content-Length") && parseContentLength(value) < 0)
        throw HttpException();
    setHeader(name.c_str(), value.c_str());
    if (equalsIgnoreCase(name.c_str(), "Content-Length")) {
        m_contentLength = parseContentLength(m_headers.get("Content-Length").text());
        m_hasContentLength = 1;
    }
}

void HttpMessage::appendBody(const char* data, int len)
{
    if (len < 0 || !data)
        return;
    bool limited = hasContentLength();
    // With a length of 10 and 8 bytes held, a block of 5 adds 2 and completes the message; the
    // surplus is dropped.
    if (limited && len > contentLength() - m_body.size())
        len = contentLength() - m_body.size();
    if (len > 0) {
        m_body.reserveForAppend(len);
        m_body.append(data, len);
    }
    if (limited && m_body.size() >= contentLength()) {
        m_body.setSize(contentLength());
        m_state = 3;
    }
}

void HttpMessage::workOutContentLength()
{
    int index = m_headers.indexOf("Content-Length", 0);
    // Absence is stored as 0 and 0 rather than -1, so later queries do not search again;
    // hasContentLength tells it apart from a real length of 0.
    if (index < 0) {
        m_contentLength = 0;
        m_hasContentLength = 0;
        return;
    }
    int length = parseContentLength(m_headers.at(index).text());
    if (length < 0)
        throw HttpException();
    m_contentLength = length;
    m_hasContentLength = 1;
}

int HttpMessage::contentLength()
{
    if (m_contentLength < 0 || m_hasContentLength < 0)
        workOutContentLength();
    return m_contentLength;
}

bool HttpMessage::hasContentLength()
{
    if (m_contentLength < 0 || m_hasContentLength < 0)
        workOutContentLength();
    return m_hasContentLength == 1;
}

bool HttpMessage::hasTransferCoding() const
{
    int index = m_headers.indexOf("Transfer-Encoding", 0);
    if (index < 0)
        return false;
    String value(m_headers.at(index).text());
    value.trim();
    // A coding of identity leaves the body as it is, so it counts as none.
    return !equalsIgnoreCase(value.c_str(), "identity");
}

void HttpMessage::readHead(InputStream& in)
{
    int64_t deadline = System::currentTimeMillis() + m_timeout;
    while (m_state < 2) {
        if (m_timeout >= 0 && System::currentTimeMillis() > deadline)
            throw TimeoutException(errno);
        String line;
        try {
            // The end of the stream inside a head is an IOException here, never an empty line.
            line = in.readLine();
        } catch (TimeoutException&) {
            // A stream time-out ends only one attempt; the message time-out above decides when to
            // give up, and a negative one retries without limit.
            continue;
        }
        line.trim();
        // parse accepts a line only with its line end and one byte more, so the pair is put back
        // after trimming; an empty line becomes the bare pair that ends the head.
        line.append(EOL);
        parse(line.data(), line.length());
        // A lone CR inside the line ended the head; what followed it is neither head nor body.
        if (m_state >= 2 && m_parsePosition < m_input.size())
            throw HttpException();
    }
}

void HttpMessage::read(InputStream& in)
{
    // Taken before the head is read, so the body gets only what the head left of the time-out.
    int64_t start = System::currentTimeMillis();
    readHead(in);
    bool limited = hasContentLength();
    int remaining = contentLength();
    ByteArray scratch;
    scratch.setSize(limited ? (remaining < 10000 ? remaining : 10000) : 10000);
    while (m_state < 3 && (!limited || remaining > 0)) {
        if (m_timeout >= 0 && System::currentTimeMillis() > start + m_timeout)
            throw TimeoutException(errno);
        int want = limited ? (remaining < scratch.size() ? remaining : scratch.size()) : scratch.size();
        int got;
        try {
            got = in.read(scratch.data(), want);
        } catch (TimeoutException&) {
            throw TimeoutException(errno);
        } catch (Exception&) {
            // With a known length a failing stream has cut the body short; without one, the
            // failure marks the body's end.
            if (limited)
                throw Exception();
            m_state = 3;
            break;
        }
        if (got < 0) {
            if (!limited)
                m_state = 3;
            break;
        }
        parse(scratch.data(), got);
        if (limited)
            remaining -= got;
    }
}

void HttpMessage::setBody(const char* data, int len)
{
    m_body.setSize(0);
    if (data && len > 0) {
        m_body.reserveForAppend(len);
        m_body.append(data, len);
    }
    m_headers["Content-Length"] = String::fromInt(m_body.size());
}

void HttpMessage::setBody(InputStream& in)
{
    m_body.setSize(0);
    char block[2048];
    for (;;) {
        int got = in.read(block, (int)sizeof block);
        if (got < 0)
            break;
        if (got > 0) {
            m_body.reserveForAppend(got);
            m_body.append(block, got);
        }
    }
    m_headers["Content-Length"] = String::fromInt(m_body.size());
    m_contentLength = m_body.size();
    m_hasContentLength = 1;
}

String HttpMessage::headText()
{
    // Runs before the headers are listed because a subclass may change them, as HttpRequest does
    // with Host.
    writeFirstLine();
    String text;
    text.append(m_firstLine);
    text.append(EOL);
    for (int i = 0; i < m_headers.size(); ++i) {
        text.append(m_headers.at(i).name());
        text.append(": ");
        text.append(m_headers.at(i).text());
        text.append(EOL);
    }
    text.append(EOL);
    return text;
}

void HttpMessage::toBytes(ByteArray& out)
{
    String head = headText();
    out.reserve(head.length() + m_body.size());
    out.setSize(0);
    out.append(head.data(), head.length());
    out.append(m_body.data(), m_body.size());
}
