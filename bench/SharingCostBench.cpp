// What sharing a screen costs the machines of a meeting: a presenter client on one 1920x1080 Xvfb
// desktop (openbox, an xterm) and viewer clients each on a 1920x1080 Xvfb of its own, through the
// service fixture, against x11vnc (its defaults, -shared) and as many TigerVNC viewers (its
// defaults, -Shared) on the same displays in the same run. Scenarios: 0 nothing changes, 1 a 24x2
// xterm printing the time 10 times a second, 2 the whole screen flipping between two pictures
// each second (feh); each with one viewer, and the clock with meetings of 2, 4 and 8 viewers.
//
// Each side takes its turn on the displays (ours, then the peers, the order swapped every run):
// the programs start, the window is timed from the moment every viewer's display shows the
// presenter's screen, and the pictures are checked again when it ends, so a viewer that stalled
// fails the run instead of costing nothing. Figures per minute of wall time: CPU (user + system of
// each process, all threads) of the presenter, of each viewer (mean and largest), of the local
// service (carrying our meeting, and at rest while the peers run) and of the whole meeting; the
// viewers' received TCP payload (mean); resident
// memory when the window ends. Medians of the runs, with the smallest and largest value beside
// each.
//
// The presenter's programs, the viewers' programs and the rest (X servers, service, desktop
// programs) run on three separate processors (ORVANE_BENCH_CPUS="P,V,R", default the second,
// third and fourth of this process's set). ORVANE_BENCH_PROGRAM runs another build of the client.
// The test command's short run (ORVANE_BENCH_SMOKE) holds one run of 4 s per side, and of the
// meetings only the one of two viewers. With ORVANE_BENCH_PROFILE=DIR, perf records our presenter
// and first viewer through each of their windows into DIR/SCENARIO[VIEWERS]-presenter.data and
// DIR/SCENARIO[VIEWERS]-viewer.data; ORVANE_BENCH_RUNS sets the number of runs (3),
// ORVANE_BENCH_SECONDS the length of a window (45); ORVANE_BENCH_THREADS prints what each thread
// of the presenter, the first viewer and the service spent and how often it woke.
#include "tests/harness/ClientRunner.h"
#include "tests/harness/TestDisplay.h"
#include "tests/harness/TestEnvironment.h"
#include "tests/harness/XSession.h"

#include "tests/base/TemporaryDirectory.h"
#include "tests/session/ServiceFixture.h"

#include "base/MD5.h"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const int WIDTH = 1920, HEIGHT = 1080;
const bool SMOKE = std::getenv("ORVANE_BENCH_SMOKE") != nullptr;
const int STEADY_SECONDS = std::getenv("ORVANE_BENCH_SECONDS") ? std::atoi(std::getenv("ORVANE_BENCH_SECONDS"))
                           : SMOKE                            ? 4
                                                              : 45;
const int RUNS = SMOKE ? 1 : std::getenv("ORVANE_BENCH_RUNS") ? std::atoi(std::getenv("ORVANE_BENCH_RUNS")) : 3;
// Mean difference of a channel between the two thumbnails that still counts as the same picture.
const double SAME_PICTURE = 10.0;
const char* const SCENARIO_NAMES[] = {"still", "clock", "flips"};

std::string program()
{
    const char* other = std::getenv("ORVANE_BENCH_PROGRAM");
    return other && *other ? other : ORVANE_PROGRAM;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

template <class Condition> bool pollUntil(Condition condition, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        sleepMs(100);
    }
    return true;
}

// ---- processes -------------------------------------------------------------------------------

double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields 3 .. 15 after the name: utime is the 14th field of the line, stime the 15th.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

// Per thread: CPU ticks and voluntary context switches, with the thread's name.
struct ThreadUse {
    std::string name;
    double ticks = 0, wakes = 0;
};

