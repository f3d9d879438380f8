/*
 * Runs one handshake per proxy type on the caller's socket. connect stores its arguments in
 * fields, sets the deadline and dispatches on the type; the handshakes read those fields and the
 * time left instead of taking parameters. The tunnel and automatic types call connect again, which
 * overwrites the same fields and starts a new deadline. The SOCKS paths work in two stages: a
 * socket failure before the proxy is usable becomes ProxyException, a later one HostException,
 * with the reason in errorText.
 */
#include "ProxyClient.h"

#include "TcpHttpProxyN.h"

#include "base/SocketAddress.h"
#include "base/SocketSystem.h"
#include "base/System.h"

#include <climits>

// The initial listener of every client. It holds no state, so sharing it is harmless, and it lets
// the connect paths call listener without a null check; whoever replaces listener must set a
// non-null one.
ProxyClient::NullEventListener ProxyClient::s_nullEventListener;

namespace {

// A token of a settings text ends at any of these; runs of them count as one.
bool isSettingsSeparator(char c)
{
    return c == ':' || c == ' ' || c == '\t';
}

// Cuts the first token off rest and leaves rest at the next one. With "proxy:3128 S5" end stops at
// 5 and next at 6: the token is "proxy" and rest becomes "3128 S5". An empty rest gives an empty
// token, so missing trailing fields need no special case.
String nextSettingsToken(String& rest)
{
    int end = 0;
    while (end < rest.length() && !isSettingsSeparator(rest[end]))
        ++end;
    String token = rest.left(end);
    int next = end;
    while (next < rest.length() && isSettingsSeparator(rest[next]))
        ++next;
    rest = rest.mid(next, rest.length() - next);
    token.trim();
    rest.trim();
    return token;
}

struct TypeName {
    const char* name;
    int type;
};

const TypeName TYPE_NAMES[] = {
    {"H", PROXY_HTTPS},     {"HTTPS", PROXY_HTTPS},     {"4", PROXY_SOCKS4},  {"S4", PROXY_SOCKS4},
    {"SOCKS4", PROXY_SOCKS4}, {"5", PROXY_SOCKS5},      {"S5", PROXY_SOCKS5}, {"SOCKS5", PROXY_SOCKS5},
    {"W", PROXY_HTTP_WEB},  {"HTTP_WEB", PROXY_HTTP_WEB}, {"WEB", PROXY_HTTP_WEB},
};

// High byte first, the network order that both SOCKS versions use: 8080 is 0x1F90 and goes out as
// 0x1F, 0x90.
void putPort(String& out, int port)
{
    out.append((char)((port >> 8) & 0xFF));
    out.append((char)(port & 0xFF));
}

} // namespace

ProxyClient::ProxyClient()
    : type(PROXY_DIRECT), proxyPort(0), targetPort(0), listener(&s_nullEventListener), timeout(15000), deadline(0),
      tunnel(nullptr), m_authorizationPort(0), m_digestStored(false)
{
}

ProxyClient::~ProxyClient()
{
    delete tunnel;
}

void ProxyClient::connect(Socket& socket, const char* targetHostText, int targetPortNumber, const char* proxyHostText,
                          int proxyPortNumber, int requestedType)
{
    // The nested connects of types 4 and 5 pass these very fields back in.
    String target(targetHostText);
    String proxy(proxyHostText);
    targetHost = target;
    targetPort = (uint16_t)targetPortNumber;
    proxyHost = proxy;
    proxyPort = (uint16_t)proxyPortNumber;
    errorText.clear();
    // A negative timeout adds nothing because timeLeft then ignores the deadline. Nested connects
    // pass here again, so with the default 15000 each automatic attempt has its own 15 seconds.
    deadline = System::currentTimeMillis() + (timeout < 0 ? 0 : timeout);
    // Must precede the cast to uint8_t, which would turn 256 into 0, a direct connection.
    if (requestedType < PROXY_DIRECT || requestedType > PROXY_AUTOMATIC) {
        // Returning here would hand the caller an unconnected socket as if it worked.
        errorText.sprintf("Failed: Unknown proxy type #%d", requestedType);
        throw ProxyException();
    }
    type = (uint8_t)requestedType;
    switch (type) {
    case PROXY_DIRECT:
        connectDirect(socket);
        break;
    case PROXY_HTTPS:
        connectHttps(socket);
        break;
    case PROXY_SOCKS4:
        connectSocks4(socket);
        break;
    case PROXY_SOCKS5:
        connectSocks5(socket);
        break;
    case PROXY_HTTP_WEB:
        connectTunnel(socket);
        break;
    default:
        connectAutomatic(socket);
        break;
    }
}

