/*
 * Drives the socket layer over real loopback TCP connections, so the kernel's own buffering,
 * resets and time-outs decide what the checks see. Many tests open a Loopback listener, join a
 * ConnectedPair to it and then work on one end while watching the other; the ends are plain
 * descriptors, with 0 standing for none. Time-outs are checked from below and often from above
 * against a steady clock, which shows both that a call waited and that it stopped. Some tests
 * change state of the whole process (signal handlers, descriptor 0, the open-file limit, the
 * shared buffer ratio), so these tests must not run side by side in one process. The later tests
 * feed tables of good and bad text to the address parsers.
 */
#include "base/Exception.h"
#include "base/Socket.h"
#include "base/SocketGroup.h"
#include "base/SocketSystem.h"

#include "Loopback.h"
#include "SystemCalls.h"
#include "TestTools.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Runs a function after ms on a thread of its own; joins on destruction.
class Later {
public:
    // The action is copied into the thread, but what it captured by reference is not: such
    // variables must be declared before the Later object, so that they outlive the join. An
    // exception that leaves the action ends the process.
    Later(int ms, std::function<void()> action)
        : m_thread([ms, action] {
              std::this_thread::sleep_for(std::chrono::milliseconds(ms));
              action();
          })
    {
    }
    ~Later() { m_thread.join(); }

private:
    std::thread m_thread;
};

// Gives the error number of an E that the call throws, or -1 if it returns normally. Any other
// exception type passes through, so comparing the result with an errno value checks the
// exception's type as well.
template <class E, class F>
int errorOf(F call)
{
    try {
        call();
    } catch (const E& e) {
        return e.getErrorNumber();
    }
    return -1;
}

} // namespace

TEST(SocketSystem, connectedSocketsExchangeBytesBothWays)
{
    Loopback loopback;
    ConnectedPair pair(loopback);
    ASSERT_NE(pair.server, 0);
    EXPECT_EQ(SocketSystem::getPeerPort(pair.client), loopback.port());
    EXPECT_EQ(SocketSystem::getLocalPort(pair.client), SocketSystem::getPeerPort(pair.server));
    EXPECT_EQ(SocketSystem::getPeerName(pair.client).getHostAddress(), "127.0.0.1");

    EXPECT_EQ(SocketSystem::send(pair.client, "hello", 5), 5);
    // send returns once the kernel has taken the bytes, not once the peer has them, so the count
    // is read only after a wait.
    ASSERT_TRUE(SocketSystem::waitReadable(pair.server, 1000));
    EXPECT_EQ(SocketSystem::available(pair.server), 5);
    // Zero-filled, so the five bytes that arrive are followed by the terminator EXPECT_STREQ
    // needs.
    char buffer[16] = {};
    EXPECT_EQ(SocketSystem::receive(pair.server, buffer, sizeof(buffer), 1000), 5);
    EXPECT_STREQ(buffer, "hello");

    // Far more than the socket buffers hold: the sender must wait for room again and again.
    std::vector<char> sent(4 << 20), received(sent.size());
    // i * 7 alone repeats every 256 bytes and would hide a lost or doubled block. The second term
    // shifts the pattern at each 4096 bytes: byte 0 is 0, while byte 4096 is 28672 + 1, which is 1
    // in a char.
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = (char)(i * 7 + i / 4096);
    // Needs its own thread: this send returns only after all 4 MiB are taken, and room for them
    // comes only from the receive loop below.
    std::thread sender([&] { EXPECT_EQ(SocketSystem::send(pair.server, sent.data(), (int)sent.size()), (int)sent.size()); });
    size_t got = 0;
    while (got < received.size()) {
        // A receive may give fewer bytes than asked for, so each one continues at the offset
        // reached so far.
        int n = SocketSystem::receive(pair.client, received.data() + got, (int)(received.size() - got), 2000);
        ASSERT_GT(n, 0);
        got += (size_t)n;
    }
    sender.join();
    EXPECT_EQ(received, sent);
}

// The parameter is the time-out passed to connect. A refusal has to surface as the same exception
// and number with a limit of 1000 and with the negative value.
class SocketSystemRefused : public testing::TestWithParam<int> {};

