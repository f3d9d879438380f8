// A 32 MiB file between two clients through the fake session server on loopback, beside two
// peers measured in the same run: a plain TCP copy of the file over loopback, and the same copy
// with a window of one (20000-byte chunks, each awaiting a one-byte answer) through the fixture's
// raw relay, the protocol's own ceiling. Argument 0: random bytes, 1: text-like lines.
// zlib3_share: the time the channel's zlib (mode 3) would spend on the chunks of a random file,
// as a share of our transfer time (the channels run LZO; lzo_share gives its share).
#include "PairedRun.h"

#include "tests/session/FileTransferRig.h"
#include "tests/session/RecordingListener.h"
#include "tests/session/ServiceFixture.h"

#include "tests/base/TemporaryDirectory.h"

#include "base/MonotonicClock.h"
#include "session/XPacketFilterZipAes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

constexpr size_t FILE_SIZE = 32u << 20;
constexpr int WAIT_MS = 600000;

std::string textLike(size_t size)
{
    static const char* words[] = {"session", "presenter", "viewer", "the", "of", "file", "transfer", "chunk",
                                  "window", "answer", "relay", "server", "participant", "and", "a", "to"};
    std::string out;
    uint32_t x = 12345;
    while (out.size() < size) {
        x = x * 1103515245 + 12345;
        out += words[(x >> 16) % 16];
        out += (x >> 8) % 9 == 0 ? "\n" : " ";
    }
    out.resize(size);
    return out;
}

int connectTo(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (sockaddr*)&address, sizeof address) != 0)
        throw std::runtime_error("connect");
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("send");
        data += n;
        size -= (size_t)n;
    }
}

bool receiveAll(int fd, char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::recv(fd, data, size, 0);
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t)n;
    }
    return true;
}

// Reads the source file and writes what arrives into the target, as the clients do.
void plainCopy(const std::string& source, const std::string& target)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener, (sockaddr*)&address, sizeof address);
    listen(listener, 1);
    getsockname(listener, (sockaddr*)&address, &length);
    std::thread receiver([&] {
        int fd = accept(listener, nullptr, nullptr);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        char buffer[65536];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            out.write(buffer, n);
        ::close(fd);
    });
    int fd = connectTo(ntohs(address.sin_port));
    std::ifstream in(source, std::ios::binary);
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        sendAll(fd, buffer, (size_t)in.gcount());
    ::close(fd);
    receiver.join();
    ::close(listener);
}

void windowOfOneCopy(int relayPort, const std::string& source, const std::string& target)
{
    int sender = connectTo(relayPort);
    int receiverFd = connectTo(relayPort);
    std::thread receiver([&] {
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        char buffer[20000];
        size_t left = FILE_SIZE;
        while (left > 0) {
            size_t n = left < sizeof buffer ? left : sizeof buffer;
            if (!receiveAll(receiverFd, buffer, n))
                break;
            out.write(buffer, (std::streamsize)n);
            left -= n;
            sendAll(receiverFd, "k", 1);
        }
    });
    std::ifstream in(source, std::ios::binary);
    char buffer[20000];
    char answer;
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        sendAll(sender, buffer, (size_t)in.gcount());
        if (!receiveAll(sender, &answer, 1))
            break;
    }
    receiver.join();
    ::close(sender);
    ::close(receiverFd);
}

struct Client {
    explicit Client(int web, const char* name)
    {
        comm.setCallbackListener(&listener);
        comm.applicationId = "orvane-bench";
        comm.screenName = QString::fromUtf8(name);
        comm.screenSize = [](int& width, int& height) {
            width = 1280;
            height = 1024;
        };
        comm.addServerUrl(("http://127.0.0.1:" + std::to_string(web) + "/directory").c_str());
        comm.setFileSendListener(&sends);
        comm.setFileReceiveListener(&receives);
        comm.start();
    }
    ~Client()
    {
        comm.cancelAllTransfers();
        comm.setFileSendListener(nullptr);
        comm.setFileReceiveListener(nullptr);
        comm.stop(true);
    }
    RecordingListener listener;
    RecordingFileSend sends;
    RecordingFileReceive receives;
    SessionCommunicator comm;
};