int ProxyClient::timeLeft() const
{
    if (timeout < 0)
        return -1;
    int64_t left = deadline - System::currentTimeMillis();
    if (left <= 0)
        return 0;
    // The socket calls take an int; a larger remainder is clamped so that it cannot turn negative,
    // which stands for no limit.
    return left > INT_MAX ? INT_MAX : (int)left;
}

void ProxyClient::connectStep(Socket& socket, const char* host, int port)
{
    SocketAddress address(host, port);
    if (socket.getDescriptor() == 0)
        socket.create();
    SocketSystem::connect(socket.getDescriptor(), address, timeLeft());
}

void ProxyClient::reconnectToProxy(Socket& socket)
{
    socket.close();
    connectStep(socket, proxyHost.c_str(), proxyPort);
}

// Bounded by the socket's own send timeout, not by the deadline. A partial send counts as a
// timeout, since no caller resumes a half-sent message.
void ProxyClient::send(Socket& socket, const char* data, int length)
{
    int sent = SocketSystem::send(socket.getDescriptor(), data, length, socket.getSendTimeout());
    if (sent < length)
        throw TimeoutException(ETIMEDOUT);
}

// The SOCKS replies are read byte by byte so that nothing beyond them is taken: what follows
// belongs to the target's protocol. failSocks later replaces the errorText set here.
uint8_t ProxyClient::readByte(Socket& socket)
{
    char c = 0;
    if (SocketSystem::receive(socket.getDescriptor(), &c, 1, timeLeft()) != 1) {
        errorText = "Timeout expired while reading data from proxy.";
        throw TimeoutException(ETIMEDOUT);
    }
    return (uint8_t)c;
}

// Leaves by an exception on both branches, so the callers' code after the catch block runs only
// when the try block succeeded. The exception comes by reference because the cast needs its
// dynamic type to tell a timeout from other socket failures.
void ProxyClient::failSocks(const char* timeoutText, const char* otherText, bool host, const SocketException& e)
{
    errorText = dynamic_cast<const TimeoutException*>(&e) ? timeoutText : otherText;
    if (host)
        throw HostException();
    throw ProxyException();
}

void ProxyClient::connectDirect(Socket& socket)
{
    listener->onConnectingToProxy();
    listener->onProxyConnected();
    listener->onConnectingToHost();
    connectStep(socket, targetHost.c_str(), targetPort);
    listener->onHostConnected();
}

void ProxyClient::connectSocks4(Socket& socket)
{
    // Two try blocks, because the stage decides the exception: a timeout here gives
    // ProxyException, one in the second block HostException. What requestSocks4 throws itself is
    // no SocketException and passes through with its own errorText.
    try {
        listener->onConnectingToProxy();
        connectStep(socket, proxyHost.c_str(), proxyPort);
        listener->onProxyConnected();
    } catch (SocketException& e) {
        failSocks("Failed: Timeout expired while connecting to proxy.",
                  "Failed: Socket exception while connecting to proxy.", false, e);
    }
    try {
        listener->onConnectingToHost();
        requestSocks4(socket);
        listener->onHostConnected();
    } catch (SocketException& e) {
        failSocks("Failed: Timeout expired.", "Failed: Socket exception.", true, e);
    }
}

// Sends version 4, command 1, port, address, user id and a zero byte. For the unresolvable name
// "a.b", port 80 and no user the request is 04 01 00 50 00 00 00 FF 00 61 2E 62 00. The address is
// copied as it lies in memory, so it must already be in network order.
void ProxyClient::requestSocks4(Socket& socket)
{
    uint32_t address = 0;
    bool named = false;
    try {
        address = SocketSystem::resolve(targetHost.c_str());
    } catch (UnknownHostException&) {
        // SOCKS4a: an address of 0.0.0.x with a name after the user id lets the proxy resolve it.
        address = SocketSystem::hostToNetwork(0x000000FF);
        named = true;
    }
    if (named && targetHost.length() > MAX_SOCKS_FIELD) {
        errorText = "Failed: The target host name is longer than 255 bytes.";
        throw HostException();
    }
    String request;
    request.append((char)4);
    request.append((char)1);
    putPort(request, targetPort);
    request.append((const char*)&address, 4);
    request.append(user.c_str());
    request.append((char)0);
    if (named) {
        request.append(targetHost.c_str());
        request.append((char)0);
    }
    send(socket, request.data(), request.length());

    uint8_t reply[8];
    // All 8 bytes are taken before any is judged; a rest left in the socket would pass for the
    // target's first data.
    for (uint8_t& b : reply)
        b = readByte(socket);
    if (reply[0] != 0) {
        errorText.sprintf("Failed: The proxy server replyed with incorrect SOCKS version: %d", reply[0]);
        throw ProxyException();
    }
    int code = reply[1];
    if (code == 90)
        return;
    errorText.sprintf("Failed: Reply code: %d - %s", code, replyCodeName(code));
    if (code == 92)
        throw HostException();
    throw ProxyException();
}

