// Helpers of the proxy client's tests: the round trip through a connected socket, and a listener
// that records the order of the notifications.
#pragma once

#include "http/ProxyClient.h"

#include "base/Socket.h"
#include "base/SocketSystem.h"
#include "tests/base/TestDeadline.h"

#include <string>

// The proxy client's read time-out in a scripted exchange: short where the case waits for it to
// run out, the tests' whole deadline where the answer comes by itself, which a loaded machine may
// deliver late.
inline int readTimeoutFor(const std::string& expectedText)
{
    return expectedText == "Failed: Timeout expired." ? 500 : scaledMs(kWaitMs);
}

// Sends bytes through the socket and reads them back from the echo server behind it; the bytes
// that came back (shorter when they stopped coming within the tests' deadline).
inline std::string roundTrip(Socket& socket, const std::string& bytes)
{
    const int timeout = scaledMs(kWaitMs);
    if (SocketSystem::send(socket.getDescriptor(), bytes.data(), (int)bytes.size(), timeout) != (int)bytes.size())
        return std::string();
    std::string back;
    char buffer[16384];
    while (back.size() < bytes.size()) {
        int got = 0;
        try {
            got = SocketSystem::receive(socket.getDescriptor(), buffer, sizeof buffer, timeout);
        } catch (SocketException&) {
            break;
        }
        if (got <= 0)
            break;
        back.append(buffer, got);
    }
    return back;
}

// A pattern long enough to span several segments, so that a relay that drops or reorders shows.
inline std::string testBytes(int n = 100000)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (char)((i * 31 + 7) % 251);
    return out;
}

inline bool echoes(Socket& socket)
{
    std::string bytes = testBytes();
    return roundTrip(socket, bytes) == bytes;
}

class RecordingListener : public ProxyClient::EventListener {
public:
    void onConnectingToProxy() override { events += "P"; }
    void onProxyConnected() override { events += "p"; }
    void onConnectingToHost() override { events += "H"; }
    void onHostConnected() override { events += "h"; }
    // P, p, H, h in the order of the notifications.
    std::string events;
};

// Closes the socket at the end of a test whatever happened.
class SocketCloser {
public:
    explicit SocketCloser(Socket& socket) : m_socket(socket) {}
    ~SocketCloser() { m_socket.close(); }

private:
    Socket& m_socket;
};

// What a connect or request ended with: "ok", or the name of the exception's class.
template <class Attempt>
std::string outcomeOf(Attempt attempt)
{
    try {
        attempt();
        return "ok";
    } catch (ProxyClient::ProxyBasicAuthenticationRequiredException&) {
        return "basic required";
    } catch (ProxyClient::ProxyDigestAuthenticationRequiredException&) {
        return "digest required";
    } catch (ProxyClient::ProxyNTLMAuthenticationRequiredException&) {
        return "ntlm required";
    } catch (ProxyClient::ProxyUnknownAuthenticationRequiredException&) {
        return "unknown required";
    } catch (ProxyClient::ProxyAuthenticationRequiredException&) {
        return "required";
    } catch (ProxyClient::ProxyAuthenticationFailedException&) {
        return "failed";
    } catch (ProxyClient::ProxyException&) {
        return "proxy";
    } catch (ProxyClient::HostException&) {
        return "host";
    } catch (TimeoutException&) {
        return "timeout";
    } catch (SocketException&) {
        return "socket";
    } catch (Exception&) {
        return "other";
    }
}