TEST_P(SocketSystemRefused, connectThrowsConnectException)
{
    // Bound but not listening: the port answers every connect with a reset, and stays ours.
    int bound = SocketSystem::createSocket(true);
    // Port 0 lets the kernel choose a free port; getLocalPort reads the choice back for the target
    // address.
    SocketSystem::bind(bound, SocketAddress("127.0.0.1", 0));
    SocketAddress target("127.0.0.1", SocketSystem::getLocalPort(bound));
    int client = SocketSystem::createSocket(true);
    EXPECT_EQ(errorOf<ConnectException>([&] { SocketSystem::connect(client, target, GetParam()); }), ECONNREFUSED);
    SocketSystem::close(client);
    SocketSystem::close(bound);
}

INSTANTIATE_TEST_SUITE_P(TimeOuts, SocketSystemRefused, testing::Values(1000, -1));

TEST(SocketSystem, connectToAPeerThatNeverAnswersTimesOut)
{
    // With a backlog of 0 the one queued connection fills the listener; later SYNs are dropped.
    Loopback loopback(0);
    int first = SocketSystem::createSocket(true);
    SocketSystem::connect(first, loopback.address(), 1000);
    int stalled = SocketSystem::createSocket(true);
    auto start = Clock::now();
    // The kernel itself goes on repeating an unanswered SYN far longer than 40 ms, so this
    // ETIMEDOUT can only come from the time-out argument.
    EXPECT_EQ(errorOf<TimeoutException>([&] { SocketSystem::connect(stalled, loopback.address(), 40); }), ETIMEDOUT);
    long long took = millisSince(start);
    EXPECT_GE(took, 40);
    EXPECT_LT(took, 1000);
    SocketSystem::close(stalled);
    SocketSystem::close(first);
}

TEST(SocketSystem, receiveGivesZeroWhenNothingCameAndThrowsOncePeerClosed)
{
    Loopback loopback;
    ConnectedPair pair(loopback);
    char buffer[8];
    auto start = Clock::now();
    // A result of 0 means that nothing came in time. The end of the stream must not look the same,
    // and is reported by an exception below.
    EXPECT_EQ(SocketSystem::receive(pair.client, buffer, sizeof(buffer), 20), 0);
    EXPECT_GE(millisSince(start), 20);
    // The system's receive call gives 0 both for a buffer of no size and for a closed peer, so a
    // size of 0 has to be told apart before that 0 is read as a close.
    EXPECT_EQ(SocketSystem::receive(pair.client, buffer, 0, 20), 0) << "no room is not a closed peer";

    SocketSystem::close(pair.server);
    // The number is free for reuse once closed; 0 keeps the pair from holding on to it.
    pair.server = 0;
    EXPECT_THROW(SocketSystem::receive(pair.client, buffer, sizeof(buffer), 1000), NoConnectionException);
}

