/*
 * Joins a session by bringing up its channels one after the other on the calling thread. connect
 * fixes one deadline and calls connectToServer per channel, which tries one route after another
 * until the socket stands and handshake has run on it. The codec, the message buffer and the proxy
 * client are shared by both channels, so two attempts must not overlap. What lasts is a socket and
 * a key per channel and the party id. A network failure may lead to another route; a refusal by
 * the server ends the join through refuse.
 */
#include "ServerConnector.h"

#include "base/Base64.h"
#include "base/MD5.h"
#include "base/MonotonicClock.h"
#include "base/SocketSystem.h"

#include <cstdarg>

namespace {


const char* yesNo(bool value)
{
    return value ? "yes" : "no";
}


} // namespace

ServerConnector::ServerConnector()
    : partyId(0), invisible(false), serverPort(0), sessionId(0), reconnecting(false),
      connectTime(DEFAULT_CONNECT_TIME), deadline(0), proxyType(PROXY_DIRECT), proxyPort(0), logger(nullptr),
      lastReasonCode(0), m_attemptDeadline(0), m_typeInUse(PROXY_DIRECT)
{
}

ServerConnector::~ServerConnector()
{
    closeSockets();
}

void ServerConnector::log(const char* format, ...)
{
    if (!logger)
        return;
    va_list args;
    va_start(args, format);
    logger->writePrefixed("CONNECTOR: ", format, args);
    va_end(args);
}

int ServerConnector::timeLeft() const
{
    // Rounded up to 0 once the deadline has passed, so the clients never get a negative time-out.
    int64_t left = m_attemptDeadline - MonotonicClock::millis();
    return left > 0 ? (int)left : 0;
}

bool ServerConnector::connect(const char* host, int port, int sessionNumber, bool reconnect, bool connectControl,
                              bool connectScreen)
{
    serverHost = host;
    serverPort = port;
    sessionId = sessionNumber;
    reconnecting = reconnect;
    // Set once for both channels, so time the control channel uses up is gone for the screen
    // channel.
    deadline = MonotonicClock::millis() + (int64_t)connectTime * 1000;
    // A first join takes both channels whatever the two flags say; they count only when
    // reconnecting. Control goes first because its answer sets partyId, which the screen channel's
    // identification then sends.
    if (!reconnecting || connectControl)
        connectToServer(CHANNEL_CONTROL);
    if (!reconnecting || connectScreen)
        connectToServer(CHANNEL_SCREEN);
    return true;
}

void ServerConnector::closeSocket(Socket& socket)
{
    // Descriptor 0 stands for no socket. Resetting it makes a second close do nothing and lets a
    // caller keep a connection by zeroing the field.
    if (socket.getDescriptor() != 0)
        SocketSystem::close(socket.getDescriptor());
    socket.setDescriptor(0);
}

void ServerConnector::closeSockets()
{
    closeSocket(controlSocket);
    closeSocket(screenSocket);
}