std::map<int, ThreadUse> threadUse(pid_t pid)
{
    std::map<int, ThreadUse> out;
    std::string listing;
    ChildProcess::run({"ls", "/proc/" + std::to_string(pid) + "/task"}, {}, &listing);
    std::istringstream tids(listing);
    for (int tid; tids >> tid;) {
        const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
        std::ifstream stat(task + "/stat"), status(task + "/status");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')'), open = text.find('(');
        if (close == std::string::npos || open == std::string::npos)
            continue;
        ThreadUse& use = out[tid];
        use.name = text.substr(open + 1, close - open - 1);
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i == 14 || i == 15)
                use.ticks += std::stod(field);
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                use.wakes = std::stod(line.substr(24));
    }
    return out;
}

void printThreadUse(const char* side, const std::map<int, ThreadUse>& before, const std::map<int, ThreadUse>& after,
                    double seconds)
{
    for (const auto& entry : after) {
        auto old = before.find(entry.first);
        const ThreadUse base = old == before.end() ? ThreadUse() : old->second;
        const double cpu = (entry.second.ticks - base.ticks) / (double)sysconf(_SC_CLK_TCK) * 60 / seconds;
        const double wakes = (entry.second.wakes - base.wakes) / seconds;
        if (cpu >= 0.01 || wakes >= 2)
            fprintf(stderr, "threads %s %d %-16s %6.2f s/min %6.0f wakes/s\n", side, entry.first,
                    entry.second.name.c_str(), cpu, wakes);
    }
}

double residentMb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

// Payload bytes that the process's established TCP sockets to the port have received.
double bytesReceived(pid_t pid, int port)
{
    std::string out;
    ChildProcess::run({"ss", "-tinpH", "state", "established"}, {}, &out);
    std::istringstream lines(out);
    double total = 0;
    bool ours = false;
    const std::string owner = "pid=" + std::to_string(pid) + ",";
    const std::string peer = ":" + std::to_string(port) + " ";
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != ' ' && line[0] != '\t') {
            // Local and peer address, then users:((...)).
            std::istringstream words(line);
            std::string recvq, sendq, local, remote;
            words >> recvq >> sendq >> local >> remote;
            ours = line.find(owner) != std::string::npos && (remote + " ").find(peer) != std::string::npos;
            continue;
        }
        const size_t at = line.find("bytes_received:");
        if (ours && at != std::string::npos)
            total += std::stod(line.substr(at + 15));
        ours = false;
    }
    return total;
}

int freePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr*)&a, sizeof a);
    socklen_t length = sizeof a;
    getsockname(s, (sockaddr*)&a, &length);
    close(s);
    return ntohs(a.sin_port);
}

bool listening(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(s, (sockaddr*)&a, sizeof a) == 0;
    close(s);
    return ok;
}

// Children inherit the processor set of the thread that starts them.
class Pinned {
public:
    explicit Pinned(int cpu)
    {
        sched_getaffinity(0, sizeof m_saved, &m_saved);
        if (cpu < 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ~Pinned() { sched_setaffinity(0, sizeof m_saved, &m_saved); }

private:
    cpu_set_t m_saved;
};

struct Cpus {
    int presenter = -1, viewer = -1, rest = -1;
};

Cpus chooseCpus()
{
    Cpus c;
    if (const char* given = std::getenv("ORVANE_BENCH_CPUS")) {
        if (sscanf(given, "%d,%d,%d", &c.presenter, &c.viewer, &c.rest) == 3)
            return c;
    }
    cpu_set_t set;
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> mine;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set))
            mine.push_back(i);
    if (mine.size() >= 4) {
        c.presenter = mine[1];
        c.viewer = mine[2];
        c.rest = mine[3];
    }
    return c;
}

// ---- pictures --------------------------------------------------------------------------------

// A 48 x 27 thumbnail of area averages.
std::vector<double> thumbnail(const QImage& image)
{
    const int tw = 48, th = 27;
    std::vector<double> out((size_t)tw * th * 3, 0.0);
    std::vector<int> count((size_t)tw * th, 0);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const int ty = y * th / image.height();
        for (int x = 0; x < image.width(); ++x) {
            const size_t cell = (size_t)ty * tw + (size_t)(x * tw / image.width());
            out[cell * 3] += qRed(row[x]);
            out[cell * 3 + 1] += qGreen(row[x]);
            out[cell * 3 + 2] += qBlue(row[x]);
            ++count[cell];
        }
    }
    for (size_t cell = 0; cell < count.size(); ++cell)
        for (int k = 0; k < 3; ++k)
            out[cell * 3 + k] /= std::max(1, count[cell]);
    return out;
}

