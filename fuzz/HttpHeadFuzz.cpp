// Message heads from a web server, a proxy or a local program, fed to the incremental parser as a
// response and as a request. Checked: a head fed in pieces gives the message it gives in one
// piece, and a parsed response written out parses back to the same response.
#include "FuzzCheck.h"
#include "FuzzSource.h"

#include "http/HttpHeaders.h"
#include "http/HttpMessage.h"
#include "http/HttpRequest.h"
#include "http/HttpResponse.h"

#include <cstring>

namespace {

bool sameBytes(const ByteArray& a, const ByteArray& b)
{
    return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), (size_t)a.size()) == 0);
}

bool sameHeaders(const HttpHeaders& a, const HttpHeaders& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).name() != b.at(i).name() || a.at(i).text() != b.at(i).text())
            return false;
    }
    return true;
}

bool sameMessage(HttpMessage& a, HttpMessage& b)
{
    return a.state() == b.state() && a.firstLine() == b.firstLine() && sameHeaders(a.headers(), b.headers()) &&
           sameBytes(a.body(), b.body());
}

// Whether the parser refused the bytes.
bool parseWhole(HttpMessage& message, const uint8_t* data, size_t size)
{
    try {
        message.parse((const char*)data, (int)size);
        return false;
    } catch (const HttpException&) {
        return true;
    }
}

// Like parseWhole, in pieces; stops at the end of the message, where parseWhole drops the rest.
bool parsePieces(HttpMessage& message, const uint8_t* data, size_t size)
{
    FuzzRandom random(data, size);
    try {
        for (size_t at = 0; at < size && message.state() < 3;) {
            size_t piece = random.piece(size - at, 8, 512);
            message.parse((const char*)data + at, (int)piece);
            at += piece;
        }
        return false;
    } catch (const HttpException&) {
        return true;
    }
}

// The readers a client uses on the headers it received.
void readHeaders(HttpMessage& message)
{
    HttpHeaders& headers = message.headers();
    for (int i = 0; i < headers.size(); ++i) {
        const HttpHeaders::Header& header = headers.at(i);
        int count = header.valueCount();
        FUZZ_CHECK(count >= 1);
        // Every part is cut out alike: the first ones, one inside, the last and those past either
        // end. Each read scans up to its part, so reading them all costs the square of the value.
        for (int k : {-1, 0, 1, count / 2, count - 1, count})
            header.value(k);
        header.parameter("domain");
        header.parameter("path");
        header.parameter(header.value(count - 1).c_str());
        FUZZ_CHECK(headers.indexOf(header.name().c_str(), 0) <= i);
        HttpHeaders::formatHeader(header.name().c_str(), header.text().c_str());
    }
    try {
        message.contentLength();
        message.hasContentLength();
    } catch (const HttpException&) {
    }
    message.hasTransferCoding();
}

void responseRoundTrip(HttpResponse& response)
{
    ByteArray bytes;
    response.toBytes(bytes);
    HttpResponse again;
    FUZZ_CHECK(!parseWhole(again, (const uint8_t*)bytes.data(), (size_t)bytes.size()));
    FUZZ_CHECK(again.statusCode() == response.statusCode());
    FUZZ_CHECK(again.reason() == response.reason());
    FUZZ_CHECK(again.version() == response.version());
    FUZZ_CHECK(sameHeaders(again.headers(), response.headers()));
    FUZZ_CHECK(sameBytes(again.body(), response.body()));
}

// What both kinds of message share: the pieces give the message the whole gives. The message
// parsed whole when the bytes were taken, else null.
template <class Message>
Message* parseBothWays(Message& whole, const uint8_t* data, size_t size)
{
    Message pieces;
    bool refused = parseWhole(whole, data, size);
    FUZZ_CHECK(parsePieces(pieces, data, size) == refused);
    if (refused)
        return nullptr;
    FUZZ_CHECK(sameMessage(whole, pieces));
    readHeaders(whole);
    ByteArray bytes;
    whole.toBytes(bytes);
    return &whole;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HttpResponse response;
    if (parseBothWays(response, data, size) && response.state() >= 2)
        responseRoundTrip(response);
    HttpRequest request;
    if (parseBothWays(request, data, size)) {
        request.host();
        request.url();
    }
    return 0;
}
