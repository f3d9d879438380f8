// The recorder of a session that is not recorded: accepts every packet and writes nothing;
// every state query answers false. No state, so any thread may call it.
#pragma once

#include "ISessionRecorder.h"

class NullSessionRecorder : public ISessionRecorder {
public:
    void setName(const char*) override {}
    bool setDirectory(const QString&) override { return true; }
    void setProviderCommunicator(ProviderCommunicator*) override {}
    void setViewerCommunicator(ViewerCommunicator*) override {}
    QString directory() override { return QString(); }
    bool start() override { return true; }
    bool stop(bool) override { return true; }
    bool pause() override { return true; }
    bool resume() override { return true; }
    bool isIdle() override { return false; }
    bool isOpen() override { return false; }
    bool isRecording() override { return false; }
    bool isPaused() override { return false; }
    bool canPause() override { return false; }
    bool canResume() override { return false; }
    bool onControlData(const char*, int, uint16_t) override { return true; }
    bool onScreenData(const char*, int, uint16_t) override { return true; }
    int notify(const char*, int) override { return 1; }
    void onParticipantCountChanged(int) override {}
    void clearCursorCache() override {}
};
