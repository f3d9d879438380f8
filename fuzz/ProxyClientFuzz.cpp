// Replies of a proxy to the proxy client: HTTP CONNECT answers with their 407 challenges (Basic,
// Digest, NTLM), SOCKS4 and SOCKS5 replies. The first input byte picks the protocol, the second
// which credentials the client holds. The rest is what the proxy says: one reply per request of
// the client, "@@NEXT@@" between the replies on one connection and "@@CLOSE@@" where the proxy
// closes it; what follows is for the next connection the client opens.
//
// The proxy is a socketpair, answered from this thread: connect() to the proxy's address is taken
// over here and hands the client's socket one end; each send() of the client there puts the next
// reply into the other end, and the end is shut once the connection's replies are used up. A
// client that waits for bytes the proxy would only send after another request meets the end of
// the connection at once, as if the proxy had given up. Nothing reaches a network.
// Checked: the password never shows in the failure text, in clear or in Base64.
#include "FuzzCheck.h"

#include "base/Base64.h"
#include "base/Exception.h"
#include "base/Socket.h"
#include "http/ProxyClient.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

const uint16_t PROXY_PORT = 3128;
const char PASSWORD[] = "Secr3tPw";

struct Connection {
    int proxyEnd;
    std::vector<std::string> replies;
    size_t next;
};

std::vector<std::vector<std::string>> g_script;
size_t g_nextConnection = 0;
// By the client's descriptor.
std::map<int, Connection> g_connections;

bool isProxy(const struct sockaddr* address, socklen_t length)
{
    if (!address || length < (socklen_t)sizeof(sockaddr_in) || address->sa_family != AF_INET)
        return false;
    const sockaddr_in* in = (const sockaddr_in*)address;
    return in->sin_addr.s_addr == htonl(INADDR_LOOPBACK) && in->sin_port == htons(PROXY_PORT);
}

std::vector<std::string> split(const std::string& text, const std::string& separator)
{
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
        size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            return parts;
        at = end + separator.size();
    }
}

// The next reply of the connection into the proxy's end; the end shut after the last.
void answer(Connection& connection)
{
    if (connection.next < connection.replies.size()) {
        const std::string& reply = connection.replies[connection.next++];
        // A socketpair holds far more than an input: this never blocks.
        for (size_t at = 0; at < reply.size();) {
            ssize_t n = write(connection.proxyEnd, reply.data() + at, reply.size() - at);
            if (n <= 0)
                break;
            at += (size_t)n;
        }
    }
    if (connection.next >= connection.replies.size())
        shutdown(connection.proxyEnd, SHUT_WR);
}

void closeAll()
{
    for (auto& entry : g_connections)
        close(entry.second.proxyEnd);
    g_connections.clear();
}

template <class F>
F real(const char* name)
{
    return (F)dlsym(RTLD_NEXT, name);
}

} // namespace

// Every connect of the process comes here; only the proxy's address answers.
extern "C" int connect(int descriptor, const struct sockaddr* address, socklen_t length)
{
    if (!isProxy(address, length)) {
        errno = ECONNREFUSED;
        return -1;
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        return -1;
    dup2(ends[0], descriptor);
    close(ends[0]);
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    auto old = g_connections.find(descriptor);
    if (old != g_connections.end()) {
        close(old->second.proxyEnd);
        g_connections.erase(old);
    }
    Connection connection{ends[1], {}, 0};
    if (g_nextConnection < g_script.size())
        connection.replies = g_script[g_nextConnection];
    ++g_nextConnection;
    // The first reply of a connection answers the client's first request.
    if (connection.replies.empty())
        shutdown(connection.proxyEnd, SHUT_WR);
    g_connections[descriptor] = connection;
    return 0;
}

extern "C" ssize_t send(int descriptor, const void* data, size_t length, int flags)
{
    static auto realSend = real<ssize_t (*)(int, const void*, size_t, int)>("send");
    ssize_t sent = realSend(descriptor, data, length, flags);
    auto entry = g_connections.find(descriptor);
    if (sent > 0 && entry != g_connections.end())
        answer(entry->second);
    return sent;
}

extern "C" int poll(struct pollfd* entries, nfds_t count, int timeout)
{
    static auto realPoll = real<int (*)(struct pollfd*, nfds_t, int)>("poll");
    if (count == 1 && (entries[0].events & POLLIN) && timeout != 0) {
        auto entry = g_connections.find(entries[0].fd);
        if (entry != g_connections.end() && realPoll(entries, 1, 0) == 0) {
            // Nothing will come before the client sends again: the proxy gives up.
            shutdown(entry->second.proxyEnd, SHUT_WR);
            entry->second.next = entry->second.replies.size();
        }
    }
    return realPoll(entries, count, timeout);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int type = 1 + data[0] % 3;
    const uint8_t credentials = data[1];
    std::string rest((const char*)data + 2, size - 2);
    g_script.clear();
    g_nextConnection = 0;
    for (const std::string& connection : split(rest, "@@CLOSE@@"))
        g_script.push_back(split(connection, "@@NEXT@@"));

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
    closeAll();

    FUZZ_CHECK(client.errorText.indexOf(PASSWORD) < 0);
    String encoded;
    Base64::encode("user:Secr3tPw", encoded);
    FUZZ_CHECK(client.errorText.indexOf(encoded.c_str()) < 0);
    return 0;
}
