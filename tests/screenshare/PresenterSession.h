// A presenter: the GUI application's display is captured by the desktop monitor on a fixed
// stand-in layout, a session communicator creates a session through the web service at the given
// port, and the presenter communicator attaches to it with both channel threads running. Used by
// the in-process rig and by the presenter program that tests start beside themselves.
#pragma once

#include "screenshare/DesktopMonitor.h"

#include "base/QueuedCall.h"
#include "screenshare/ProviderCommunicator.h"
#include "screenshare/ScreenCapturerBase.h"
#include "screenshare/ScreenLayout.h"

#include "session/SessionCommunicator.h"
#include "tests/session/RecordingListener.h"
#include "tests/session/SessionTools.h"

#include <QCoreApplication>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace presenter_rig {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;

// The presenter's account at the fixture's web service.
constexpr const char* kAccount = "ada";
constexpr const char* kAccountDigest = "0CC175B9C0F1B6A831C399E269772661";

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
    void onFilterScreenWithin(VideoFrame* frame, Array<QRect>* changed, const Array<QRect>* areas) override
    {
        if (filter)
            filter(frame, changed, areas);
        else
            ProviderCommunicatorNullEventListener::onFilterScreenWithin(frame, changed, areas);
    }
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
    // The frame filter of the screen channel's thread; set before attaching.
    std::function<void(VideoFrame*, Array<QRect>*, const Array<QRect>*)> filter;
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

struct PresenterSession {
    explicit PresenterSession(int webPort) : source(oneScreen(kWidth, kHeight)), monitor(&source)
    {
        session.setCallbackListener(&sessionListener);
        session.logger = &log;
        session.applicationId = "orvane-test";
        session.screenName = "Ada";
        scaleRealTime(session, 0.05);
        session.screenSize = [](int& width, int& height) {
            width = kWidth;
            height = kHeight;
        };
        session.addServerUrl(("http://127.0.0.1:" + std::to_string(webPort) + "/directory").c_str());
        session.start();
        session.createSession(kAccount, kAccountDigest, "", "", false);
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
    ~PresenterSession()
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
            postQueuedCall(&gui, [this, type, object] { presenter.handleGuiEvent(type, object); });
        };
    }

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
