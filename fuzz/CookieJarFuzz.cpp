// The cookies of a server's answer stored the way the HTTP client stores them, and the "Cookie"
// header built from them. The input is the URL that was asked for, on the first line, and the
// head of the answer after it. Checked: no cookie is ever sent to a host that has nothing in
// common with the host that set it.
#include "FuzzCheck.h"

#include "http/CookieJar.h"
#include "http/HttpHeaders.h"
#include "http/HttpMessage.h"
#include "http/HttpRequest.h"
#include "http/HttpResponse.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input((const char*)data, size);
    size_t lineEnd = input.find('\n');
    if (lineEnd == std::string::npos)
        return 0;
    std::string url = input.substr(0, lineEnd);
    // The client's URLs are C strings.
    url.resize(std::strlen(url.c_str()));

    HttpRequest request;
    request.setUrl(url.c_str());
    HttpResponse response;
    try {
        response.parse(input.data() + lineEnd + 1, (int)(size - lineEnd - 1));
    } catch (const HttpException&) {
    }

    CookieJar jar;
    String host = request.host();
    const HttpHeaders& headers = response.headers();
    for (int i = headers.indexOf("set-cookie", 0); i >= 0; i = headers.indexOf("set-cookie", i + 1))
        jar.store(headers.at(i).text().c_str(), host.c_str(), request.port());

    String header = jar.headerFor(request.url().c_str());
    FUZZ_CHECK(header.indexOf("\r") < 0 && header.indexOf("\n") < 0);
    for (int i = 0; i < jar.size(); ++i)
        FUZZ_CHECK(jar.indexOf(jar.at(i).domain.c_str(), jar.at(i).path.c_str()) == i);

    // A host whose name ends in another letter than the setter's shares no domain with it.
    String lowered(host);
    lowered.toLower();
    bool endsInE = !lowered.isEmpty() && lowered[lowered.length() - 1] == 'e';
    String stranger("http://unrelated.");
    stranger.append(endsInE ? "test" : "example");
    if (request.port() != 80) {
        stranger.append(':');
        stranger.append(String::fromInt(request.port()));
    }
    stranger.append(request.path());
    FUZZ_CHECK(jar.headerFor(stranger.c_str()).isEmpty());
    return 0;
}