// The fixture and a presenter with one viewer, made once for the whole run.
struct Session {
    Session()
    {
        fixture.set("account:" + std::string(toHexUnicode(QStringLiteral("ada")).c_str()),
                    "0CC175B9C0F1B6A831C399E269772661");
        presenter = std::make_unique<Client>(fixture.port("web"), "Ada");
        presenter->comm.createSession(QStringLiteral("ada"), "0CC175B9C0F1B6A831C399E269772661", "", "", false);
        if (!presenter->listener.waitFor("onSessionCreated"))
            throw std::runtime_error("no session");
        std::string key;
        for (const RecordingListener::Call& call : presenter->listener.calls())
            if (call.name == "onSessionCreated")
                key = call.args[0];
        viewer = std::make_unique<Client>(fixture.port("web"), "Zoe");
        viewer->comm.joinSession(QString::fromStdString(key), "", QStringLiteral("Zoe"));
        if (!viewer->listener.waitFor("onSessionJoined") || !presenter->listener.waitFor("onParticipantJoined"))
            throw std::runtime_error("no join");
    }
    ServiceFixture fixture;
    std::unique_ptr<Client> presenter;
    std::unique_ptr<Client> viewer;
};

Session& session()
{
    static Session s_session;
    return s_session;
}

// The viewer sends the file to the presenter; returns when both sides report it complete.
void transfer(const std::string& source, const std::string& folder)
{
    Session& s = session();
    Client& from = *s.viewer;
    Client& to = *s.presenter;
    size_t offers = to.receives.offers();
    int done = from.sends.count(event("transferCompleted", to.comm.partyId));
    int received = to.receives.count(event("transferCompleted", from.comm.partyId));
    Array<QString> paths;
    paths.add(QString::fromStdString(source));
    from.comm.offerFilesToPresenter(to.comm.partyId, paths);
    while (to.receives.offers() == offers)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    to.comm.acceptFileRequest(from.comm.partyId, QStringLiteral("Ada"), QString::fromStdString(folder),
                              to.receives.offer(offers), true);
    while (from.sends.count(event("transferCompleted", to.comm.partyId)) == done ||
           to.receives.count(event("transferCompleted", from.comm.partyId)) == received)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Seconds the filter takes per 20008-byte chunk of random bytes in that mode.
double encodeSeconds(int mode)
{
    XPacketFilterZipAes filter;
    filter.aesEnabled = false;
    filter.setCompressionMode(mode);
    std::string chunk = bytesOf(FileTransferMessages::CHUNK_BYTES, 99);
    ByteArray out;
    const int rounds = 200;
    int64_t start = MonotonicClock::micros();
    for (int i = 0; i < rounds; ++i)
        filter.encode(chunk.data(), (int)chunk.size(), out);
    return (double)(MonotonicClock::micros() - start) / 1e6 / rounds;
}

template <class Peer>
void runAgainst(benchmark::State& state, Peer peer)
{
    TemporaryDirectory folder, received, copied;
    std::string source = folder.path() + "/source.bin";
    writeBytes(source, state.range(0) == 0 ? bytesOf(FILE_SIZE, 1) : textLike(FILE_SIZE));
    std::string name = received.path() + "/source.bin";
    std::string copy = copied.path() + "/copy.bin";
    double oursSeconds = 0;
    runPaired(
        state, (double)FILE_SIZE,
        [&] {
            auto start = std::chrono::steady_clock::now();
            transfer(source, received.path());
            oursSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        },
        [&] { peer(source, copy); });
    if (readBytes(name) != readBytes(source) || readBytes(copy) != readBytes(source))
        state.SkipWithError("a copy differs from the source");
    double chunks = (double)FILE_SIZE / FileTransferMessages::CHUNK_DATA;
    double perTransfer = oursSeconds / (double)state.iterations();
    state.counters["zlib3_share"] = chunks * encodeSeconds(XPacketFilterZipAes::COMPRESSION_ZLIB_DEFAULT) / perTransfer;
    state.counters["lzo_share"] = chunks * encodeSeconds(XPacketFilterZipAes::COMPRESSION_LZO) / perTransfer;
}

void BM_FileTransferVsTcpCopy(benchmark::State& state)
{
    runAgainst(state, plainCopy);
}

void BM_FileTransferVsWindowOfOne(benchmark::State& state)
{
    int relay = session().fixture.port("relay");
    runAgainst(state, [relay](const std::string& source, const std::string& copy) {
        windowOfOneCopy(relay, source, copy);
    });
}

} // namespace

BENCHMARK(BM_FileTransferVsTcpCopy)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileTransferVsWindowOfOne)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