// A send that finds room and a receive that finds bytes are one system call each, with no poll
// before it; a time-out of 0 never polls; only a call that would block waits.
TEST(SocketSystem, onlyACallThatWouldBlockWaits)
{
    Loopback loopback;
    ConnectedPair pair(loopback);
    char buffer[16];
    // Waits for exactly five bytes. That count is right at every use because each send step is
    // followed by a receive step that empties the socket again.
    auto arrived = [&] { return waitUntil([&] { return SocketSystem::available(pair.client) == 5; }); };
    // The steps run in order and build on one another: a receive with a result of 5 takes what the
    // step before it sent.
    struct Step {
        const char* what;
        std::function<int()> call;
        int result;
        int d;
        SocketSystem::SystemCall kind;
        int waits;
    } steps[] = {
        {"receive, nothing there, time-out 0", [&] { return SocketSystem::receive(pair.client, buffer, 16, 0); }, 0,
         pair.client, SocketSystem::CALL_RECEIVE, 0},
        {"send, room, time-out 0", [&] { return SocketSystem::send(pair.server, "hello", 5, 0); }, 5, pair.server,
         SocketSystem::CALL_SEND, 0},
        {"receive, bytes there, time-out 1000", [&] { return SocketSystem::receive(pair.client, buffer, 16, 1000); },
         5, pair.client, SocketSystem::CALL_RECEIVE, 0},
        {"send everything, room", [&] { return SocketSystem::send(pair.server, "hello", 5); }, 5, pair.server,
         SocketSystem::CALL_SEND, 0},
        {"receive, bytes there, no time-out", [&] { return SocketSystem::receive(pair.client, buffer, 16); }, 5,
         pair.client, SocketSystem::CALL_RECEIVE, 0},
        {"send, room, time-out 1000", [&] { return SocketSystem::send(pair.server, "hello", 5, 1000); }, 5,
         pair.server, SocketSystem::CALL_SEND, 0},
        {"receive, bytes there, time-out 0", [&] { return SocketSystem::receive(pair.client, buffer, 16, 0); }, 5,
         pair.client, SocketSystem::CALL_RECEIVE, 0},
        // Nothing comes: the receive still waits out its time and gives 0.
        {"receive, nothing there, time-out 20", [&] { return SocketSystem::receive(pair.client, buffer, 16, 20); },
         0, pair.client, SocketSystem::CALL_RECEIVE, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Polling for arrival is done before the counters are fetched, so that its own system
        // calls stay out of the totals checked below.
        if (step.kind == SocketSystem::CALL_RECEIVE && step.result > 0) {
            ASSERT_TRUE(arrived());
        }
        SystemCalls& calls = SystemCalls::counted();
        EXPECT_EQ(step.call(), step.result);
        // One call of the step's kind is expected even in the last step: it tries, finds nothing,
        // waits once for 20 ms and gives 0 without trying again.
        EXPECT_EQ(calls.of(step.d, step.kind), 1);
        EXPECT_EQ(calls.of(step.d, SocketSystem::CALL_WAIT), step.waits);
    }
}

TEST(SocketSystem, sendToAStalledPeerStopsAtItsTimeOut)
{
    Loopback loopback;
    ConnectedPair pair(loopback);
    // Small buffers at both ends let the connection fill up after fewer rounds.
    SocketSystem::setSendBufferSize(pair.client, 4096);
    SocketSystem::setReceiveBufferSize(pair.server, 4096);
    std::vector<char> chunk(64 << 10, 'x');
    // Fill every buffer on the way; the peer never reads.
    int sentNow;
    int rounds = 0;
    // With a time-out of 0 a send takes what fits and gives that count, so the first 0 means that
    // no room is left. The bound on rounds keeps the loop finite should that 0 never come.
    while ((sentNow = SocketSystem::send(pair.client, chunk.data(), (int)chunk.size(), 0)) > 0)
        ASSERT_LT(++rounds, 10000);
    EXPECT_EQ(sentNow, 0);

    auto start = Clock::now();
    // The kernel may still move some bytes to the other side and free a little room, so a partial
    // count is accepted here; only the full 65536 would be wrong.
    EXPECT_LT(SocketSystem::send(pair.client, chunk.data(), (int)chunk.size(), 30), (int)chunk.size());
    long long took = millisSince(start);
    EXPECT_GE(took, 30);
    EXPECT_LT(took, 1000);
    // A negative time-out must not mean waiting for ever here: the peer never reads, so such a
    // wait would hang the test.
    EXPECT_EQ(SocketSystem::send(pair.client, chunk.data(), (int)chunk.size(), -7), 0);
    EXPECT_FALSE(SocketSystem::waitWritable(pair.client, 10));
}

// The GUI thread and other outside threads never run the per-thread set-up that ignores SIGPIPE.
TEST(SocketSystem, sendToAClosedPeerFailsWithoutSigpipe)
{
    // The default action of SIGPIPE ends the process, so a send that raised it would kill the
    // whole test program instead of failing one check.
    struct sigaction byDefault, previous;
    std::memset(&byDefault, 0, sizeof(byDefault));
    byDefault.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &byDefault, &previous);

    Loopback loopback;
    ConnectedPair pair(loopback);
    SocketSystem::close(pair.server);
    pair.server = 0;
    int error = -1;
    // The first send after the close can still succeed, since the kernel accepts the byte before
    // the peer's reset is back. Further tries follow until one fails, 100 at most.
    for (int i = 0; i < 100 && error == -1; ++i) {
        error = errorOf<SocketException>([&] { SocketSystem::send(pair.client, "x", 1, 100); });
        if (error == -1)
            SocketSystem::waitReadable(pair.client, 10); // let the reset come back
    }
    EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << error;
    // The disposition belongs to the process, so later tests would otherwise run with the default
    // one.
    sigaction(SIGPIPE, &previous, nullptr);
}

