// Answers of a web server, through a web proxy, to the HTTP client itself: heads, bodies in every
// framing, redirects, cookies, keep-alive and the proxy's 407 challenges. The first input byte
// picks how the client asks (a GET into a buffer, a GET as a stream, a form POST) and whether it
// holds proxy credentials; the rest is the web proxy's script (FuzzProxy.h). The client makes two
// requests, the second to a host that no answer spoke for.
// Checked: the second request carries no cookie, since no answer came from its host.
#include "FuzzCheck.h"
#include "FuzzProxy.h"

#include "base/Exception.h"
#include "http/FormFields.h"
#include "http/HttpClient.h"
#include "http/HttpInputStream.h"

#include <cstdint>
#include <string>

namespace {

const char STRANGER[] = "unrelated.invalid";

void request(HttpClient& client, int how, const char* url)
{
    ByteArray out;
    if (how == 0) {
        client.get(url, out);
    } else if (how == 1) {
        HttpInputStream& body = client.get(url);
        char block[1024];
        while (body.read(block, (int)sizeof block) >= 0) {
        }
    } else {
        FormFields fields;
        fields["cmd"] = "list";
        fields["id"] = "42";
        client.post(url, fields, out);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int how = data[0] % 3;
    const bool credentials = (data[0] & 4) != 0;
    fuzzProxyScript(std::string((const char*)data + 1, size - 1));
    fuzzProxySent().clear();

    HttpClient client;
    client.setTimeout(2);
    client.setCookiesEnabled(true);
    client.setProxy("127.0.0.1", PROXY_PORT, HttpClient::PROXY_WEB, credentials ? "user" : "",
                    credentials ? "password" : "", "");
    try {
        request(client, how, "http://www.example.com/service/list?x=1");
    } catch (const Exception&) {
    }
    // A redirect may have named the stranger; then its cookies are its own.
    bool named = fuzzProxySent().find(STRANGER) != std::string::npos;
    size_t before = fuzzProxySent().size();
    try {
        request(client, how, (std::string("http://") + STRANGER + "/").c_str());
    } catch (const Exception&) {
    }
    client.close();
    fuzzProxyCloseAll();

    if (!named) {
        // The head of the request to the stranger; redirects after it may go anywhere.
        std::string second = fuzzProxySent().substr(before);
        second = second.substr(0, second.find("\r\n\r\n"));
        FUZZ_CHECK(second.find("\r\nCookie:") == std::string::npos);
    }
    return 0;
}
