// A whole answer of a web server read with the HTTP client's streams: the head line by line
// through the buffered connection stream with its 1000-byte line limit, then the body through the
// body stream, framed by Content-Length or the end of the connection, and again in the chunked
// coding. The connection splits and stalls its bytes as a socket does, and its close is reported
// as the socket stream reports it.
#include "FuzzCheck.h"
#include "FuzzSource.h"

#include "base/BufferedInputStream.h"
#include "base/Socket.h"
#include "http/HttpInputStream.h"
#include "http/HttpResponse.h"

namespace {

// Reads one answer from the bytes: the head, then the body in the framing given.
void readAnswer(const uint8_t* data, size_t size, bool chunked)
{
    FuzzSource connection(data, size, true, true);
    BufferedInputStream buffered(&connection);
    buffered.setMaxLineSize(1000);
    buffered.setTimeout(-1);

    HttpResponse response;
    response.reset();
    response.setTimeout(-1);
    int length = -1;
    try {
        response.readHead(buffered);
        if (response.hasContentLength())
            length = response.contentLength();
    } catch (const Exception&) {
        return;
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
            FUZZ_CHECK(chunked || length < 0 || delivered <= length);
        }
    } catch (const Exception&) {
    }
    // A body of known length ends only once all of it has come.
    if (ended && !chunked && length >= 0)
        FUZZ_CHECK(delivered == length);
    body.close();
}

} // namespace

// Every answer is read in both framings, whatever its head says, so that both meet every input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    readAnswer(data, size, false);
    readAnswer(data, size, true);
    return 0;
}