void ProxyClient::connectSocks5(Socket& socket)
{
    try {
        listener->onConnectingToProxy();
        // Refused before anything is sent: one length byte carries each of these.
        if (user.length() > MAX_SOCKS_FIELD || password.length() > MAX_SOCKS_FIELD) {
            errorText = "Failed: The user name or password is longer than 255 bytes.";
            throw ProxyException();
        }
        if (targetHost.length() > MAX_SOCKS_FIELD) {
            errorText = "Failed: The target host name is longer than 255 bytes.";
            throw HostException();
        }
        connectStep(socket, proxyHost.c_str(), proxyPort);
        listener->onProxyConnected();
        negotiateSocks5(socket);
    } catch (SocketException& e) {
        failSocks("Failed: Timeout expired.", "Failed: Socket exception.", false, e);
    }
    try {
        listener->onConnectingToHost();
        requestSocks5(socket);
        listener->onHostConnected();
    } catch (SocketException& e) {
        failSocks("Failed: Timeout expired.", "Failed: Socket exception.", true, e);
    }
}

void ProxyClient::negotiateSocks5(Socket& socket)
{
    // The second byte counts the methods that follow: 0 is no authentication, 2 is user name and
    // password. The lengths are given explicitly because the messages contain zero bytes.
    if (user.isEmpty())
        send(socket, "\x05\x01\x00", 3);
    else
        send(socket, "\x05\x02\x00\x02", 4);
    uint8_t version = readByte(socket);
    uint8_t method = readByte(socket);
    if (version != 5) {
        errorText.sprintf("Failed: The proxy server replyed with incorrect SOCKS version: %d", version);
        throw ProxyException();
    }
    if (method == 0)
        return;
    // 255 means that none of the offered methods suits the proxy. Without a user only method 0 was
    // offered, so credentials may help and the caller is asked for them; with a user both were
    // refused.
    if (method == 255) {
        if (user.isEmpty()) {
            errorText = "Proxy server requires authentication.";
            throw ProxyAuthenticationRequiredException();
        }
        errorText = "Proxy server responded with: No acceptable authentication methods.";
        throw ProxyException();
    }
    if (method != 2) {
        errorText = "Proxy requires unsupported authentication method.";
        throw ProxyException();
    }
    if (user.isEmpty())
        throw ProxyAuthenticationRequiredException();
    String request;
    request.append((char)1);
    // connectSocks5 has checked both lengths, so each fits its byte. User "ab" with password "c"
    // gives 01 02 61 62 01 63.
    request.append((char)user.length());
    request.append(user);
    request.append((char)password.length());
    request.append(password);
    send(socket, request.data(), request.length());
    readByte(socket);
    if (readByte(socket) != 0) {
        errorText = "Invalid Username/Password authentication.";
        throw ProxyException();
    }
}

void ProxyClient::requestSocks5(Socket& socket)
{
    // The target always goes as a name, a dotted address too, so that the proxy resolves it.
    String request("\x05\x01\x00\x03", 4);
    request.append((char)targetHost.length());
    request.append(targetHost);
    putPort(request, targetPort);
    send(socket, request.data(), request.length());

    uint8_t version = readByte(socket);
    uint8_t code = readByte(socket);
    readByte(socket);
    uint8_t addressType = readByte(socket);
    int addressLength = 0;
    if (addressType == 1) {
        addressLength = 4;
    } else if (addressType == 3) {
        addressLength = readByte(socket);
        if (addressLength == 0) {
            errorText = "Failed: Proxy returned an invalid host name length";
            throw ProxyException();
        }
    } else if (addressType == 4) {
        errorText = "Failed: Unsupported address type - IP v.6";
        throw ProxyException();
    } else {
        errorText.sprintf("Failed: Unsupported address type #%d", addressType);
        throw ProxyException();
    }
    // The bound address and its two port bytes are not used but must leave the stream: 6 bytes for
    // type 1, 13 for a name of 11.
    for (int i = 0; i < addressLength + 2; ++i)
        readByte(socket);
    if (version != 5) {
        errorText.sprintf("Failed: The proxy server replyed with incorrect SOCKS version: %d", version);
        throw ProxyException();
    }
    if (code == 0)
        return;
    errorText.sprintf("Failed: Reply code: %d - %s", code, replyCodeName(code));
    if (code == 3 || code == 4 || code == 6)
        throw HostException();
    throw ProxyException();
}

