// The seam between session traffic and the session recorder. The session communicator and the
// four channel threads offer every CONTROL and SCREEN packet they send or receive, on their own
// threads; the controller drives the rest on the GUI thread. The implementation locks what it
// shares. Until the controller installs the program's recorder, the communicator holds a
// NullSessionRecorder.
#pragma once

#include <QString>

#include <cstdint>

class ProviderCommunicator;
class ViewerCommunicator;

class ISessionRecorder {
public:
    virtual ~ISessionRecorder() {}

    // Name part of the file name; every '-' is removed.
    virtual void setName(const char* name) = 0;
    // Directory of new recordings, created when missing; false when it cannot be.
    virtual bool setDirectory(const QString& directory) = 0;
    // The communicators asked for a full screen when a recording starts or resumes.
    virtual void setProviderCommunicator(ProviderCommunicator* communicator) = 0;
    virtual void setViewerCommunicator(ViewerCommunicator* communicator) = 0;
    virtual QString directory() = 0;
    virtual bool start() = 0;
    virtual bool stop(bool discard) = 0;
    virtual bool pause() = 0;
    // Writing goes on from the next screen header.
    virtual bool resume() = 0;
    virtual bool isIdle() = 0;
    virtual bool isOpen() = 0;
    virtual bool isRecording() = 0;
    virtual bool isPaused() = 0;
    virtual bool canPause() = 0;
    virtual bool canResume() = 0;
    // A CONTROL or SCREEN payload that passed; every caller gives tag 0.
    virtual bool onControlData(const char* data, int length, uint16_t tag) = 0;
    virtual bool onScreenData(const char* data, int length, uint16_t tag) = 0;
    virtual int notify(const char* text, int code) = 0;
    // +1 when a participant joined, -1 when one left.
    virtual void onParticipantCountChanged(int delta) = 0;
    virtual void clearCursorCache() = 0;
};
