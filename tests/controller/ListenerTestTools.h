// The listeners' tests: a controller whose queue the test reads directly (events are taken on
// the test's thread, so types without a handler are seen too), a session communicator of the
// service fixture that drives a listener, and scripted participants of that session.
#pragma once

#include "tests/base/TestDeadline.h"
#include "controller/ControllerEventQueue.h"
#include "controller/Dlv.h"
#include "controller/IControllerEventHandler.h"
#include "controller/SessionSettingsMessage.h"
#include "ui/panels/ParticipantInfo.h"

#include "tests/base/WaitUntil.h"
#include "tests/session/CommunicatorParties.h"

#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

struct TakenEvent {
    int32_t type;
    int64_t argument1;
    int64_t argument2;
    std::string bytes;
    // The record of a participant event, copied out before the queue frees it.
    std::shared_ptr<ParticipantInfo> participant;
    // The same for a session-settings event.
    std::shared_ptr<SessionSettingsMessage> settings;
};

// Frees what the taken events still carry, as the controller's discarder would.
class DiscardingHandler : public IControllerEventHandler {
public:
    void handleControllerEvent(ControllerEvent&) override {}
    void discardPayload(ControllerEvent& event) override
    {
        if (event.type == EVENT_VIEWER_JOINED || event.type == EVENT_PARTICIPANT_ACTIVE)
            delete static_cast<ParticipantInfo*>(event.takeObject());
    }
    void afterControllerEvent() override {}
};

class EventTap {
public:
    // The queue lives on a thread that never runs, so no turn of the GUI thread's event loop
    // drains it before the test takes the events.
    EventTap()
    {
        m_queue.moveToThread(&m_parked);
        Dlv::instance()->setEventTapForTests(&m_queue);
    }
    ~EventTap() { Dlv::instance()->setEventTapForTests(nullptr); }

    // Events of the type, once copied, go on to the handler (the controller) on the taking thread,
    // in posting order, before the queue frees what the handler left.
    void handOn(int32_t type, IControllerEventHandler* handler) { handOn({type}, handler); }
    void handOn(std::initializer_list<int32_t> types, IControllerEventHandler* handler)
    {
        m_handOnTypes.assign(types);
        m_handOnTo = handler;
    }

    // Takes events until one taken since the last forget satisfies found, or ms pass; every taken
    // event stays in taken().
    bool takeUntil(const std::function<bool(const TakenEvent&)>& found, int ms = kWaitMs)
    {
        size_t checked = 0;
        return waitUntil(
            [&] {
                while (ControllerEvent* event = m_queue.takeEvent()) {
                    m_taken.push_back(copyOf(*event));
                    if (m_handOnTo && std::find(m_handOnTypes.begin(), m_handOnTypes.end(), event->type)
                                          != m_handOnTypes.end())
                        m_handOnTo->handleControllerEvent(*event);
                    m_queue.releaseEvent(event);
                }
                for (; checked < m_taken.size(); ++checked)
                    if (found(m_taken[checked]))
                        return true;
                return false;
            },
            ms);
    }
    bool takeType(int32_t type, int ms = kWaitMs)
    {
        return takeUntil([type](const TakenEvent& event) { return event.type == type; }, ms);
    }
    std::vector<TakenEvent> ofType(int32_t type) const
    {
        std::vector<TakenEvent> out;
        for (const TakenEvent& event : m_taken)
            if (event.type == type)
                out.push_back(event);
        return out;
    }
    const std::vector<TakenEvent>& taken() const { return m_taken; }
    void forget() { m_taken.clear(); }

private:
    static TakenEvent copyOf(const ControllerEvent& event)
    {
        TakenEvent copy{event.type, event.argument1, event.argument2, std::string(), nullptr, nullptr};
        const ControllerEvent::PayloadKind kind = ControllerEvent::payloadKind(event.type);
        if (const char* data = event.bytes())
            copy.bytes = kind == ControllerEvent::PAYLOAD_BYTES || kind == ControllerEvent::PAYLOAD_SETTINGS
                             ? std::string(data, (size_t)event.byteLength())
                             : std::string(data);
        if (kind == ControllerEvent::PAYLOAD_SETTINGS && event.argument1)
            copy.settings = std::make_shared<SessionSettingsMessage>(
                *reinterpret_cast<const SessionSettingsMessage*>(event.argument1));
        if (ControllerEvent::payloadKind(event.type) == ControllerEvent::PAYLOAD_PARTICIPANT && event.argument2)
            copy.participant =
                std::make_shared<ParticipantInfo>(*reinterpret_cast<const ParticipantInfo*>(event.argument2));
        return copy;
    }

    DiscardingHandler m_handler;
    QThread m_parked;
    ControllerEventQueue m_queue{m_handler};
    std::vector<TakenEvent> m_taken;
    std::vector<int32_t> m_handOnTypes;
    IControllerEventHandler* m_handOnTo = nullptr;
};