void ServerConnector::connectToServer(int channel)
{
    const char* name = channel == CHANNEL_CONTROL ? "CONTROL" : "SCREEN";
    Socket& socket = channel == CHANNEL_CONTROL ? controlSocket : screenSocket;
    int type = proxyType;
    String viaHost(proxyHost);
    int viaPort = proxyPort;
    bool webFallback = false;
    // Only a web proxy with both host and port is first tried as HTTPS. Without them the type
    // stays as it is and means the tunnel without a proxy.
    if (type == PROXY_HTTP_WEB && !viaHost.isEmpty() && viaPort != 0) {
        log("ServerConnector::connectToServer(): Requested to use Web Proxy (HTTP). We will try it as a HTTPS proxy first.");
        type = PROXY_HTTPS;
        webFallback = true;
    }
    for (;;) {
        // The password shows only as "***", or as "-" when none is set.
        log("Try connect %s to: %s:%d via %s:%d %d [%s:%s/%s]", name, serverHost.c_str(), serverPort, viaHost.c_str(),
            viaPort, type, proxyUser.c_str(), proxyPassword.isEmpty() ? "-" : "***", proxyDomain.c_str());
        // One deadline covers both channels: a direct try that may still fall back to the tunnel
        // gets half of what is left, so that the tunnel has time too.
        int64_t now = MonotonicClock::millis();
        // With 40 seconds left a direct try gets 20 and the tunnel whatever remains after it
        // fails. If control connects directly after 2 seconds, the screen's direct try gets 19 of
        // the remaining 38.
        m_attemptDeadline = type == PROXY_DIRECT ? now + (deadline - now) / 2 : deadline;
        // Must be set before handshake, which reports it to the server; after a fallback it
        // differs from proxyType.
        m_typeInUse = type;
        try {
            proxyClient.user = proxyUser;
            proxyClient.password = proxyPassword;
            proxyClient.domain = proxyDomain;
            proxyClient.tunnelUrl = tunnelUrl;
            proxyClient.timeout = timeLeft();
            // Drops the socket of the failed attempt before a new one is created, since the
            // fallback paths below leave it open.
            closeSocket(socket);
            socket.create();
            socket.setTimeout(timeLeft());
            proxyClient.connect(socket, serverHost.c_str(), serverPort, viaHost.c_str(), viaPort, type);
            log("ServerConnector::connectToServer(): %s CONNECTED", name);
            handshake(channel);
            return;
        } catch (ProxyClient::ProxyException& e) {
            log("ServerConnector::connectToServer(): NOT CONNECTED: ProxyException");
            // With webFallback set, control leaves the handler and reaches the switch to the web
            // proxy below the try block. Without it this failure is final, even for a direct try:
            // only time-outs and other exceptions lead on to the tunnel.
            if (!webFallback) {
                closeSocket(socket);
                throw;
            }
        } catch (ProxyClient::HostException& e) {
            log("ServerConnector::connectToServer(): NOT CONNECTED: HostException");
            if (!webFallback) {
                closeSocket(socket);
                throw;
            }
        } catch (TimeoutException& e) {
            log("ServerConnector::connectToServer(): NOT CONNECTED: TimeoutException");
            // A time-out of an HTTPS try is final too, because that try was given the whole
            // deadline and nothing would be left for the web proxy.
            if (type != PROXY_DIRECT) {
                closeSocket(socket);
                throw;
            }
            log("ServerConnector::connectToServer(): Original proxy type was NONE.prepareServeAddress() succeeded but connectToServer() failed.");
            // From here on the type is no longer direct, so a failure of the tunnel is thrown and
            // the loop ends.
            type = PROXY_HTTP_WEB;
            viaHost = "";
            viaPort = 0;
            continue;
        } catch (JoinFailedException& e) {
            // The server itself has answered, so another route would not help. This handler must
            // stand before the one for Exception, its base class, which would start a fallback.
            // refuse has already closed the sockets.
            throw JoinFailedException(e);
        } catch (Exception& e) {
            log("ServerConnector::connectToServer(): NOT CONNECTED: Exception");
            if (!webFallback) {
                if (type != PROXY_DIRECT) {
                    closeSocket(socket);
                    throw Exception();
                }
                log("ServerConnector::connectToServer(): Original proxy type was NONE.prepareServeAddress() succeeded but connectToServer() failed.");
                type = PROXY_HTTP_WEB;
                viaHost = "";
                viaPort = 0;
                continue;
            }
        }
        log("ServerConnector::connectToServer(): Original proxy type was Web, we tryed HTTPS and failed. Switch back to Web Proxy and try again.");
        type = PROXY_HTTP_WEB;
        // Cleared so that the next failure is thrown; host and port stay those of the configured
        // proxy.
        webFallback = false;
    }
}

bool ServerConnector::handshakeKey(const ByteArray& randomKey, const QString& password, ByteArray& out)
{
    // Up to 16 bytes of R give one digest and a 16-byte key, even for an empty R; 32 bytes give
    // two digests, over bytes 0 to 15 and 16 to 31, and a 32-byte key.
    int n = randomKey.size();
    if ((n > 16 && n < 32) || n > 32)
        return false;
    String secret(":");
    secret.append(toHexUnicode(password));
    out.setSize(0);
    int halves = n == 32 ? 2 : 1;
    int part = n == 32 ? 16 : n;
    for (int i = 0; i < halves; ++i) {
        MD5 md5;
        md5.update(reinterpret_cast<const unsigned char*>(randomKey.data()) + i * part, part);
        md5.update(secret.c_str(), secret.length());
        md5.finalize();
        out.append(reinterpret_cast<const char*>(md5.getDigest()), 16);
    }
    return true;
}

void ServerConnector::refuse(int code, const String& reason)
{
    // Both sockets go, so a refusal on the screen channel also ends a control channel that had
    // already joined.
    closeSockets();
    lastReasonCode = code;
    lastReason = reason;
    throw JoinFailedException(code, reason);
}

void ServerConnector::sendMessage(uint8_t type, const XMLItem& tree)
{
    String text = tree.toText(-1, true);
    // The message is the type byte, the XML text and a closing zero: 100 characters of text make
    // 102 bytes.
    message.setSize(0);
    message.add((char)type);
    message.append(text.c_str(), text.length());
    message.add('\0');
    codec.timeout = timeLeft();
    codec.write(message.data(), message.size());
}

