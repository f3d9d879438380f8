// CONTROL packets from the session server as the communicator's relay reads them: pings,
// participant and role messages, session and presenter messages and 0x28 extended frames with
// the presenter-switch sub-types. No socket and no thread: each packet goes to the relay's
// handler as it would after the channel read it. Byte 0 picks the own party id and the pending
// switch partners; the rest is packets, each a u16 big-endian length and its bytes.
// Checked: every text handed up lies inside its packet; an extended payload is the packet's
// tail; a ping comes back as a pong of the same bytes; a switch answer counts only from the asked
// participant, a cancel only from the requester; and a frame our sendExtendedControlToMany
// writes, with any sub-type, receivers and payload, reads back as its sender, sub-type and payload.
#include "FuzzCheck.h"

#include "session/NullSessionRecorder.h"
#include "session/SessionCommunicator.h"
#include "tests/session/RecordingListener.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct SessionCommunicatorFuzzAccess {
    static void control(SessionCommunicator& communicator, QueuedPacket* packet)
    {
        communicator.onControlData(packet);
    }
};

namespace {

class SentPackets : public NullSessionRecorder {
public:
    bool onControlData(const char* data, int length, uint16_t) override
    {
        seen.emplace_back(data, (size_t)length);
        return true;
    }
    std::vector<std::string> seen;
};

class Listener : public RecordingListener {
public:
    // The packet being handled, for the bounds checks.
    const char* begin = nullptr;
    int length = 0;
    SessionCommunicator* communicator = nullptr;
    int targetBefore = 0;
    int requesterBefore = 0;
    int lastSender = -1;
    int lastSubType = -1;
    std::string lastPayload;
    int extended = 0;

    void text(const char* t)
    {
        if (t)
            FUZZ_CHECK(std::strlen(t) <= (size_t)length);
    }
    void name(const QString& n) { FUZZ_CHECK(n.size() <= length); }
    void payload(int sender, int subType, const char* data, int size)
    {
        FUZZ_CHECK(size >= 0 && data >= begin && data + size == begin + length);
        FUZZ_CHECK(subType >= 0 && subType <= 255);
        lastSender = sender;
        lastSubType = subType;
        lastPayload.assign(data, (size_t)size);
        ++extended;
    }

    void onExtendedMessage(int sender, int subType, const char* data, int size) override
    {
        FUZZ_CHECK(subType >= SessionCommunicator::FIRST_OWN_SUBTYPE);
        payload(sender, subType, data, size);
    }
    void onModuleMessage(int sender, int subType, const char* data, int size) override
    {
        FUZZ_CHECK(subType < SessionCommunicator::FIRST_OWN_SUBTYPE);
        payload(sender, subType, data, size);
    }
    void onParticipantJoined(const QString& n, int, bool, const char* rights) override
    {
        name(n);
        text(rights);
    }
    void onParticipantLeft(const QString& n, int, bool) override { name(n); }
    void onParticipantChanged(const QString& n, int, bool) override { name(n); }
    void onParticipantInfo(const QString& n, int, bool, const char* rights) override
    {
        name(n);
        text(rights);
    }
    void onTimeLimit(int kind, int) override { FUZZ_CHECK(kind >= 0 && kind <= 2); }
    void onBecomePresenterRequest(int sender, const QString& n, bool) override
    {
        FUZZ_CHECK(requesterBefore == 0 || requesterBefore == sender);
        FUZZ_CHECK(communicator->pendingSwitchRequester == sender);
        name(n);
    }
    void onBecomePresenterCancelled() override
    {
        FUZZ_CHECK(requesterBefore != 0);
        FUZZ_CHECK(communicator->pendingSwitchRequester == 0);
    }
    void onBecomePresenterAccepted() override { answered(); }
    void onBecomePresenterDeclined(int, const char* description) override
    {
        answered();
        text(description);
    }

private:
    void answered()
    {
        FUZZ_CHECK(targetBefore != 0);
        FUZZ_CHECK(communicator->pendingSwitchTarget == 0);
    }
};

struct Party {
    SessionCommunicator communicator;
    Listener listener;
    SentPackets sent;

    Party()
    {
        communicator.setCallbackListener(&listener);
        communicator.recorder = &sent;
        listener.communicator = &communicator;
    }

    // The recorder sees the incoming packet first; what follows it was sent in answer.
    void receive(const char* data, int length)
    {
        QueuedPacket packet(data, length);
        listener.begin = packet.data.data();
        listener.length = length;
        listener.targetBefore = communicator.pendingSwitchTarget;
        listener.requesterBefore = communicator.pendingSwitchRequester;
        listener.extended = 0;
        sent.seen.clear();
        SessionCommunicatorFuzzAccess::control(communicator, &packet);
    }
};

// Our writer's frame of a packet: its first byte the sub-type, its second the number of
// receivers (ids 1 to n), the rest the payload.
void roundTrip(Party& writer, Party& reader, const char* data, int length)
{
    const int subType = (uint8_t)data[0];
    Array<int> receivers;
    for (int i = 0; i < (uint8_t)data[1] % 5; ++i)
        receivers.add(i + 1);
    writer.sent.seen.clear();
    writer.communicator.sendExtendedControlToMany(subType, receivers, data + 2, length - 2);
    FUZZ_CHECK(writer.sent.seen.size() == 1);
    const std::string frame = writer.sent.seen[0];

    reader.communicator.pendingSwitchRequester = 0;
    reader.communicator.pendingSwitchTarget = 0;
    reader.receive(frame.data(), (int)frame.size());
    FUZZ_CHECK(reader.listener.extended == 1);
    FUZZ_CHECK(reader.listener.lastSender == writer.communicator.partyId);
    FUZZ_CHECK(reader.listener.lastSubType == subType);
    FUZZ_CHECK(reader.listener.lastPayload == std::string(data + 2, (size_t)(length - 2)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Party party;
    Party reader;
    const uint8_t options = data[0];
    party.communicator.partyId = 1 + (options & 3);
    party.communicator.pendingSwitchTarget = (options >> 2) & 3;
    party.communicator.pendingSwitchRequester = (options >> 4) & 3;

    size_t at = 1;
    while (at + 2 <= size) {
        size_t length = ((size_t)data[at] << 8) | data[at + 1];
        at += 2;
        if (length > size - at)
            length = size - at;
        const char* packet = (const char*)data + at;
        at += length;
        if (length == 0)
            continue;

        party.receive(packet, (int)length);
        FUZZ_CHECK(!party.sent.seen.empty() && party.sent.seen[0] == std::string(packet, length));
        if ((uint8_t)packet[0] == SessionCommunicator::REQ_CONTROL_PING) {
            std::string pong(packet, length);
            pong[0] = (char)SessionCommunicator::RESP_CONTROL_PONG;
            FUZZ_CHECK(party.sent.seen.size() == 2 && party.sent.seen[1] == pong);
        }
        if (length >= 2)
            roundTrip(party, reader, packet, (int)length);
    }
    return 0;
}