double difference(const QImage& a, const QImage& b)
{
    if (a.isNull() || b.isNull())
        return 1e9;
    const std::vector<double> ta = thumbnail(a.convertToFormat(QImage::Format_RGB32));
    const std::vector<double> tb = thumbnail(b.convertToFormat(QImage::Format_RGB32));
    double sum = 0;
    for (size_t i = 0; i < ta.size(); ++i)
        sum += std::fabs(ta[i] - tb[i]);
    return sum / (double)ta.size();
}

// A desktop-like picture: soft gradients, flat panels and lines of text-like marks.
QImage desktopPicture(int seed)
{
    QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, WIDTH, HEIGHT);
    g.setColorAt(0, QColor::fromHsv((seed * 97) % 360, 160, 200));
    g.setColorAt(1, QColor::fromHsv((seed * 97 + 140) % 360, 200, 90));
    p.fillRect(image.rect(), g);
    uint32_t x = 7u + (uint32_t)seed * 7919u;
    auto next = [&x] { return x = x * 1103515245u + 12345u, (x >> 8) & 0xFFFF; };
    for (int i = 0; i < 9; ++i) {
        const QRect panel(next() % (WIDTH - 500), next() % (HEIGHT - 300), 300 + next() % 200, 200 + next() % 100);
        p.fillRect(panel, QColor::fromHsv(next() % 360, 40 + next() % 60, 230));
        p.setPen(QColor::fromHsv(next() % 360, 200, 60));
        for (int line = panel.top() + 12; line < panel.bottom() - 8; line += 14)
            for (int word = panel.left() + 8; word < panel.right() - 40; word += 20 + next() % 30)
                p.drawLine(word, line, word + 10 + next() % 20, line);
    }
    p.end();
    return image;
}

// ---- the rig ----------------------------------------------------------------------------------

std::string upperMd5(const char* text)
{
    return QString::fromLatin1(MD5::digestText(text, true).c_str()).toUpper().toStdString();
}

// One window of one side: per minute, CPU (s) of the presenter, of each viewer (mean and the
// largest), of the local service (carrying our meeting, or at rest beside the peers') and of the
// presenter's X server; resident memory
// (MB) when the window ends, the viewers' largest; the viewers' received payload (mean).
struct Sample {
    double presenterCpu = 0, viewerCpu = 0, viewerMaxCpu = 0, serviceCpu = 0, serverCpu = 0;
    double presenterMb = 0, viewerMb = 0;
    double bytesPerMinute = 0;
    int viewers = 1;
    // The whole meeting: presenter, service (when it carries the meeting) and every viewer.
    bool throughService = true;
    double meeting() const { return presenterCpu + (throughService ? serviceCpu : 0) + viewerCpu * viewers; }
};

class Rig {
public:
    // Whether the displays, the desktop and the service came up; error() says why not, or why
    // the last measurement failed.
    bool up() const { return m_setUp; }
    const std::string& error() const { return m_error; }

    Rig() : m_cpus(chooseCpus())
    {
        Pinned pin(m_cpus.rest);
        TestDisplay::Options presenter = TestDisplay::Options::ofSize(WIDTH, HEIGHT);
        presenter.windowManager = true;
        if (!m_presenterDisplay.start(presenter)) {
            m_error = "the presenter's display did not start: " + m_presenterDisplay.error();
            return;
        }
        if (!m_presenterX.open(m_presenterDisplay.name())) {
            m_error = "no connection to the presenter's display";
            return;
        }
        if (!addViewerDisplays(1))
            return;
        m_pictures[0] = m_folder.path() + "/background.png";
        m_pictures[1] = m_folder.path() + "/a.png";
        m_pictures[2] = m_folder.path() + "/b.png";
        for (int i = 0; i < 3; ++i)
            desktopPicture(i).save(QString::fromStdString(m_pictures[i]));
        if (ChildProcess::run({"feh", "--no-fehbg", "--bg-fill", m_pictures[0]}, env(m_presenterDisplay)) != 0) {
            m_error = "feh did not set the background";
            return;
        }
        // The xterm of every scenario: text that stays.
        if (!startProgram(m_xterm, {"xterm", "-T", "desktop", "-geometry", "80x24+200+150", "-e", "sh", "-c",
                                    "ls -l /usr/bin | head -40; exec sleep 100000"},
                          "desktop"))
            return;
        m_presenterX.moveTo(WIDTH - 5, HEIGHT - 5);
        resetService();
        m_setUp = true;
    }