void ProxyClient::connectTunnel(Socket& socket)
{
    bool created = false;
    if (!tunnel) {
        tunnel = new TcpHttpProxyN();
        created = true;
    }
    // Runs at each type-4 connect, so a reused tunnel gets the current settings too. It must
    // precede the nested connect, which replaces proxyHost and proxyPort with the tunnel's local
    // address.
    tunnel->configure(proxyHost.c_str(), proxyPort, user.c_str(), password.c_str(), domain.c_str(), tunnelUrl.c_str());
    if (created) {
        try {
            tunnel->start();
        } catch (...) {
            // A tunnel that did not start must not stay in the field, or the next connect would
            // take it for a running one.
            delete tunnel;
            tunnel = nullptr;
            throw;
        }
    }
    // The tunnel answers this CONNECT once the service has opened the target.
    connect(socket, targetHost.c_str(), targetPort, "127.0.0.1", tunnel->getLocalPort(), PROXY_HTTPS);
}

void ProxyClient::connectAutomatic(Socket& socket)
{
    // Copies, because the nested connects overwrite the fields: after a tunnel attempt proxyHost
    // would be 127.0.0.1. On success type is left at the type that worked, or at PROXY_HTTPS for
    // the tunnel.
    String target(targetHost);
    int port = targetPort;
    String proxy(proxyHost);
    int proxyPortNumber = proxyPort;
    const int order[] = {PROXY_HTTPS, PROXY_SOCKS5, PROXY_SOCKS4, PROXY_HTTP_WEB};
    for (int attempt : order) {
        if (attempt == PROXY_HTTP_WEB && tunnelUrl.isEmpty())
            break;
        try {
            connect(socket, target.c_str(), port, proxy.c_str(), proxyPortNumber, attempt);
            return;
        } catch (Exception&) {
            // Automatic mode never asks for credentials: whatever failed, the next type gets a fresh socket.
            socket.close();
            socket.create();
        }
    }
    errorText = "Unknown proxy type";
    throw ProxyException();
}

bool ProxyClient::parseSettings(const char* text, int defaultType)
{
    String rest(text);
    rest.trim();
    String host = nextSettingsToken(rest);
    String port = nextSettingsToken(rest);
    String typeWord = nextSettingsToken(rest);
    String userText = nextSettingsToken(rest);
    String passwordText = nextSettingsToken(rest);
    String domainText = nextSettingsToken(rest);

    int parsedType = defaultType;
    typeWord.toUpper();
    for (const TypeName& name : TYPE_NAMES) {
        if (!typeWord.isEmpty() && typeWord == name.name) {
            parsedType = name.type;
            break;
        }
    }
    proxyHost = host;
    proxyPort = (uint16_t)port.toInt();
    type = (uint8_t)parsedType;
    user = userText;
    password = passwordText;
    domain = domainText;
    return type != 0 && proxyPort != 0 && !proxyHost.isEmpty();
}

// One table serves both versions because their codes do not overlap: SOCKS5 uses the low numbers,
// SOCKS4 90 to 93.
const char* ProxyClient::replyCodeName(int code)
{
    switch (code) {
    case 0:
        return "Success";
    case 1:
        return "General SOCKS Server failure";
    case 2:
        return "Can't connect to the destination host";
    case 3:
        return "Network Unreachable";
    case 4:
        return "Host Unreachable";
    case 5:
        return "Connection Refused";
    case 6:
        return "TTL Expired";
    case 7:
        return "Command not supported";
    case 8:
        return "Address Type not Supported";
    case 9:
        return "to 0xFF UnAssigned";
    case 90:
        return "Request GRANTED";
    case 91:
        return "Request REJECTED or FAILED";
    case 92:
        return "Request REJECTED - SOCKS server can't connect to Identd on the client";
    case 93:
        return "Request REJECTED - Client and Identd report diff user-ID";
    default:
        return "Unknown Command";
    }
}
