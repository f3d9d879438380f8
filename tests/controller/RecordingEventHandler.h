// A stand-in for the controller's handlers: records each event it sees (type, both arguments,
// the byte payload copied out) and runs an optional action per event on the GUI thread.
#pragma once

#include "controller/ControllerEvent.h"
#include "controller/IControllerEventHandler.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

struct RecordedEvent {
    int32_t type;
    int64_t argument1;
    int64_t argument2;
    std::string bytes;
};

// The participant payload of events 13 and 14 in these tests.
struct FakeParticipant {
    static std::atomic<int> alive;
    FakeParticipant() { ++alive; }
    ~FakeParticipant() { --alive; }
};

class RecordingEventHandler : public IControllerEventHandler {
public:
    void handleControllerEvent(ControllerEvent& event) override
    {
        RecordedEvent record{event.type, event.argument1, event.argument2, std::string()};
        if (const char* data = event.bytes()) {
            int length = event.byteLength();
            record.bytes = length > 0 || ControllerEvent::payloadKind(event.type) == ControllerEvent::PAYLOAD_BYTES
                               ? std::string(data, (size_t)length)
                               : std::string(data);
        }
        handled.push_back(record);
        if (action)
            action(event);
    }
    void discardPayload(ControllerEvent& event) override
    {
        ++discarded;
        delete static_cast<FakeParticipant*>(event.takeObject());
    }
    void afterControllerEvent() override { ++afterCount; }

    std::vector<int32_t> types() const
    {
        std::vector<int32_t> result;
        for (const RecordedEvent& record : handled)
            result.push_back(record.type);
        return result;
    }

    std::vector<RecordedEvent> handled;
    std::function<void(ControllerEvent&)> action;
    int discarded = 0;
    int afterCount = 0;
};