void ServerConnector::readReply(XMLItem& tree)
{
    // Taken anew for each read and write, so the steps of a handshake share one deadline instead
    // of each getting a full time-out.
    codec.timeout = timeLeft();
    codec.read(message);
    String text(message.data() ? message.data() : "", message.size());
    // The same tree held the request; clearing it keeps old elements from passing for parts of the
    // reply.
    tree.clear();
    tree.parse(text.c_str());
}

void ServerConnector::handshake(int channel)
{
    Socket& socket = channel == CHANNEL_CONTROL ? controlSocket : screenSocket;
    ByteArray& key = channel == CHANNEL_CONTROL ? controlKey : screenKey;
    SocketSystem::send(socket.getDescriptor(), "#", 1);
    // The codec last served the other channel or a failed attempt; leftover received bytes would
    // be taken for the start of this reply.
    codec.resetReceive();
    codec.socket = socket.getDescriptor();
    codec.zipAes.aesEnabled = false;
    // The challenge comes in clear, and so may a refusal.
    codec.encryptedOnly = false;
    codec.sendPrefixLength = 0;
    codec.zipAes.setCompressionMode(XPacketFilterZipAes::COMPRESSION_LZO);

    XMLItem tree;
    tree.addChild("session_key", toCString(sessionKey).c_str());
    tree.addChild("session_id", String::fromInt(sessionId).c_str());
    tree.addChild("reconnecting", yesNo(reconnecting));
    sendMessage(JOIN_REQUEST, tree);

    readReply(tree);
    if (tree.child("status").text.toInt() != 1)
        refuse(tree.child("reason_code").text.toInt(), tree.child("reason").text);
    String randomKeyText = tree.child("random_key").text;
    ByteArray randomKey;
    Base64::decode(randomKeyText.c_str(), randomKey);
    if (!handshakeKey(randomKey, sessionPassword, key))
        refuse(-1, "random_key of an unusable length");

    // Keeps the first byte, the message type, outside the encryption; the rest goes under the
    // handshake key.
    codec.sendPrefixLength = 1;
    codec.zipAes.aesEnabled = true;
    codec.zipAes.aes.makeKey(key.data(), nullptr, key.size(), 16);

    tree.clear();
    tree.addChild("session_id", String::fromInt(sessionId).c_str());
    tree.addChild("reconnecting", yesNo(reconnecting));
    tree.addChild("random_key", randomKeyText.c_str());
    tree.addChild("screen_name", toHexUnicode(screenName).c_str());
    tree.addChild("application_id", applicationId.c_str());
    tree.addChild("invisible", yesNo(invisible));
    tree.addChild("channel_type", String::fromInt(channel).c_str());
    tree.addChild("party_id", String::fromInt(partyId).c_str());
    tree.addChild("proxy_type", String::fromInt(m_typeInUse).c_str());
    XMLItem* features = new XMLItem("features");
    for (const char* name : {"can_presenter", "can_organizer", "can_remote_control", "can_file_transfer", "can_chat",
                             "can_multi_user_whiteboard", "can_url_push"})
        features->addChild(name, "yes");
    tree.children.add(features);
    // Set for this one message and put back right after it, so that the identification is not
    // compressed.
    codec.zipAes.setCompressionMode(XPacketFilterZipAes::COMPRESSION_ZLIB_STORE);
    sendMessage(IDENTIFICATION, tree);
    codec.zipAes.setCompressionMode(XPacketFilterZipAes::COMPRESSION_LZO);

    readReply(tree);
    if (tree.child("status").text.toInt() != 1)
        refuse(tree.child("reason_code").text.toInt(), tree.child("reason").text);
    // Only the holder of the handshake key may admit us and choose the channel key.
    if (!(codec.receivedFlags() & XPacketFilterZipAes::FLAG_AES))
        refuse(-1, "answer not encrypted");
    partyId = tree.child("params").child("party_id").text.toInt();
    ByteArray channelKey;
    Base64::decode(tree.child("session_encryption_key").text.c_str(), channelKey);
    // Checked before the copy, which would otherwise write past the end of key.
    if (channelKey.size() > key.size())
        refuse(-1, "session_encryption_key longer than the key");
    // Overwrites only as many bytes as came: 16 bytes into a 32-byte key replace the first half
    // and leave the second from the handshake, and none leave the handshake key in force. key
    // refers to controlKey or screenKey, so the caller finds the result there.
    for (int i = 0; i < channelKey.size(); ++i)
        key[i] = channelKey[i];
    codec.sendPrefixLength = 0;
    codec.zipAes.aes.makeKey(key.data(), nullptr, key.size(), 16);
}
