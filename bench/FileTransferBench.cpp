// A 32 MiB file between two clients through the fake session server on loopback, beside two
// peers measured in the same run: a plain TCP copy of the file over loopback, and the same copy
// with a window of one (20000-byte chunks, each awaiting a one-byte answer) through the fixture's
// raw relay, the protocol's own ceiling. Argument 0: random bytes, 1: text-like lines.
// CPU counters: ours is this process (both clients) per MiB, bare the same chunks through
// compress2, OpenSSL's AES-ECB both ways and uncompress; per chunk, the elapsed time splits into
// ours (with the kernel's part of it), the fixture's (its process's CPU) and the rest, the
// wire's (loopback, scheduling, waits).
#include "OpenSSLPath.h"
#include "PairedRun.h"

#include "tests/session/FileTransferRig.h"
#include "tests/session/RecordingListener.h"
#include "tests/session/ServiceFixture.h"

#include "tests/base/TemporaryDirectory.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// The test command's short run (ORVANE_BENCH_SMOKE) sends a megabyte.
const size_t FILE_SIZE = std::getenv("ORVANE_BENCH_SMOKE") ? 1u << 20 : 32u << 20;
// Ten minutes, the limit of each wait in transfer(): a stalled transfer ends in an exception
// instead of hanging the run.
constexpr int WAIT_MS = 600000;

// The seed is fixed, so a given size yields the same text in every run and results stay
// comparable. The small vocabulary makes it compress well, unlike the random bytes of argument 0.
std::string textLike(size_t size)
{
    static const char* words[] = {"session", "presenter", "viewer", "the", "of", "file", "transfer", "chunk",
                                  "window", "answer", "relay", "server", "participant", "and", "a", "to"};
    std::string out;
    uint32_t x = 12345;
    while (out.size() < size) {
        // Unsigned arithmetic wraps modulo 2^32, and the picks use shifted bits because the lowest
        // bits of such a generator repeat quickly. The first step gives 3554416254: shifted by 16
        // that is 54236, 12 modulo 16, so "participant"; shifted by 8 it is 13884438, 3 modulo 9,
        // so a space follows.
        x = x * 1103515245 + 12345;
        out += words[(x >> 16) % 16];
        out += (x >> 8) % 9 == 0 ? "\n" : " ";
    }
    // The loop overshoots by at most one word and its separator; the cut makes the size exact,
    // even inside a word.
    out.resize(size);
    return out;
}

// The port is in host byte order. The caller owns the returned descriptor and closes it.
int connectTo(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed socket() leaves -1 in fd, which connect() rejects too, so this one check covers
    // both calls.
    if (connect(fd, (sockaddr*)&address, sizeof address) != 0)
        throw std::runtime_error("connect");
    int one = 1;
    // Without this, small writes such as the one-byte answers could be held back until earlier
    // data is acknowledged, and the peer would be timed on that delay.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the other end into an error return instead of a SIGPIPE that would end the
        // process.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("send");
        data += n;
        size -= (size_t)n;
    }
}

// Returns true only once all size bytes are in. End of stream or an error gives false, even when
// part of the data has already been stored.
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
    // The port is still zero here, so the kernel picks a free one; getsockname() then writes it
    // into address for the connect below. Listening starts before that connect, which can
    // therefore succeed before the thread reaches accept().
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
    // A short last read fails the stream but leaves its length in gcount(), so the tail is still
    // sent. 32 MiB is exactly 512 buffers; the next read gets nothing and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        sendAll(fd, buffer, (size_t)in.gcount());
    ::close(fd);
    // The close above is the receiver's end of stream, so it has to come before this join. After
    // the join the target file is flushed and closed, and the peer's time includes that.
    receiver.join();
    ::close(listener);
}