    bool setScenario(int scenario, int viewers)
    {
        m_error.clear();
        if (!addViewerDisplays(viewers))
            return false;
        m_viewers = viewers;
        if (scenario == m_scenario)
            return true;
        m_scenario = scenario;
        m_clock.stop(2000);
        m_flips.stop(2000);
        if (scenario == 1)
            return startProgram(m_clock, {"xterm", "-T", "clock", "-geometry", "24x2+1200+100", "-e", "sh", "-c",
                                          "while :; do date +%T.%N; sleep 0.1; done"},
                                "clock");
        if (scenario == 2)
            return startProgram(m_flips, {"feh", "-F", "-Z", "-D", "1", m_pictures[1], m_pictures[2]}, "feh");
        sleepMs(500);
        return true;
    }

    // One window of our clients: the presenter and a viewer on each viewer display; false with
    // error() set when a side did not come up or a viewer's picture was not the presenter's.
    bool measureOurs(Sample& out)
    {
        const std::string web = "http://127.0.0.1:" + std::to_string(m_service.port("web"));
        ClientRunner presenter;
        std::vector<std::unique_ptr<ClientRunner>> viewers;
        ClientRunner::Launch launch;
        launch.binary = program();
        launch.environment = m_presenterDisplay.environment("C.UTF-8");
        launch.configIni = config(web, {"AUTO_CREATE_SESSION\\TIME=1", "[ACCOUNT_INFORMATION]", "display_name=Alice"});
        launch.name = "presenter";
        bool ok = true;
        {
            Pinned pin(m_cpus.presenter);
            if (!presenter.start(launch))
                ok = fail("the presenter did not start: " + presenter.error());
        }
        if (ok && !m_service.waitForLog("CREATE_SESSION session_key=123456789", 60000))
            ok = fail("the presenter created no session: " + presenter.connectionLog() + presenter.standardError());
        std::vector<unsigned long> windows;
        for (int i = 0; ok && i < m_viewers; ++i) {
            launch.environment = m_viewerDisplays[i]->environment("C.UTF-8");
            launch.configIni = config(web, {"AUTO_JOIN_SESSION\\TIME=1", "AUTO_JOIN_SESSION\\KEY=123456789",
                                            "AUTO_JOIN_SESSION\\SCREEN_NAME=Bob" + std::to_string(i + 1)});
            launch.name = "viewer" + std::to_string(i + 1);
            viewers.emplace_back(new ClientRunner);
            ClientRunner& viewer = *viewers.back();
            {
                Pinned pin(m_cpus.viewer);
                if (!viewer.start(launch)) {
                    ok = fail("viewer " + std::to_string(i + 1) + " did not start: " + viewer.error());
                    break;
                }
            }
            const unsigned long window = m_viewerX[i]->findWindowWhere(
                [](const std::string& title) { return title.find("123-456-789") != std::string::npos; }, 60000);
            if (!window)
                ok = fail("no window of viewer " + std::to_string(i + 1) + ": " + viewer.connectionLog() +
                          viewer.standardError());
            windows.push_back(window);
        }
        if (ok) {
            std::vector<pid_t> pids;
            for (auto& viewer : viewers)
                pids.push_back(viewer->pid());
            ok = measure(windows, true, presenter.pid(), pids, m_service.pid(), m_service.port("session"), out);
        }
        for (auto& viewer : viewers)
            viewer->stop(15000);
        presenter.stop(15000);
        resetService();
        return ok;
    }

