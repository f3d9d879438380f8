// A presenter in a process of its own, for the tests that keep the viewer in another process: on
// its display ($DISPLAY) it creates a session at the service fixture's web port, shares that
// display, and shows the viewers' click pointers there. Once it shares it writes
//     ready key=KEY id=PARTICIPANT
// on standard output, then takes one command a line on standard input and answers each with one
// line beginning "ok" or "error":
//     grant ID | revoke | pause TEXT | resume | zoom PERCENT | quit
// The end of its input counts as quit.
//
// Usage: presenter_peer WEB_PORT
#include "tests/screenshare/PresenterSession.h"

#include <QApplication>
#include <QPixmap>
#include <QSocketNotifier>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {

using namespace presenter_rig;

void say(const std::string& line)
{
    std::cout << line << std::endl;
}

// A whole decimal number within [low, high]; false for anything else ("12x", "", "+").
bool parseNumber(const std::string& text, int low, int high, int& out)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::atoi(text.c_str());
    return out >= low && out <= high;
}

class Peer {
public:
    explicit Peer(int webPort) : m_side(webPort) {}

    bool start()
    {
        m_side.presenter.controlChannel.clicks.setPointerPixmap(QPixmap(":/images/viewer_arrow.png"));
        m_side.handGuiEventsToGuiThread();
        if (!m_side.attach()) {
            std::cerr << "no session to share:\n" << m_side.log.text() << std::endl;
            return false;
        }
        say("ready key=" + m_side.key + " id=" + std::to_string(m_side.session.partyId));
        return true;
    }

    // One line of input; false after quit.
    bool command(const std::string& line)
    {
        const size_t space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        ProviderCommunicator& presenter = m_side.presenter;
        int number = 0;
        if (verb == "grant") {
            if (!parseNumber(rest, 1, 999999999, number))
                return fail("grant needs a participant id, not \"" + rest + "\"");
            presenter.grantRemoteControl(number);
            if (presenter.controlChannel.remoteControlHolder() != number)
                return fail("control was not granted to " + rest);
        } else if (verb == "revoke" && rest.empty()) {
            presenter.stopRemoteControl();
        } else if (verb == "pause") {
            presenter.setPauseText(QString::fromUtf8(rest.c_str()));
            presenter.setPaused(true);
        } else if (verb == "resume" && rest.empty()) {
            presenter.setPaused(false);
        } else if (verb == "zoom") {
            if (!parseNumber(rest, ProviderCommunicator::MIN_ZOOM, ProviderCommunicator::MAX_ZOOM, number)
                || !presenter.setZoomPercent(number))
                return fail("zoom takes a percentage from " + std::to_string(ProviderCommunicator::MIN_ZOOM) + " to "
                            + std::to_string(ProviderCommunicator::MAX_ZOOM) + ", not \"" + rest + "\"");
        } else if (verb == "quit" && rest.empty()) {
            say("ok quit");
            return false;
        } else {
            return fail("unknown command \"" + line + "\"");
        }
        say("ok " + line);
        return true;
    }

private:
    bool fail(const std::string& why)
    {
        say("error " + why);
        return true;
    }

    PresenterSession m_side;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int webPort = 0;
    if (argc != 2 || !parseNumber(argv[1], 1, 65535, webPort)) {
        std::cerr << "usage: presenter_peer WEB_PORT" << std::endl;
        return 2;
    }
    Peer peer(webPort);
    if (!peer.start())
        return 1;

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        pending.append(buffer, (size_t)n);
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!peer.command(line)) {
                input.setEnabled(false);
                app.quit();
                return;
            }
        }
    });
    app.exec();
    return 0;
}