// Relies on the relay passing the bytes of one connection to the other. 32 MiB makes 1678 round
// trips: 1677 full chunks and a last one of 14432 bytes.
void windowOfOneCopy(int relayPort, const std::string& source, const std::string& target)
{
    int sender = connectTo(relayPort);
    int receiverFd = connectTo(relayPort);
    std::thread receiver([&] {
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        char buffer[20000];
        // Both sockets stay open until the thread is done, so the end is found by counting down
        // the known size, not by an end of stream.
        size_t left = FILE_SIZE;
        while (left > 0) {
            // Has to match the sender's chunking: one answer goes out per chunk, and a different
            // split would leave the two sides waiting for each other.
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
        // The answer's value is ignored; its arrival alone permits the next chunk.
        if (!receiveAll(sender, &answer, 1))
            break;
    }
    // The thread still uses receiverFd, so it is joined before the descriptors are closed.
    receiver.join();
    ::close(sender);
    ::close(receiverFd);
}

// One complete session client whose callbacks go to recorders that the bench can wait on. The
// recorders are registered before start(), so no early event is missed.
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
        // Takes what arrives, as the program's channel threads do.
        drain = std::thread([this] {
            // The loop owns what it takes. Deleting null does nothing, so an empty take needs no
            // check.
            while (!stopping)
                delete comm.controlChannel.takeIncoming();
        });
    }
    ~Client()
    {
        // The drain thread uses comm, so it is ended first; it sees the flag only between two
        // takes. Transfers are then cancelled and the file listeners detached before comm stops.
        stopping = true;
        drain.join();
        comm.cancelAllTransfers();
        comm.setFileSendListener(nullptr);
        comm.setFileReceiveListener(nullptr);
        comm.stop(true);
    }
    std::atomic<bool> stopping{false};
    std::thread drain;
    // The recorders are declared before comm because members are destroyed in reverse order: comm,
    // which was given their addresses, goes first.
    RecordingListener listener;
    RecordingFileSend sends;
    RecordingFileReceive receives;
    SessionCommunicator comm;
};

// The fixture and a presenter with one viewer, made once for the whole run.
struct Session {
    Session()
    {
        // The account is stored under the hex form of the name, with the same string that
        // createSession() passes below; the two must change together.
        fixture.set("account:" + std::string(toHexUnicode(QStringLiteral("ada")).c_str()),
                    "0CC175B9C0F1B6A831C399E269772661");
        presenter = std::make_unique<Client>(fixture.port("web"), "Ada");
        presenter->comm.createSession(QStringLiteral("ada"), "0CC175B9C0F1B6A831C399E269772661", "", "", false);
        if (!presenter->listener.waitFor("onSessionCreated"))
            throw std::runtime_error("no session");
        std::string key;
        // The session key is the first argument of the recorded callback, and the viewer needs it
        // to join.
        for (const RecordingListener::Call& call : presenter->listener.calls())
            if (call.name == "onSessionCreated")
                key = call.args[0];
        viewer = std::make_unique<Client>(fixture.port("web"), "Zoe");
        viewer->comm.joinSession(QString::fromStdString(key), "", QStringLiteral("Zoe"));
        // Both sides must have seen the join: the viewer's own event does not show that the
        // presenter knows of it yet.
        if (!viewer->listener.waitFor("onSessionJoined") || !presenter->listener.waitFor("onParticipantJoined"))
            throw std::runtime_error("no join");
    }
    // Declared first and so destroyed last: the clients shut down while their servers still run.
    ServiceFixture fixture;
    std::unique_ptr<Client> presenter;
    std::unique_ptr<Client> viewer;
};

Session& session()
{
    // Built on the first call and kept until the process exits. If the constructor throws, the
    // next call tries again.
    static Session s_session;
    return s_session;
}

// The viewer sends the file to the presenter; returns when both sides report it complete.
void transfer(const std::string& source, const std::string& folder)
{
    Session& s = session();
    Client& from = *s.viewer;
    Client& to = *s.presenter;
    // The recorders keep the events of earlier transfers, so counts are taken before the offer and
    // the waits ask for one more. With two offers on record, the wait is for a third, and offer(2)
    // is the new one.
    size_t offers = to.receives.offers();
    // Each side's events carry the other party's id: the viewer's completion names the presenter,
    // and the presenter's names the viewer.
    std::string sent = event("transferCompleted", to.comm.partyId);
    std::string received = event("transferCompleted", from.comm.partyId);
    int done = from.sends.count(sent);
    int got = to.receives.count(received);
    Array<QString> paths;
    paths.add(QString::fromStdString(source));
    from.comm.offerFilesToPresenter(to.comm.partyId, paths);
    if (!to.receives.waitFor(event("fileRequest", from.comm.partyId), (int)offers + 1, WAIT_MS))
        throw std::runtime_error("no offer");
    to.comm.acceptFileRequest(from.comm.partyId, QStringLiteral("Ada"), QString::fromStdString(folder),
                              to.receives.offer(offers), true);
    // The sender may finish before the receiver does, so both are awaited; the caller stops its
    // clock on return.
    if (!from.sends.waitFor(sent, done + 1, WAIT_MS) || !to.receives.waitFor(received, got + 1, WAIT_MS))
        throw std::runtime_error("not completed");
}

