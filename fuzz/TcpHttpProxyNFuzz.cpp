// The TCP-over-HTTP tunnel with a hostile tunnel service and a hostile local client. The input
// is what the local client sends to the tunnel's listener (its CONNECT request and the bytes
// after it), then "@@SERVICE@@", then the script of the web proxy that stands for the service
// (FuzzProxy.h): the answers to the open and relay POSTs, with their records. The tunnel's cycles
// run on this thread, a fixed number of them, without the pause between them.
//
// The local client reaches the tunnel's own listener on 127.0.0.1, as the proxy client does; the
// service is a socketpair.
#include "FuzzProxy.h"

#include "base/Exception.h"
#include "http/TcpHttpProxyN.h"

#include <cstdint>
#include <string>

namespace {

const int CYCLES = 6;

// A blocking socket connected to the tunnel's listener; -1 when that failed.
int connectLocal(const TcpHttpProxyN& tunnel)
{
    int d = socket(AF_INET, SOCK_STREAM, 0);
    if (d < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons((uint16_t)tunnel.getLocalPort());
    if (realConnect(d, (const sockaddr*)&address, sizeof address) != 0) {
        close(d);
        return -1;
    }
    return d;
}

// Takes what the tunnel wrote to the local client so far, without waiting.
void drain(int d)
{
    char buffer[4096];
    while (recv(d, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input((const char*)data, size);
    size_t marker = input.find("@@SERVICE@@");
    if (marker == std::string::npos)
        return 0;
    std::string local = input.substr(0, marker);
    fuzzProxyScript(input.substr(marker + 11));

    try {
        TcpHttpProxyN tunnel(2);
        tunnel.configure("127.0.0.1", PROXY_PORT, "user", "password", "", "http://tunnel.example/relay");
        int client = connectLocal(tunnel);
        if (client < 0)
            return 0;
        // A loopback socket takes a few kilobytes at once.
        send(client, local.data(), local.size(), MSG_NOSIGNAL);
        for (int cycle = 0; cycle < CYCLES; ++cycle) {
            tunnel.acceptConnections();
            tunnel.step();
            drain(client);
        }
        // The local side closes: the next cycle tells the service.
        close(client);
        tunnel.acceptConnections();
        tunnel.step();
    } catch (const Exception&) {
    }
    fuzzProxyCloseAll();
    return 0;
}
