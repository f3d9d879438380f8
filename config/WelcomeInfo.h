// The welcome screen: the account's picture that viewers see instead of the presenter's screen at
// the start of a session, with a row of countdown dots, painted into each outgoing frame.
//
// Threads: start, setImageFile and setDuration come from the GUI thread (the controller, when its
// session has been created and when the last viewer has left); processFrame from the presenter's
// screen-channel thread. One mutex guards every member and is held for each whole operation, so
// the picture is never loaded, resized or freed while it is drawn.
//
// Pixels: everything painted is 0x00RRGGBB like a captured frame (the picture's transparency is
// laid over white when it is loaded). The encoder marks its boxes 0xFF000000 before a full screen,
// so an opaque-black word would match that mark and leave a viewer with a stale box.
// Failure: a missing or unreadable file leaves no picture; the countdown still runs and frames
// pass unchanged.
#pragma once

#include "codec/VideoFrame.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>

class WelcomeInfo {
public:
    static constexpr int MAX_DOTS = 100;
    static constexpr int BACKGROUND = 0x00FFFFFF;
    static constexpr int DOT_RIM = 0x00FFFFFF;
    static constexpr int DOT = 0x000168A9;

    WelcomeInfo();
    virtual ~WelcomeInfo();
    WelcomeInfo(const WelcomeInfo&) = delete;
    WelcomeInfo& operator=(const WelcomeInfo&) = delete;

    void setImageFile(const QString& path);
    void setDuration(int32_t seconds);
    void start();
    // Paints the welcome screen into the frame while it is active; countdownMayRun is true while
    // at least two participants are listed.
    void processFrame(VideoFrame* frame, bool countdownMayRun);

    // Test hook: seconds since the epoch (time() unless set). Before the first use.
    void setClock(std::function<int64_t()> now);
    bool isActive() const;

private:
    void loadImage();
    void draw(VideoFrame& frame);

    mutable std::mutex m_lock;
    VideoFrame* image = nullptr;
    int64_t endTime = 0;
    int32_t duration = 10;
    QString imageFile;
    bool active = false;
    std::function<int64_t()> m_now;
};