    // x11vnc sharing the presenter's display with a TigerVNC viewer on each viewer display.
    bool measurePeers(Sample& out)
    {
        const int port = freePort();
        ChildProcess server;
        std::vector<std::unique_ptr<ChildProcess>> viewers;
        ChildProcess::Options options;
        options.environment = env(m_presenterDisplay);
        options.errorFile = m_folder.path() + "/x11vnc.err";
        {
            Pinned pin(m_cpus.presenter);
            if (!server.start({"x11vnc", "-display", m_presenterDisplay.name(), "-forever", "-shared", "-nopw",
                               "-localhost", "-rfbport", std::to_string(port), "-o", m_folder.path() + "/x11vnc.log"},
                              options))
                return fail("x11vnc did not start: " + server.error());
        }
        bool ok = pollUntil([&] { return listening(port); }, 30000) || fail("x11vnc does not listen");
        std::vector<unsigned long> windows;
        for (int i = 0; ok && i < m_viewers; ++i) {
            options.environment = env(*m_viewerDisplays[i]);
            options.errorFile = m_folder.path() + "/tigervnc" + std::to_string(i + 1) + ".err";
            viewers.emplace_back(new ChildProcess);
            {
                Pinned pin(m_cpus.viewer);
                if (!viewers.back()->start({"xtigervncviewer", "-Shared", "127.0.0.1::" + std::to_string(port)}, options)) {
                    ok = fail("TigerVNC's viewer " + std::to_string(i + 1) + " did not start: " + viewers.back()->error());
                    break;
                }
            }
            const unsigned long window = m_viewerX[i]->findWindowWhere(
                [](const std::string& title) { return title.find("TigerVNC") != std::string::npos; }, 60000);
            if (!window)
                ok = fail("no window of TigerVNC's viewer " + std::to_string(i + 1));
            windows.push_back(window);
        }
        out.throughService = false;
        if (ok) {
            std::vector<pid_t> pids;
            for (auto& viewer : viewers)
                pids.push_back(viewer->pid());
            // The service carries nothing meanwhile: what it spends is its own at rest.
            ok = measure(windows, false, server.pid(), pids, m_service.pid(), port, out);
        }
        for (auto& viewer : viewers)
            viewer->stop(5000);
        server.stop(5000);
        return ok;
    }

private:
    static Environment env(const TestDisplay& display) { return display.environment("C.UTF-8"); }

    bool fail(const std::string& why)
    {
        m_error = why;
        return false;
    }

    void resetService()
    {
        m_service.reset();
        m_service.set("account:006100620063", upperMd5("builtin-pw"));
        m_service.set("session_key", "123456789");
        m_service.set("web_manifest", "4.5");
    }

    // Viewer displays up to count, each with a connection of the rig's.
    bool addViewerDisplays(int count)
    {
        Pinned pin(m_cpus.rest);
        while ((int)m_viewerDisplays.size() < count) {
            m_viewerDisplays.emplace_back(new TestDisplay);
            m_viewerX.emplace_back(new XSession);
            if (!m_viewerDisplays.back()->start(TestDisplay::Options::ofSize(WIDTH, HEIGHT)))
                return fail("a viewer's display did not start: " + m_viewerDisplays.back()->error());
            if (!m_viewerX.back()->open(m_viewerDisplays.back()->name()))
                return fail("no connection to a viewer's display");
        }
        return true;
    }

    bool startProgram(ChildProcess& child, const std::vector<std::string>& argv, const std::string& title)
    {
        Pinned pin(m_cpus.rest);
        ChildProcess::Options options;
        options.environment = env(m_presenterDisplay);
        if (!child.start(argv, options))
            return fail(argv[0] + " did not start: " + child.error());
        if (!m_presenterX.findWindowWhere([&](const std::string& t) { return t.find(title) != std::string::npos; },
                                          30000))
            return fail("no " + title + " window");
        sleepMs(1000);
        return true;
    }