double seconds(const timeval& t)
{
    return (double)t.tv_sec + (double)t.tv_usec / 1e6;
}

// User and system CPU of this process: both clients and the bench's own thread.
double processCpuSeconds(double* system = nullptr)
{
    // The totals grow over the life of the process and cover all its threads, so callers subtract
    // two readings.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    if (system)
        *system = seconds(usage.ru_stime);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// User and system CPU of the fixture, the one Python child of this process.
double fixtureCpuSeconds()
{
    double total = 0;
    DIR* proc = opendir("/proc");
    // Without /proc the loop is skipped and the result is 0. An entry with no readable stat line,
    // such as a process that has just ended, is passed over.
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(in, line) || line.find("(python3)") == std::string::npos)
            continue;
        // The name may itself hold spaces or parentheses, so fields are counted from the last ')'.
        // "42 (python3) S 7 ..." leaves "S 7 ...": values[0] is 0, as "S" is no number, and
        // values[1] is the parent, 7.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        long long values[13] = {};
        for (int i = 0; i < 13 && fields >> field; ++i)
            values[i] = std::atoll(field.c_str());
        // After the name: state, ppid, ..., utime (12th), stime (13th).
        if (values[1] == (long long)getpid())
            total += (double)(values[11] + values[12]) / (double)sysconf(_SC_CLK_TCK);
    }
    if (proc)
        closedir(proc);
    return total;
}

// Counts the calling thread alone, so the clients' threads, still alive in the shared session, add
// nothing to the bare work.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// The bare work of both clients on one chunk payload (position and data): compress2 at the
// default level, zero-pad, AES-128-ECB; then decrypt and uncompress.
class BareChunk {
public:
    // A payload may hold at most CHUNK_BYTES. The 32 spare bytes leave room for zero-padding to a
    // full block.
    BareChunk() : m_packed(compressBound(FileTransferMessages::CHUNK_BYTES) + 32), m_crypt(m_packed.size()),
                  m_plain(FileTransferMessages::CHUNK_BYTES)
    {
        unsigned char key[16];
        for (int i = 0; i < 16; ++i)
            key[i] = (unsigned char)(0xA0 + i);
        m_enc = EVP_CIPHER_CTX_new();
        m_dec = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(m_enc, EVP_aes_128_ecb(), nullptr, key, nullptr);
        EVP_DecryptInit_ex(m_dec, EVP_aes_128_ecb(), nullptr, key, nullptr);
        // With padding on, decryption would hold back the last block until a final call. Off, one
        // update handles whole blocks completely, and as ECB carries no state between blocks, the
        // contexts serve chunk after chunk.
        EVP_CIPHER_CTX_set_padding(m_enc, 0);
        EVP_CIPHER_CTX_set_padding(m_dec, 0);
    }
    ~BareChunk()
    {
        EVP_CIPHER_CTX_free(m_enc);
        EVP_CIPHER_CTX_free(m_dec);
    }
    void run(const char* payload, size_t length)
    {
        uLongf n = m_packed.size();
        compress2(m_packed.data(), &n, reinterpret_cast<const Bytef*>(payload), length, Z_DEFAULT_COMPRESSION);
        // Data that does not shrink travels raw, as random bytes do, and then the way back is a
        // plain copy instead of uncompress.
        bool compressed = n < length;
        if (!compressed) {
            std::memcpy(m_packed.data(), payload, length);
            n = length;
        }
        // Rounds up to whole 16-byte blocks: 20001 becomes 20016, while 32 stays 32.
        size_t padded = (n + 15) / 16 * 16;
        std::memset(m_packed.data() + n, 0, padded - n);
        int out = 0;
        EVP_EncryptUpdate(m_enc, m_crypt.data(), &out, m_packed.data(), (int)padded);
        // Decrypts back over m_packed. The unpadded length n still marks where the real data ends,
        // so the zeros are left out below.
        EVP_DecryptUpdate(m_dec, m_packed.data(), &out, m_crypt.data(), out);
        uLongf plain = m_plain.size();
        if (compressed)
            uncompress(m_plain.data(), &plain, m_packed.data(), n);
        else
            std::memcpy(m_plain.data(), m_packed.data(), n);
    }

private:
    // The order matters: m_crypt is sized from m_packed, so m_packed has to be initialised first.
    std::vector<unsigned char> m_packed, m_crypt, m_plain;
    EVP_CIPHER_CTX* m_enc;
    EVP_CIPHER_CTX* m_dec;
};