// A session communicator of the fixture on its own thread, reporting to the given listener.
struct ListenerParty {
    ListenerParty(int directoryPort, const char* name, SessionCommunicator::CallbackListener& listener)
    {
        comm.setCallbackListener(&listener);
        comm.logger = &log;
        comm.applicationId = "orvane-test";
        comm.screenName = QString::fromUtf8(name);
        scaleRealTime(comm, 0.05);
        comm.screenSize = [](int& width, int& height) {
            width = 1280;
            height = 1024;
        };
        comm.addServerUrl(("http://127.0.0.1:" + std::to_string(directoryPort) + "/directory").c_str());
        comm.start();
    }
    ~ListenerParty() { comm.stop(true); }

    CapturingLog log;
    SessionCommunicator comm;
};

// A participant living inside the fixture: announced with its own rights and flags, sending
// module and control messages as itself.
class ScriptedParticipant {
public:
    ScriptedParticipant(ServiceFixture& fixture, const std::string& key, const std::string& name,
                        const std::string& rights = "", const std::string& flags = "")
        : m_fixture(fixture)
    {
        std::string query = "/scripted/join?key=" + key + "&name=" + hexUnicode(name);
        if (!rights.empty())
            query += "&rights=" + encode(rights);
        if (!flags.empty())
            query += "&flags=" + flags;
        id = std::stoi(m_fixture.request(query));
    }
    // Sub-type in hex as the fixture takes it; receivers empty: everybody else.
    void module(int subType, const std::string& payload, const std::string& receivers = "")
    {
        char sub[3];
        snprintf(sub, sizeof sub, "%02X", subType & 0xFF);
        m_fixture.request("/scripted/module?party=" + std::to_string(id) + "&sub=" + sub + "&to=" + receivers
                          + "&payload=" + hex(payload));
    }
    void leave() { m_fixture.request("/scripted/leave?party=" + std::to_string(id)); }

    // Offers files (name, bytes) to one participant and sends each accepted one.
    void offerFiles(int receiver, const std::vector<std::pair<std::string, std::string>>& files)
    {
        std::string names, data;
        for (const auto& file : files) {
            names += (names.empty() ? "" : ",") + hex(file.first);
            data += (data.empty() ? "" : ",") + hex(file.second);
        }
        m_fixture.request("/scripted/offer?party=" + std::to_string(id) + "&to=" + std::to_string(receiver)
                          + "&names=" + names + "&data=" + data);
    }
    // From now on every offer is accepted and its files kept.
    void acceptFiles() { m_fixture.request("/scripted/accept_files?party=" + std::to_string(id) + "&on=1"); }
    // The bytes of a kept file of that name; false when none has arrived.
    bool receivedFile(const std::string& name, std::string& bytes)
    {
        const std::string answer =
            m_fixture.request("/scripted/received?party=" + std::to_string(id) + "&name=" + hex(name));
        std::istringstream in(answer);
        std::string nameHex, dataHex;
        int length = -1;
        if (!(in >> nameHex >> length))
            return false;
        in >> dataHex;
        bytes.clear();
        for (size_t i = 0; i + 1 < dataHex.size(); i += 2)
            bytes += (char)std::stoi(dataHex.substr(i, 2), nullptr, 16);
        return (int)bytes.size() == length;
    }

    static std::string hex(const std::string& bytes) { return RecordingListener::hex(bytes.data(), (int)bytes.size()); }
    // A module text: UTF-16 little-endian units and one zero unit.
    static std::string utf16(const std::string& text)
    {
        std::string out;
        for (char16_t unit : QString::fromUtf8(text.c_str()).toStdU16String()) {
            out += (char)(unit & 0xFF);
            out += (char)(unit >> 8);
        }
        return out + std::string(2, '\0');
    }

    int id = 0;

private:
    static std::string encode(const std::string& text) { return QUrl::toPercentEncoding(text.c_str()).toStdString(); }
    static std::string hexUnicode(const std::string& name) { return toHexUnicode(QString::fromUtf8(name.c_str())).c_str(); }

    ServiceFixture& m_fixture;
};

// The CONTROL packets a scripted participant received that the filter keeps, one a line.
inline std::vector<std::string> takeLines(ServiceFixture& service, int party, const std::string& filter, int count,
                                          int ms)
{
    const std::string answer = service.request("/scripted/take?party=" + std::to_string(party) + "&channel=control&"
        + filter + "&count=" + std::to_string(count) + "&ms=" + std::to_string(scaledMs(ms)));
    std::vector<std::string> lines;
    std::istringstream in(answer);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// The extended messages a scripted participant received, as the fixture records them; the
// filter picks which (others stay for a later take).
inline std::vector<std::string> modulesOf(ServiceFixture& service, int party, int count, int ms = kWaitMs,
                                          const std::string& filter = "type=28")
{
    return takeLines(service, party, filter + "&form=module", count, ms);
}

inline std::string line(int sub, int sender, int receiver, const std::string& payloadHex)
{
    char head[8];
    snprintf(head, sizeof head, "sub=%02X", sub);
    std::string lower = payloadHex;
    for (char& c : lower)
        c = (char)std::tolower((unsigned char)c);
    return std::string(head) + " sender=" + std::to_string(sender) + " to=" + std::to_string(receiver)
        + " payload=" + lower;
}