    static std::string config(const std::string& web, const std::vector<std::string>& lines)
    {
        std::vector<std::string> all = {"AddressOfUpdates=" + web, "DefaultAccountUser=abc",
                                        "DefaultAccountPassword=builtin-pw", "[APPLICATION_SETTINGS]",
                                        "CREATE_CONN_LOG=true"};
        all.insert(all.end(), lines.begin(), lines.end());
        return ClientRunner::configFor(web + "/ws", all);
    }

    // Viewer i's picture: ours is stretched into the window keeping the aspect from its top left,
    // the peer's shows the screen 1:1 from its top left.
    double pictureDifference(int i, unsigned long window, bool stretched)
    {
        XSession& x = *m_viewerX[i];
        const QRect frame = x.geometry(window) & QRect(0, 0, WIDTH, HEIGHT);
        if (frame.isEmpty())
            return 1e9;
        QRect picture(frame.topLeft(), frame.size());
        QRect source(0, 0, frame.width(), frame.height());
        if (stretched) {
            source = QRect(0, 0, WIDTH, HEIGHT);
            const int h = (int)((double)frame.width() * HEIGHT / WIDTH);
            picture.setSize(h <= frame.height() ? QSize(frame.width(), h)
                                                : QSize((int)((double)frame.height() * WIDTH / HEIGHT), frame.height()));
        }
        const QImage presenter = m_presenterX.grab(source);
        const QImage viewer = x.grab(picture);
        return difference(presenter, viewer);
    }

    // Every viewer shows the presenter's screen within ms.
    bool samePictures(const std::vector<unsigned long>& windows, bool stretched, int ms)
    {
        for (int i = 0; i < (int)windows.size(); ++i) {
            double last = 0;
            if (pollUntil([&] { return (last = pictureDifference(i, windows[i], stretched)) <= SAME_PICTURE; }, ms))
                continue;
            const std::string folder = TestEnvironment::artefactFolder();
            m_presenterX.grab(QRect(0, 0, WIDTH, HEIGHT)).save(QString::fromStdString(folder + "/presenter.png"));
            m_viewerX[i]->grab(QRect(0, 0, WIDTH, HEIGHT)).save(QString::fromStdString(folder + "/viewer.png"));
            return fail("viewer " + std::to_string(i + 1) + "'s picture is not the presenter's screen (mean difference " +
                        std::to_string(last) + "; screenshots in " + folder + ")");
        }
        return true;
    }

    // The clock and the flips stand still (stopped) or move on. A moving screen is compared only
    // while it stands: a loaded viewer a flip behind is slow, not wrong, and gets its bound.
    void freezeScene(bool frozen)
    {
        for (ChildProcess* program : {&m_clock, &m_flips})
            if (program->pid() > 0 && program->running())
                kill(program->pid(), frozen ? SIGSTOP : SIGCONT);
    }

    bool samePicturesStill(const std::vector<unsigned long>& windows, bool stretched, int ms)
    {
        freezeScene(true);
        const bool same = samePictures(windows, stretched, ms);
        freezeScene(false);
        return same;
    }

