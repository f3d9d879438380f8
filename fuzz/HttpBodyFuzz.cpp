// A whole answer of a web server read the way the HTTP client reads it: the head line by line
// through the buffered connection stream with its 1000-byte line limit, then the body through the
// body stream, framed by Content-Length, the chunked coding or the end of the connection. The
// connection splits and stalls its bytes as a socket does, and its close is reported as the socket
// stream reports it.
#include "FuzzCheck.h"
#include "FuzzSource.h"

#include "base/BufferedInputStream.h"
#include "base/Socket.h"
#include "http/HttpHeaders.h"
#include "http/HttpInputStream.h"
#include "http/HttpResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSource connection(data, size, true, true);
    BufferedInputStream buffered(&connection);
    buffered.setMaxLineSize(1000);
    buffered.setTimeout(-1);

    HttpResponse response;
    response.reset();
    response.setTimeout(-1);
    bool chunked = false;
    int length = -1;
    try {
        response.readHead(buffered);
        int index = response.headers().indexOf("Transfer-Encoding", 0);
        if (index >= 0) {
            String coding(response.headers().at(index).text());
            coding.trim();
            if (!equalsIgnoreCase(coding.c_str(), "chunked") && !equalsIgnoreCase(coding.c_str(), "identity"))
                return 0;
            chunked = equalsIgnoreCase(coding.c_str(), "chunked");
        }
        if (!chunked && response.hasContentLength())
            length = response.contentLength();
    } catch (const Exception&) {
        return 0;
    }
    FUZZ_CHECK(response.state() >= 2);
    FUZZ_CHECK(response.body().size() == 0);

    // Descriptor 0 is no socket: the stream's close at the end of the body touches nothing.
    Socket socket;
    HttpInputStream body(&buffered);
    if (chunked)
        body.setChunked();
    else
        body.setRemaining(length);
    body.setConnection(false, &socket);

    FuzzRandom random(data, size);
    long long delivered = 0;
    bool ended = false;
    try {
        char block[512];
        for (;;) {
            int got;
            try {
                if ((random.next() & 15) == 0) {
                    int c = body.read(-1);
                    got = c < 0 ? -1 : 1;
                } else {
                    got = body.read(block, (int)random.piece(sizeof block, 16, sizeof block), -1);
                }
                body.available();
            } catch (const TimeoutException&) {
                continue;
            }
            if (got < 0) {
                ended = true;
                break;
            }
            delivered += got;
            FUZZ_CHECK(length < 0 || delivered <= length);
        }
    } catch (const Exception&) {
    }
    // A body of known length ends only once all of it has come.
    if (ended && length >= 0)
        FUZZ_CHECK(delivered == length);
    body.close();
    return 0;
}
