// Replies of a proxy to the proxy client: HTTP CONNECT answers with their 407 challenges (Basic,
// Digest, NTLM), SOCKS4 and SOCKS5 replies. The first input byte picks the protocol, the second
// which credentials the client holds; the rest is the proxy's script (FuzzProxy.h), played on a
// socketpair. Checked: the password never shows in the failure text, in clear or in Base64.
#include "FuzzCheck.h"
#include "FuzzProxy.h"

#include "base/Base64.h"
#include "base/Exception.h"
#include "base/Socket.h"
#include "http/ProxyClient.h"

#include <cstdint>
#include <string>

namespace {

const char PASSWORD[] = "Secr3tPw";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int type = 1 + data[0] % 3;
    const uint8_t credentials = data[1];
    fuzzProxyScript(std::string((const char*)data + 2, size - 2));

    ProxyClient client;
    client.timeout = 2000;
    if (credentials & 1)
        client.user = "user";
    if (credentials & 2)
        client.password = PASSWORD;
    if (credentials & 4)
        client.domain = "WORKGROUP";
    Socket socket;
    try {
        client.connect(socket, "127.0.0.2", 443, "127.0.0.1", PROXY_PORT, type);
    } catch (const Exception&) {
    }
    if (socket.getDescriptor() != 0)
        socket.close();
    fuzzProxyCloseAll();

    FUZZ_CHECK(client.errorText.indexOf(PASSWORD) < 0);
    String encoded;
    Base64::encode("user:Secr3tPw", encoded);
    FUZZ_CHECK(client.errorText.indexOf(encoded.c_str()) < 0);
    return 0;
}
