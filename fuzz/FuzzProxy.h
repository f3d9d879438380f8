// A scripted proxy or web proxy on a socketpair, for the programs that connect to one. Every
// connect() of the process is taken over here: the proxy's address (127.0.0.1, PROXY_PORT) hands
// the client's socket one end of a socketpair, any other address is refused. Each send() of the
// client there starts the next reply of the script on the other end. A reply goes out in pieces
// of varying size, the next one whenever the client waits for more (its poll()), and the end is
// shut once the connection's replies are used up. A client that waits for bytes the proxy would
// only send after another request meets the end of the connection at once, as if the proxy had
// given up. All of it runs on the client's thread; nothing reaches a network.
//
// The script, as fuzzProxyScript() reads it: one reply per request of the client, "@@NEXT@@"
// between the replies on one connection and "@@CLOSE@@" where the proxy closes it; what follows
// is for the next connection the client opens.
//
// Defines connect, send and poll for the whole program: include it in one file of a program only.
#pragma once

#include "FuzzSource.h"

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

const uint16_t PROXY_PORT = 3128;

namespace {

struct Connection {
    int proxyEnd;
    std::vector<std::string> replies;
    size_t next;
    // What of the reply in progress has not gone out yet.
    std::string pending;
};

std::vector<std::vector<std::string>> g_script;
size_t g_nextConnection = 0;
FuzzRandom g_pieces(nullptr, 0);
std::string g_sent;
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

void writeAll(int d, const char* data, size_t size)
{
    // A socketpair holds far more than an input: this never blocks.
    for (size_t at = 0; at < size;) {
        ssize_t n = write(d, data + at, size - at);
        if (n <= 0)
            return;
        at += (size_t)n;
    }
}

// The next piece of the reply in progress; the end shut after the connection's last reply.
void writePiece(Connection& connection)
{
    size_t n = g_pieces.piece(connection.pending.size(), 64, 4096);
    writeAll(connection.proxyEnd, connection.pending.data(), n);
    connection.pending.erase(0, n);
    if (connection.pending.empty() && connection.next >= connection.replies.size())
        shutdown(connection.proxyEnd, SHUT_WR);
}

// Starts the next reply, after what is left of the one before.
void answer(Connection& connection)
{
    writeAll(connection.proxyEnd, connection.pending.data(), connection.pending.size());
    connection.pending.clear();
    if (connection.next < connection.replies.size())
        connection.pending = connection.replies[connection.next++];
    writePiece(connection);
}

template <class F>
F real(const char* name)
{
    return (F)dlsym(RTLD_NEXT, name);
}

// The real connect of the C library, for connections the script does not stand for.
[[maybe_unused]] int realConnect(int descriptor, const struct sockaddr* address, socklen_t length)
{
    static auto function = real<int (*)(int, const struct sockaddr*, socklen_t)>("connect");
    return function(descriptor, address, length);
}

// Starts a script for the connections opened from now on.
void fuzzProxyScript(const std::string& script)
{
    g_script.clear();
    g_nextConnection = 0;
    g_pieces = FuzzRandom((const uint8_t*)script.data(), script.size());
    for (const std::string& connection : split(script, "@@CLOSE@@"))
        g_script.push_back(split(connection, "@@NEXT@@"));
}

// Every byte the client sent to the proxy, in order.
[[maybe_unused]] std::string& fuzzProxySent()
{
    return g_sent;
}

// Closes the proxy's ends; the client closes its own.
void fuzzProxyCloseAll()
{
    for (auto& entry : g_connections)
        close(entry.second.proxyEnd);
    g_connections.clear();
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
    Connection connection{ends[1], {}, 0, {}};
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
    if (sent > 0 && entry != g_connections.end()) {
        g_sent.append((const char*)data, (size_t)sent);
        answer(entry->second);
    }
    return sent;
}

extern "C" int poll(struct pollfd* entries, nfds_t count, int timeout)
{
    static auto realPoll = real<int (*)(struct pollfd*, nfds_t, int)>("poll");
    if (count == 1 && (entries[0].events & POLLIN) && timeout != 0) {
        auto entry = g_connections.find(entries[0].fd);
        if (entry != g_connections.end() && realPoll(entries, 1, 0) == 0) {
            Connection& connection = entry->second;
            if (!connection.pending.empty()) {
                writePiece(connection);
            } else {
                // Nothing will come before the client sends again: the proxy gives up.
                shutdown(connection.proxyEnd, SHUT_WR);
                connection.next = connection.replies.size();
            }
        }
    }
    return realPoll(entries, count, timeout);
}