namespace {
// Empty, yet it must be a real handler: an ignored signal interrupts no call, and the default
// action of SIGUSR1 ends the process.
void onSignal(int) {}

// Sends SIGUSR1 to one thread every half millisecond, without SA_RESTART, for its lifetime.
class SignalStorm {
public:
    explicit SignalStorm(pthread_t target) : m_stop(false)
    {
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_handler = onSignal;
        // Installed before the thread starts, so that the first signal already meets the handler.
        // The zeroed flags make an interrupted call fail with EINTR instead of being resumed by
        // the kernel.
        sigaction(SIGUSR1, &action, &m_previous);
        m_thread = std::thread([this, target] {
            while (!m_stop) {
                pthread_kill(target, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }
    ~SignalStorm()
    {
        // The order matters: the sender has to be joined before the old action returns, or a late
        // SIGUSR1 could meet the default action and end the process.
        m_stop = true;
        m_thread.join();
        sigaction(SIGUSR1, &m_previous, nullptr);
    }

private:
    std::atomic<bool> m_stop;
    std::thread m_thread;
    struct sigaction m_previous;
};
} // namespace

TEST(SocketSystem, signalsNeitherFailNorShortenACall)
{
    Loopback loopback;
    ConnectedPair pair(loopback);
    // Declared after the pair, so it is destroyed first and the signals stop before the sockets go
    // away. Only this thread is hit; the actions run by Later are not.
    SignalStorm storm(pthread_self());

    auto start = Clock::now();
    // A wait of 30 ms is interrupted up to about 60 times at one signal per 500 microseconds. Each
    // resumption must use the time left: starting again with the full 30 ms would never end, and
    // giving up would return too early.
    EXPECT_FALSE(SocketSystem::waitReadable(pair.client, 30));
    EXPECT_GE(millisSince(start), 30);

    {
        // The bytes come only after 20 ms, so the receive is already waiting, and being
        // interrupted, when they arrive.
        Later write(20, [&] { SocketSystem::send(pair.server, "late", 4); });
        char buffer[8];
        EXPECT_EQ(SocketSystem::receive(pair.client, buffer, sizeof(buffer), 2000), 4);
    }
    {
        int client = SocketSystem::createSocket(true);
        int accepted = 0;
        {
            // The inner scope makes Later join before the client is closed below, so connect never
            // works on a closed descriptor. The call under signals here is accept.
            Later dial(20, [&] { SocketSystem::connect(client, loopback.address(), 1000); });
            SocketAddress peer;
            accepted = SocketSystem::accept(loopback.listener(), peer, 2000);
        }
        EXPECT_NE(accepted, 0);
        SocketSystem::close(accepted);
        SocketSystem::close(client);
    }
    {
        int client = SocketSystem::createSocket(true);
        // This time connect itself runs on the signalled thread. It succeeds without an accept,
        // because the kernel completes the handshake for the listener's queue.
        EXPECT_NO_THROW(SocketSystem::connect(client, loopback.address(), 1000));
        SocketSystem::close(client);
    }
    {
        SocketGroup group;
        group.add(pair.client);
        group.setTimeout(30);
        start = Clock::now();
        EXPECT_EQ(group.select(), 0);
        EXPECT_GE(millisSince(start), 30);
    }
}

// With stdin closed the system numbers the next socket 0, which every holder reads as "none".
TEST(SocketSystem, descriptorZeroIsNeverHandedOut)
{
    // Keeps stdin reachable under another number, so that it can be put back at the end.
    int savedStdin = dup(0);
    ASSERT_GE(savedStdin, 0);
    // Opened while 0 is still taken, so the listener cannot get that number itself.
    Loopback loopback;

    // The system gives out the lowest free number, so the next descriptor it opens would be 0.
    close(0);
    int created = SocketSystem::createSocket(true);
    EXPECT_NE(created, 0);
    // F_GETFD fails on a number that is not open. Moving the socket to a higher number is
    // therefore not enough: 0 has to be released as well.
    EXPECT_EQ(fcntl(0, F_GETFD), -1) << "descriptor 0 left taken";
    SocketSystem::connect(created, loopback.address(), 1000);

    // Makes sure that 0 is free for accept too, even if the check above failed.
    close(0);
    SocketAddress peer;
    int accepted = SocketSystem::accept(loopback.listener(), peer, 1000);
    EXPECT_NE(accepted, 0);
    // One byte across shows that both descriptors still lead to the two ends of the same
    // connection.
    EXPECT_EQ(SocketSystem::send(created, "z", 1), 1);
    char c = 0;
    EXPECT_EQ(SocketSystem::receive(accepted, &c, 1, 1000), 1);
    EXPECT_EQ(c, 'z');
    // Linux does not pass O_NONBLOCK on from a listener to the sockets it accepts, so the accepted
    // one must get the flag separately.
    EXPECT_EQ(fcntl(accepted, F_GETFL) & O_NONBLOCK, O_NONBLOCK);

    SocketSystem::close(accepted);
    SocketSystem::close(created);
    dup2(savedStdin, 0);
    close(savedStdin);
}

// Programs the system starts must not hold its connections or listeners.
TEST(SocketSystem, socketsAreClosedOnExec)
{
    Loopback loopback;
    ConnectedPair pair(loopback);
    ASSERT_GT(pair.server, 0);
    int datagram = SocketSystem::createSocket(false);
    // Covers the listening, connecting, accepted and datagram sockets, since close-on-exec is a
    // flag of each single descriptor and is not inherited through accept.
    struct Case {
        const char* name;
        int descriptor;
    } cases[] = {{"listener", loopback.listener()}, {"connected", pair.client}, {"accepted", pair.server},
                 {"datagram", datagram}};
    for (const Case& c : cases) {
        // The child is asked about the target, not the number. An empty target would name nothing
        // and let the next check pass without meaning.
        std::string target = descriptorTarget(c.descriptor);
        ASSERT_FALSE(target.empty()) << c.name;
        EXPECT_FALSE(childInherits(target)) << c.name;
    }
    SocketSystem::close(datagram);
}

// Descriptors of 1024 and more exist in any process with many files open.
TEST(SocketSystem, descriptorsBeyondTheSelectLimitWaitOrAreRefusedCleanly)
{
    Loopback loopback;
    ConnectedPair pair(loopback);
    const int high = 1500;
    rlimit files;
    getrlimit(RLIMIT_NOFILE, &files);
    // The highest usable descriptor is one below the limit, so 1500 needs a limit of 1501. The
    // soft limit can be raised that far only if the hard limit permits it.
    if (files.rlim_cur <= (rlim_t)high && files.rlim_max > (rlim_t)high) {
        files.rlim_cur = high + 1;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // The duplicate is a second number for the client's socket, so pair.server is the peer of high
    // as well.
    if (dup2(pair.client, high) != high)
        GTEST_SKIP() << "the open-file limit stays at or below " << high;

    EXPECT_FALSE(SocketSystem::waitReadable(high, 0));
    EXPECT_TRUE(SocketSystem::waitWritable(high, 100));
    SocketSystem::send(pair.server, "up", 2);
    EXPECT_TRUE(SocketSystem::waitReadable(high, 1000));
    char buffer[4];
    EXPECT_EQ(SocketSystem::receive(high, buffer, sizeof(buffer), 1000), 2);

    SocketGroup group;
    // FD_SET is undefined for numbers of FD_SETSIZE and above, so the group has to refuse this
    // one, stay empty and answer isReadable without looking at a bit.
    EXPECT_FALSE(group.add(high));
    EXPECT_TRUE(group.isEmpty());
    EXPECT_FALSE(group.isReadable(high));
    close(high);
    // A number that is not open must raise an error rather than read as "nothing there". poll
    // itself passes over negative descriptors silently, so -5 is a case apart from a closed
    // number.
    EXPECT_THROW(SocketSystem::waitReadable(high, 0), SocketException);
    EXPECT_THROW(SocketSystem::waitReadable(-5, 0), SocketException);
}

TEST(SocketSystem, bufferSizesEndAtTheSizeAskedInAnyThread)
{
    // This thread never ran the per-thread set-up; the ratio is measured on demand.
    SocketSystem::s_optBufferRatio = -1;
    int d = SocketSystem::createSocket(true);
    SocketSystem::setReceiveBufferSize(d, 64000);
    SocketSystem::setSendBufferSize(d, 64000);
    // The two setters must have replaced the -1 with a measured ratio.
    EXPECT_GE(SocketSystem::s_optBufferRatio.load(), 1);
    // With a ratio of 2 a plain request for 64000 would read back as 128000; getting 64000 shows
    // that the doubling was allowed for. Other ratios promise no exact size, so nothing is
    // compared then.
    if (SocketSystem::s_optBufferRatio.load() == 2) { // Linux doubles what it is asked for
        EXPECT_EQ(SocketSystem::getReceiveBufferSize(d), 64000);
        EXPECT_EQ(SocketSystem::getSendBufferSize(d), 64000);
    }
    SocketSystem::close(d);
}

TEST(SocketSystem, optionsReadBackAsSet)
{
    int d = SocketSystem::createSocket(true);
    SocketSystem::setTcpNoDelay(d, true);
    EXPECT_TRUE(SocketSystem::getTcpNoDelay(d));
    SocketSystem::setKeepAlive(d, true);
    EXPECT_TRUE(SocketSystem::getKeepAlive(d));
    // Linger is off on a new socket. That reads as -1, because 0 would be a valid linger time.
    EXPECT_EQ(SocketSystem::getLinger(d), -1);
    SocketSystem::setLinger(d, true, 3);
    EXPECT_EQ(SocketSystem::getLinger(d), 3);
    SocketSystem::setBlocking(d, true);
    EXPECT_EQ(fcntl(d, F_GETFL) & O_NONBLOCK, 0);
    SocketSystem::close(d);
    EXPECT_THROW(SocketSystem::getTcpNoDelay(d), SocketException);
    SocketSystem::close(0); // ignored
    SocketSystem::close(-1);
}

TEST(SocketSystem, bindToATakenPortThrowsBindException)
{
    Loopback loopback;
    int other = SocketSystem::createSocket(true);
    // The listener holds this address and port, so a second TCP socket cannot bind to them.
    EXPECT_EQ(errorOf<BindException>([&] { SocketSystem::bind(other, loopback.address()); }), EADDRINUSE);
    SocketSystem::close(other);
}

// address is the expected text of an accepted quad and null in the refused rows.
struct QuadCase {
    const char* text;
    bool accepted;
    const char* address;
};

TEST(SocketSystem, parseDottedQuadTakesOnlyFourPartsOfAtMost255)
{
    const QuadCase cases[] = {
        {"10.1.2.3", true, "10.1.2.3"},       {"1..2.3", true, "1.0.2.3"},
        {"0.0.0.0", true, "0.0.0.0"},         {"255.255.255.255", true, "255.255.255.255"},
        {"1.2.3", false, nullptr},            {"1.2.3.4.5", false, nullptr},
        {"1234.1.1.1", false, nullptr},       {"256.1.1.1", false, nullptr},
        {"1.2.3.999", false, nullptr},        {"1.2.3.-4", false, nullptr},
        {"a.b.c.d", false, nullptr},          {"1.2.3.4 ", false, nullptr},
        {"", false, nullptr},                 {nullptr, false, nullptr},
    };
    for (const QuadCase& c : cases) {
        uint32_t address = 0;
        bool accepted = SocketSystem::parseDottedQuad(c.text, address);
        EXPECT_EQ(accepted, c.accepted) << (c.text ? c.text : "(null)");
        // Refused rows have no address to compare with, so the text is checked only where both
        // sides say accepted.
        if (accepted && c.accepted) {
            EXPECT_EQ(SocketSystem::addressToString(address), c.address);
        }
    }
}

TEST(SocketSystem, resolveRefusesNumbersThatAreNoAddress)
{
    EXPECT_EQ(SocketSystem::addressToString(SocketSystem::resolve("localhost")), "127.0.0.1");
    // resolve gives network byte order: 0xC0A80007 is C0 = 192, A8 = 168, 00 = 0 and 07 = 7.
    EXPECT_EQ(SocketSystem::resolve("192.168.0.7"), SocketSystem::hostToNetwork(0xC0A80007));
    for (const char* bad : {"256.1.1.1", "1.2.3", "300", "", (const char*)nullptr})
        EXPECT_THROW(SocketSystem::resolve(bad), UnknownHostException) << (bad ? bad : "(null)");
}

struct ParseCase {
    const char* text;
    bool accepted;
    int port;
};

TEST(SocketAddress, parseTakesAPortOnlyFrom1To65535)
{
    // The default port 443 is used only when no port is given at all; "localhost:" has a separator
    // with nothing after it and is refused. A space separates as well as a colon.
    const ParseCase cases[] = {
        {"localhost:8080", true, 8080}, {"localhost", true, 443},      {"localhost 81", true, 81},
        {"127.0.0.1:1", true, 1},       {"127.0.0.1:65535", true, 65535},
        {"localhost:", false, 0},       {"localhost:0", false, 0},     {"localhost:65536", false, 0},
        {"localhost:70000", false, 0},  {"localhost:-1", false, 0},    {"localhost:80x", false, 0},
        {"256.1.1.1:80", false, 0},     {"", false, 0},                {nullptr, false, 0},
    };
    for (const ParseCase& c : cases) {
        SocketAddress address;
        bool accepted = address.parse(c.text, 443);
        EXPECT_EQ(accepted, c.accepted) << (c.text ? c.text : "(null)");
        if (accepted && c.accepted) {
            EXPECT_EQ(address.getHostAddress(), "127.0.0.1") << c.text;
            EXPECT_EQ(ntohs(address.raw().sin_port), c.port) << c.text;
        }
    }
}

TEST(SocketAddress, portsAboveTheRangeAreRefusedNotWrapped)
{
    // Cut to 16 bits, 65536 + 80 would silently become port 80, so it must throw.
    EXPECT_EQ(errorOf<SocketException>([] { SocketAddress a(0x7F000001u, 65536 + 80); }), EINVAL);
    EXPECT_THROW(SocketAddress("127.0.0.1", 70000), SocketException);
    // A negative port is not an error, unlike one that is too large: it becomes 0.
    SocketAddress any(0x7F000001u, -1);
    EXPECT_EQ(any.raw().sin_port, 0);
    EXPECT_EQ(any.getAddress(), 0x7F000001u);
    SocketAddress null(nullptr, 0);
    EXPECT_EQ(null.getAddress(), 0u);
    EXPECT_EQ(SocketAddress("127.0.0.1", 1).getHostName(), "localhost");
}

TEST(Socket, acceptWaitsForItsTimeOutOnly)
{
    Loopback loopback;
    Socket listener;
    // The descriptor is only borrowed from Loopback, which still owns it.
    listener.setDescriptor(loopback.listener());
    listener.setTimeout(20);
    Socket connection;
    SocketAddress peer;
    // Running out of time is a false result, not an exception, and leaves the connection without a
    // descriptor.
    EXPECT_FALSE(listener.accept(connection, peer));
    EXPECT_EQ(connection.getDescriptor(), 0);

    Socket client;
    client.create();
    // The handshake completes in the listener's queue, so one thread can connect first and accept
    // afterwards.
    SocketSystem::connect(client.getDescriptor(), loopback.address(), 1000);
    listener.setTimeout(1000);
    EXPECT_TRUE(listener.accept(connection, peer));
    EXPECT_EQ(ntohs(peer.raw().sin_port), SocketSystem::getLocalPort(client.getDescriptor()));
    connection.close();
    client.close();
    EXPECT_EQ(client.getDescriptor(), 0);
    // Gives up the borrowed descriptor, so that it is left to Loopback alone.
    listener.setDescriptor(0);
}