    bool measure(const std::vector<unsigned long>& windows, bool stretched, pid_t presenter,
                 const std::vector<pid_t>& viewers, pid_t service, int port, Sample& out)
    {
        if (!samePicturesStill(windows, stretched, 60000))
            return false;
        ChildProcess profiles[2];
        const char* profileFolder = std::getenv("ORVANE_BENCH_PROFILE");
        const std::string tag = std::string(SCENARIO_NAMES[m_scenario]) + (m_viewers > 1 ? std::to_string(m_viewers) : "");
        if (profileFolder && stretched) {
            Pinned pin(m_cpus.rest);
            const pid_t pids[2] = {presenter, viewers[0]};
            const char* sides[2] = {"presenter", "viewer"};
            for (int i = 0; i < 2; ++i)
                profiles[i].start({"perf", "record", "-F", "499", "--call-graph", "dwarf,16384", "-p", std::to_string(pids[i]), "-o",
                                   std::string(profileFolder) + "/" + tag + "-" + sides[i] + ".data", "--", "sleep",
                                   std::to_string(STEADY_SECONDS)},
                                  {});
        }
        const pid_t server = m_presenterDisplay.serverPid();
        const auto start = std::chrono::steady_clock::now();
        const bool threads = std::getenv("ORVANE_BENCH_THREADS") != nullptr;
        std::map<int, ThreadUse> presenterThreads, viewerThreads, serviceThreads;
        if (threads) {
            presenterThreads = threadUse(presenter);
            viewerThreads = threadUse(viewers[0]);
            if (service > 0)
                serviceThreads = threadUse(service);
        }
        std::vector<double> v0;
        for (pid_t viewer : viewers)
            v0.push_back(cpuSeconds(viewer));
        const double p0 = cpuSeconds(presenter), x0 = cpuSeconds(server), s0 = service > 0 ? cpuSeconds(service) : 0;
        double b0 = 0;
        for (pid_t viewer : viewers)
            b0 += bytesReceived(viewer, port);
        sleepMs(STEADY_SECONDS * 1000);
        if (threads) {
            fprintf(stderr, "threads %s, %s\n", tag.c_str(), stretched ? "ours" : "peers");
            printThreadUse("presenter", presenterThreads, threadUse(presenter), STEADY_SECONDS);
            printThreadUse("viewer", viewerThreads, threadUse(viewers[0]), STEADY_SECONDS);
            if (service > 0)
                printThreadUse("service", serviceThreads, threadUse(service), STEADY_SECONDS);
        }
        const double p1 = cpuSeconds(presenter), x1 = cpuSeconds(server), s1 = service > 0 ? cpuSeconds(service) : 0;
        double b1 = 0, viewerSum = 0, viewerMax = 0;
        bool ended = p0 < 0 || p1 < 0;
        for (size_t i = 0; i < viewers.size(); ++i) {
            b1 += bytesReceived(viewers[i], port);
            const double v1 = cpuSeconds(viewers[i]);
            ended = ended || v0[i] < 0 || v1 < 0;
            viewerSum += v1 - v0[i];
            viewerMax = std::max(viewerMax, v1 - v0[i]);
            out.viewerMb = std::max(out.viewerMb, residentMb(viewers[i]));
        }
        const double minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60;
        const double n = (double)viewers.size();
        out.viewers = (int)viewers.size();
        out.presenterCpu = (p1 - p0) / minutes;
        out.viewerCpu = viewerSum / n / minutes;
        out.viewerMaxCpu = viewerMax / minutes;
        out.serviceCpu = (s1 - s0) / minutes;
        out.serverCpu = (x1 - x0) / minutes;
        out.bytesPerMinute = (b1 - b0) / n / minutes;
        out.presenterMb = residentMb(presenter);
        for (ChildProcess& profile : profiles)
            if (profile.pid() > 0)
                profile.waitForExit(30000);
        if (ended)
            return fail("a side ended during the window");
        // A viewer that stalled costs nothing: every picture must still be the presenter's.
        return samePicturesStill(windows, stretched, 30000);
    }

    Cpus m_cpus;
    bool m_setUp = false;
    int m_scenario = -1;
    int m_viewers = 1;
    std::string m_error;
    TemporaryDirectory m_folder;
    TestDisplay m_presenterDisplay;
    XSession m_presenterX;
    std::vector<std::unique_ptr<TestDisplay>> m_viewerDisplays;
    std::vector<std::unique_ptr<XSession>> m_viewerX;
    ServiceFixture m_service;
    ChildProcess m_xterm, m_clock, m_flips;
    std::string m_pictures[3];
};

Rig& rig()
{
    // Destroyed at exit, so that its displays, programs and service end with the benchmark.
    static Rig r;
    return r;
}

