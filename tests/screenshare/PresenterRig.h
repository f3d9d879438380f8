// A presenter under test: the GUI application on a private Xvfb, the desktop monitor on a fixed
// stand-in layout, a session communicator that created a session through the service fixture,
// and the presenter communicator attached to it with both channel threads running. Scripted
// viewers join the session inside the fixture and are driven from the test's GUI thread, which
// keeps turning the event loop while it waits, since every capture waits on the GUI timer.
#pragma once

#include "screenshare/DesktopMonitor.h"
#include "screenshare/ProviderCommunicator.h"
#include "screenshare/ScreenCapturerBase.h"
#include "screenshare/ScreenLayout.h"

#include "session/SessionCommunicator.h"
#include "tests/harness/GuiTest.h"
#include "tests/harness/XSession.h"
#include "tests/session/RecordingListener.h"
#include "tests/session/SessionTools.h"

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace presenter_rig {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;

inline std::string toHex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string fromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    return out;
}

inline ScreenLayout oneScreen(int width, int height)
{
    ScreenLayout layout;
    layout.primary = 0;
    layout.screens.push_back(QRect(0, 0, width, height));
    return layout;
}

// Records the presenter's own slots; the session slots do nothing.
class PresenterListener : public ProviderCommunicatorNullEventListener {
public:
    void onPausedScreenSent() override { note("onPausedScreenSent"); }
    void onRemoteControlStopped() override { note("onRemoteControlStopped"); }
    void onRemoteControlRequested(int id) override { note("onRemoteControlRequested(" + std::to_string(id) + ")"); }
    void onConnectionLost() override { note("onConnectionLost"); }
    void onSessionLeft() override { note("onSessionLeft"); }
    void onSetPresenter() override { note("onSetPresenter"); }
    void onSessionEnded() override { note("onSessionEnded"); }
    void onBecomePresenterRequest(int id, const QString& name, bool control) override
    {
        note("onBecomePresenterRequest(" + std::to_string(id) + "," + name.toStdString() + "," + std::to_string(control)
             + ")");
    }
    void onParticipantLeft(const QString& name, int id, bool) override
    {
        note("onParticipantLeft(" + name.toStdString() + "," + std::to_string(id) + ")");
    }
    void onExtendedMessage(int sender, int subType, const char*, int length) override
    {
        note("onExtendedMessage(" + std::to_string(sender) + "," + std::to_string(subType) + ","
             + std::to_string(length) + ")");
    }
    bool onRemoteInputEvent(int, int) override { return allowInput; }
    void onGuiEvent(int type, void* object) override
    {
        note("onGuiEvent(" + std::to_string(type) + ")");
        if (guiHandler)
            guiHandler(type, object);
        else
            ProviderCommunicatorNullEventListener::onGuiEvent(type, object);
    }
    std::vector<std::string> notes()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_notes;
    }
    int count(const std::string& text)
    {
        int n = 0;
        for (const std::string& line : notes())
            n += line == text;
        return n;
    }

    std::atomic<bool> allowInput{true};
    std::function<void(int, void*)> guiHandler;

private:
    void note(const std::string& text)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_notes.push_back(text);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_notes;
};