// CPU seconds of the bare work over the whole file.
double bareSeconds(const std::string& data)
{
    BareChunk bare;
    std::string payload;
    double start = threadCpuSeconds();
    for (size_t at = 0; at < data.size(); at += FileTransferMessages::CHUNK_DATA) {
        payload.assign(FileTransferMessages::POSITION_BYTES, '\0');
        // append() stops at the end of data, so the last chunk may be shorter.
        payload.append(data, at, FileTransferMessages::CHUNK_DATA);
        bare.run(payload.data(), payload.size());
    }
    return threadCpuSeconds() - start;
}

template <class Peer>
void runAgainst(benchmark::State& state, Peer peer)
{
    TemporaryDirectory folder, received, copied;
    std::string source = folder.path() + "/source.bin";
    std::string data = state.range(0) == 0 ? bytesOf(FILE_SIZE, 1) : textLike(FILE_SIZE);
    writeBytes(source, data);
    std::string name = received.path() + "/source.bin";
    std::string copy = copied.path() + "/copy.bin";
    double elapsed = 0, ours = 0, oursSystem = 0, fixture = 0;
    runPaired(
        state, (double)FILE_SIZE,
        [&] {
            // The clock starts after the CPU readings and is read again before the closing ones,
            // which keeps the scan of /proc out of elapsed.
            double systemBefore = 0, systemAfter = 0;
            double cpu = processCpuSeconds(&systemBefore), fixtureCpu = fixtureCpuSeconds();
            auto start = std::chrono::steady_clock::now();
            transfer(source, received.path());
            elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ours += processCpuSeconds(&systemAfter) - cpu;
            oursSystem += systemAfter - systemBefore;
            fixture += fixtureCpuSeconds() - fixtureCpu;
        },
        [&] { peer(source, copy); });
    // Checked after the timed loop, on the files the last iteration left.
    if (readBytes(name) != data || readBytes(copy) != data)
        state.SkipWithError("a copy differs from the source");
    double transfers = (double)state.iterations();
    double mebibytes = transfers * (double)FILE_SIZE / (1 << 20);
    double chunks = transfers * std::ceil((double)FILE_SIZE / FileTransferMessages::CHUNK_DATA);
    // One pass over the file, scaled to the number of transfers so that it compares with the
    // summed totals.
    double bare = bareSeconds(data) * transfers;
    state.counters["cpu_us_per_MiB"] = ours / mebibytes * 1e6;
    state.counters["bare_us_per_MiB"] = bare / mebibytes * 1e6;
    state.counters["cpu_ratio"] = ours / bare;
    state.counters["chunk_ours_us"] = ours / chunks * 1e6;
    // The kernel's part of ours: socket, file and scheduling calls; the bare work has none.
    state.counters["chunk_ours_system_us"] = oursSystem / chunks * 1e6;
    state.counters["chunk_fixture_us"] = fixture / chunks * 1e6;
    // CPU time is summed over threads that may run at once, so this remainder can come out smaller
    // than the real waiting time, even negative.
    state.counters["chunk_wire_us"] = (elapsed - ours - fixture) / chunks * 1e6;
    state.SetLabel("OpenSSL AES: " + opensslAesPath());
}

void BM_FileTransferVsTcpCopy(benchmark::State& state)
{
    runAgainst(state, plainCopy);
}

void BM_FileTransferVsWindowOfOne(benchmark::State& state)
{
    // Asking for the port builds the session if need be, before the timed loop.
    int relay = session().fixture.port("relay");
    runAgainst(state, [relay](const std::string& source, const std::string& copy) {
        windowOfOneCopy(relay, source, copy);
    });
}

} // namespace

// Real time is reported because the work runs in other threads and in the fixture's process while
// the bench's thread mostly waits.
BENCHMARK(BM_FileTransferVsTcpCopy)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileTransferVsWindowOfOne)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