struct Spread {
    double median, low, high;
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

void report(benchmark::State& state, const std::string& name, const std::vector<double>& values)
{
    const Spread s = spread(values);
    state.counters[name] = s.median;
    state.counters[name + "_lo"] = s.low;
    state.counters[name + "_hi"] = s.high;
}

void BM_SharingCost(benchmark::State& state)
{
    const int scenario = (int)state.range(0);
    const int viewers = (int)state.range(1);
    const std::string name = std::string(SCENARIO_NAMES[scenario]) + ", " + std::to_string(viewers) + " viewer(s)";
    Rig& r = rig();
    for (auto _ : state) {
        if (!r.up() || !r.setScenario(scenario, viewers)) {
            state.SkipWithError((name + ": " + r.error()).c_str());
            return;
        }
        std::vector<Sample> ours, peers;
        for (int run = 0; run < RUNS; ++run) {
            for (int side = 0; side < 2; ++side) {
                Sample s;
                const bool oursNow = (side == 0) == (run % 2 == 0);
                if (!(oursNow ? r.measureOurs(s) : r.measurePeers(s))) {
                    state.SkipWithError((name + (oursNow ? ", ours: " : ", peers: ") + r.error()).c_str());
                    return;
                }
                (oursNow ? ours : peers).push_back(s);
            }
        }
        auto column = [](const std::vector<Sample>& samples, double (*field)(const Sample&), double scale = 1) {
            std::vector<double> out;
            for (const Sample& s : samples)
                out.push_back(field(s) * scale);
            return out;
        };
        const auto presenterCpu = [](const Sample& s) { return s.presenterCpu; };
        const auto viewerCpu = [](const Sample& s) { return s.viewerCpu; };
        const auto viewerMaxCpu = [](const Sample& s) { return s.viewerMaxCpu; };
        const auto meeting = [](const Sample& s) { return s.meeting(); };
        report(state, "presenter_cpu_s_min", column(ours, presenterCpu));
        report(state, "x11vnc_cpu_s_min", column(peers, presenterCpu));
        report(state, "viewer_cpu_s_min", column(ours, viewerCpu));
        report(state, "tigervnc_cpu_s_min", column(peers, viewerCpu));
        report(state, "viewer_max_s_min", column(ours, viewerMaxCpu));
        report(state, "tigervnc_max_s_min", column(peers, viewerMaxCpu));
        report(state, "service_cpu_s_min", column(ours, [](const Sample& s) { return s.serviceCpu; }));
        report(state, "service_idle_s_min", column(peers, [](const Sample& s) { return s.serviceCpu; }));
        report(state, "meeting_ours_s_min", column(ours, meeting));
        report(state, "meeting_peers_s_min", column(peers, meeting));
        report(state, "xserver_ours_s_min", column(ours, [](const Sample& s) { return s.serverCpu; }));
        report(state, "xserver_peer_s_min", column(peers, [](const Sample& s) { return s.serverCpu; }));
        report(state, "bytes_ours_KB_min", column(ours, [](const Sample& s) { return s.bytesPerMinute; }, 0.001));
        report(state, "bytes_peer_KB_min", column(peers, [](const Sample& s) { return s.bytesPerMinute; }, 0.001));
        report(state, "presenter_MB", column(ours, [](const Sample& s) { return s.presenterMb; }));
        report(state, "x11vnc_MB", column(peers, [](const Sample& s) { return s.presenterMb; }));
        report(state, "viewer_MB", column(ours, [](const Sample& s) { return s.viewerMb; }));
        report(state, "tigervnc_MB", column(peers, [](const Sample& s) { return s.viewerMb; }));
        auto ratio = [&](double (*field)(const Sample&)) {
            const double peer = spread(column(peers, field)).median;
            return peer > 0 ? spread(column(ours, field)).median / peer : 0;
        };
        state.counters["presenter_ratio"] = ratio(presenterCpu);
        state.counters["viewer_ratio"] = ratio(viewerCpu);
        state.counters["viewer_max_ratio"] = ratio(viewerMaxCpu);
        state.counters["meeting_ratio"] = ratio(meeting);
    }
}

// The three scenarios with one viewer, then meetings of more viewers on the clock; the short run
// keeps a meeting of two, which runs every path of the larger ones.
void meetings(benchmark::internal::Benchmark* b)
{
    for (int scenario = 0; scenario < 3; ++scenario)
        b->Args({scenario, 1});
    for (int viewers : {2, 4, 8})
        if (!SMOKE || viewers == 2)
            b->Args({1, viewers});
}

} // namespace

BENCHMARK(BM_SharingCost)->ArgNames({"scenario", "viewers"})->Apply(meetings)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
