// A host for the configuration tests that records every call in order, installed for the life of
// the object and removed again afterwards.
#pragma once

#include "config/IConfigHost.h"

#include <string>
#include <vector>

class RecordingConfigHost : public IConfigHost {
public:
    RecordingConfigHost() { IConfigHost::setInstance(this); }
    ~RecordingConfigHost() override { IConfigHost::setInstance(nullptr); }
    RecordingConfigHost(const RecordingConfigHost&) = delete;
    RecordingConfigHost& operator=(const RecordingConfigHost&) = delete;

    void startPanelBlinking(int panelId) override { record("startPanelBlinking " + std::to_string(panelId)); }
    void stopPanelBlinking(int panelId) override { record("stopPanelBlinking " + std::to_string(panelId)); }

    void record(const std::string& call) { calls.push_back(call); }

    std::vector<std::string> calls;
};