// A viewer inside the fixture, speaking the screen and control messages as raw bytes.
class ScriptedViewer {
public:
    ScriptedViewer(ServiceFixture& fixture, const std::string& key, const std::string& name)
        : m_fixture(fixture)
    {
        party = std::stoi(m_fixture.request("/scripted/join?key=" + key + "&name=" + toHex(name)));
    }
    void request(int type, int rid)
    {
        m_fixture.request("/scripted/request?party=" + std::to_string(party) + "&type=" + toHex(std::string(1, (char)type))
                          + "&rid=" + std::to_string(rid));
    }
    void send(const std::string& channel, const std::string& payload)
    {
        m_fixture.request("/scripted/send?party=" + std::to_string(party) + "&channel=" + channel
                          + "&payload=" + toHex(payload));
    }
    // A remote-input batch in the fixture's event notation; count < 0 keeps the true count.
    void batch(const std::string& events, int count = -1)
    {
        m_fixture.request("/scripted/batch?party=" + std::to_string(party) + "&events=" + events
                          + (count >= 0 ? "&count=" + std::to_string(count) : ""));
    }
    void click(int x, int y, int id, const std::string& name)
    {
        m_fixture.request("/scripted/click?party=" + std::to_string(party) + "&x=" + std::to_string(x) + "&y="
                          + std::to_string(y) + "&id=" + std::to_string(id) + "&name=" + name);
    }
    void leave() { m_fixture.request("/scripted/leave?party=" + std::to_string(party)); }
    // Everything that arrived on the channel so far, oldest first, optionally of one type only.
    std::vector<std::string> takeNow(const std::string& channel, int type = -1)
    {
        std::string query = "/scripted/take?party=" + std::to_string(party) + "&channel=" + channel + "&count=0&ms=0";
        if (type >= 0)
            query += "&type=" + toHex(std::string(1, (char)type));
        std::vector<std::string> out;
        std::string body = m_fixture.request(query);
        size_t at = 0;
        for (size_t end; (end = body.find('\n', at)) != std::string::npos; at = end + 1)
            out.push_back(fromHex(body.substr(at, end - at)));
        return out;
    }
    // Screen packets up to and including the end of one answer (a whole picture or a status),
    // turning the event loop meanwhile; empty after ms.
    std::vector<std::string> answer(int ms = 10000)
    {
        std::vector<std::string> got;
        processEventsUntil(
            [&] {
                for (const std::string& packet : takeNow("screen"))
                    m_pending.push_back(packet);
                while (!m_pending.empty()) {
                    got.push_back(m_pending.front());
                    m_pending.erase(m_pending.begin());
                    const uint8_t type = (uint8_t)got.back()[0];
                    if (type == 0xEB || type == 0xED || type == 0xEE)
                        return true;
                }
                return false;
            },
            ms);
        const uint8_t last = got.empty() ? 0 : (uint8_t)got.back()[0];
        if (last != 0xEB && last != 0xED && last != 0xEE) {
            m_pending.insert(m_pending.begin(), got.begin(), got.end());
            got.clear();
        }
        return got;
    }
    // Control packets of one type, waiting until count are there (turning the event loop).
    std::vector<std::string> control(int type, size_t count = 1, int ms = 10000)
    {
        std::vector<std::string> got;
        processEventsUntil(
            [&] {
                for (const std::string& packet : takeNow("control", type))
                    got.push_back(packet);
                return got.size() >= count;
            },
            ms);
        return got;
    }

    int party = 0;

private:
    ServiceFixture& m_fixture;
    std::vector<std::string> m_pending;
};

struct Rig {
    Rig() : source(oneScreen(kWidth, kHeight)), monitor(&source)
    {
        fixture.reset();
        fixture.set("account:" + std::string(toHexUnicode(QString::fromUtf8("ada")).c_str()),
                    "0CC175B9C0F1B6A831C399E269772661");
        session.setCallbackListener(&sessionListener);
        session.logger = &log;
        session.applicationId = "orvane-test";
        session.screenName = "Ada";
        session.timeScale = 0.05;
        session.screenSize = [](int& width, int& height) {
            width = kWidth;
            height = kHeight;
        };
        session.addServerUrl(("http://127.0.0.1:" + std::to_string(fixture.port("web")) + "/directory").c_str());
        session.start();
        session.createSession("ada", "0CC175B9C0F1B6A831C399E269772661", "", "", false);
        if (!sessionListener.waitFor("onSessionCreated"))
            return;
        for (const RecordingListener::Call& call : sessionListener.calls())
            if (call.name == "onSessionCreated")
                key = call.args[0];

        monitor.initialize(true);
        ScreenCapturerBase::setTimerPeriod(5);
        monitor.startCapturing();
        presenter.timeScale = 0.05;
        presenter.setLog(&log);
        presenter.setScreenProducer(&monitor);
        presenter.setEventListener(&listener);
        presenter.controlChannel.start();
        presenter.screenChannel.start();
    }
    ~Rig()
    {
        presenter.detachSession();
        presenter.controlChannel.stop(true);
        presenter.screenChannel.stop(true);
        // What the channels handed over last is done (and freed) before the communicator goes.
        QCoreApplication::processEvents();
        session.stop(true);
        monitor.stopCapturing();
    }
    bool attach()
    {
        if (key.empty())
            return false;
        presenter.attachSession(&session);
        return presenter.screenChannel.state() == ProviderScreenChannel::WORKING;
    }
    // The controller's part: work of onGuiEvent runs on the GUI thread through handleGuiEvent.
    void handGuiEventsToGuiThread()
    {
        listener.guiHandler = [this](int type, void* object) {
            QMetaObject::invokeMethod(
                &gui, [this, type, object] { presenter.handleGuiEvent(type, object); }, Qt::QueuedConnection);
        };
    }
    std::unique_ptr<ScriptedViewer> viewer(const std::string& name = "Zoe")
    {
        return std::unique_ptr<ScriptedViewer>(new ScriptedViewer(fixture, key, name));
    }

    ServiceFixture fixture;
    CapturingLog log;
    RecordingListener sessionListener;
    SessionCommunicator session;
    FixedScreenLayoutSource source;
    DesktopMonitor monitor;
    PresenterListener listener;
    ProviderCommunicator presenter;
    // Goes before the communicator, and with it every hand-over not yet run.
    QObject gui;
    std::string key;
};

} // namespace presenter_rig
