// The extended messages of SessionCommunicator: the frame both ways and the dispatch by sub-type.

#include "SessionCommunicator.h"

#include "base/XMLItem.h"

// The frame is the control byte, the sub-type byte, the own party id as decimal text with a zero
// byte, each receiver id in the same form, one extra zero byte, then the payload. With partyId 7
// and receiver 12 the bytes after the sub-type are "7", 0, "12", 0, 0. The extra zero reads as an
// empty receiver text, which is how onExtendedControlData finds the end of the list. The packet is
// newly allocated and the caller has to pass it on or delete it.
QueuedPacket* SessionCommunicator::extendedPacket(int subType, const Array<int>& receiverIds, const char* data,
                                                 int length)
{
    String head;
    head.append((char)EXTENDED_CONTROL);
    head.append((char)(uint8_t)subType);
    head.append(String::fromInt(partyId));
    head.append('\0');
    for (int i = 0; i < receiverIds.size(); ++i) {
        head.append(String::fromInt(receiverIds[i]));
        head.append('\0');
    }
    head.append('\0');
    QueuedPacket* packet = new QueuedPacket();
    packet->data.reserve(head.length() + (data && length > 0 ? length : 0));
    // The length is passed explicitly because the head contains zero bytes and would otherwise be
    // cut after the sender id.
    packet->data.append(head.c_str(), head.length());
    if (data && length > 0)
        packet->data.append(data, length);
    return packet;
}

void SessionCommunicator::sendExtendedControlToMany(int subType, const Array<int>& receiverIds, const char* data,
                                                    int length)
{
    sendControl(extendedPacket(subType, receiverIds, data, length));
}

void SessionCommunicator::sendExtendedControl(int subType, int receiverId, const char* data, int length)
{
    Array<int> receivers;
    receivers.add(receiverId);
    sendExtendedControlToMany(subType, receivers, data, length);
}

// Undoes the framing of extendedPacket. For "7", 0, "12", 0, 0 from offset 2, the first pass
// yields sender 7 and leaves at on 4, the second skips "12" and leaves it on 7, and the third
// meets a zero at once, so the payload begins at 8. Receiver ids are stepped over, not compared
// with partyId.
void SessionCommunicator::onExtendedControlData(const char* data, int length)
{
    if (length < 2)
        return;
    // The cast keeps sub-types above 127 positive where char is signed; the range tests below
    // depend on that.
    int subType = (uint8_t)data[1];
    // The sender text, then the receiver texts up to the empty one; a frame that ends first is
    // not a frame.
    int at = 2;
    int sender = 0;
    for (bool first = true;; first = false) {
        int start = at;
        while (at < length && data[at] != 0)
            ++at;
        if (at >= length) {
            log("onExtendedControlData(): frame ends inside its receiver list");
            return;
        }
        if (first)
            sender = String(data + start, at - start).toInt();
        ++at;
        // The position is already past the zero byte, so a distance of 1 means an empty text. The
        // sender text is exempt: an empty one does not end the list.
        if (!first && at - start == 1)
            break;
    }
    const char* payload = data + at;
    int payloadLength = length - at;
    // Sub-types below this bound go to onModuleMessage and nowhere else.
    if (subType < FIRST_OWN_SUBTYPE) {
        m_listener.load()->onModuleMessage(sender, subType, payload, payloadLength);
        return;
    }
    if (subType >= BECOME_PRESENTER_REQUEST && subType <= BECOME_PRESENTER_DECLINED)
        onPresenterSwitchMessage(sender, subType, payload, payloadLength);
    if (subType >= FIRST_FILE_TRANSFER && subType <= LAST_FILE_TRANSFER)
        onFileTransferMessage(sender, subType, payload, payloadLength);
    // Also reached after the presenter or file handler has run, so the listener gets those
    // messages here as well, after the handler's own effects.
    m_listener.load()->onExtendedMessage(sender, subType, payload, payloadLength);
}

namespace {


// The element of a payload that is XML text and a zero byte; an empty element when it is not.
XMLItem readXml(const char* payload, int length)
{
    XMLItem item;
    // The payload is a slice of the frame, so its length bounds the copy; c_str() then gives the
    // parser a terminated text.
    String text(payload, length);
    if (!item.parse(text.c_str()))
        item.clear();
    return item;
}

// The payload of a decline without its zero byte.
String declineText(int code, const char* description)
{
    XMLItem answer;
    XMLItem* reason = new XMLItem("reason");
    reason->addChild("code", String::fromInt(code).c_str());
    // A null description travels as empty text, and the receiving side turns empty text back into
    // null for its listener.
    reason->addChild("descr", description ? description : "");
    answer.children.add(reason);
    return answer.toText(-1, true);
}

} // namespace

void SessionCommunicator::sendBecomePresenterRequest(int participantId, bool remoteControl)
{
    log("sendBecomePresenterRequest, viewer_id: %d", participantId);
    // Stored before the request goes out, so that an answer can be matched to the participant
    // asked. A later request overwrites it, after which an answer from the earlier participant is
    // ignored.
    pendingSwitchTarget = participantId;
    XMLItem request;
    XMLItem* sender = new XMLItem("sender");
    sender->addChild("id", String::fromInt(partyId).c_str());
    // The name travels in hex form; the receiver reverses it with fromHexUnicode.
    sender->addChild("name", toHexUnicode(screenName).c_str());
    request.children.add(sender);
    request.addChild("remote_control", remoteControl ? "yes" : "no");
    String text = request.toText(-1, true);
    // The extra byte sends the text's terminating zero along with it.
    sendExtendedControl(BECOME_PRESENTER_REQUEST, participantId, text.c_str(), text.length() + 1);
}

void SessionCommunicator::cancelBecomePresenterRequest()
{
    log("cancelBecomePresenterRequest");
    // Reading and clearing in one atomic step means that a cancel and an incoming answer cannot
    // both use the same target; whichever comes second finds 0.
    int target = pendingSwitchTarget.exchange(0);
    if (target != 0)
        sendExtendedControl(BECOME_PRESENTER_CANCELLED, target, nullptr, 0);
}

void SessionCommunicator::sendBecomePresenterOK()
{
    // Taking the requester out of the slot lets a request be answered once, by this method or by
    // sendBecomePresenterDenied, and frees the slot for the next participant.
    int requester = pendingSwitchRequester.exchange(0);
    log("sendBecomePresenterOK to %d", requester);
    if (requester == 0)
        return;
    acceptedSwitchRequester = requester;
    sendExtendedControl(BECOME_PRESENTER_ACCEPTED, requester, nullptr, 0);
}

void SessionCommunicator::sendBecomePresenterDenied(int code, const char* description)
{
    int requester = pendingSwitchRequester.exchange(0);
    log("sendBecomePresenterDenied to %d", requester);
    if (requester == 0)
        return;
    String text = declineText(code, description);
    sendExtendedControl(BECOME_PRESENTER_DECLINED, requester, text.c_str(), text.length() + 1);
}

// Two slots carry the handshake, with 0 meaning empty: pendingSwitchRequester on the side that was
// asked, pendingSwitchTarget on the side that asks. Requests and cancels work on the first,
// answers on the second.
void SessionCommunicator::onPresenterSwitchMessage(int sender, int subType, const char* payload, int length)
{
    // The server vouches for the frame's sender, not for ids inside the payload: every check and
    // every answer goes by the frame's sender.
    switch (subType) {
    case BECOME_PRESENTER_REQUEST: {
        XMLItem request = readXml(payload, length);
        // The exchange succeeds only on an empty slot; otherwise pending receives the id found
        // there. If 5 is waiting and asks again, pending equals the sender and the listener is
        // told again; if 8 asks, it is declined and 5 stays.
        int pending = 0;
        if (!pendingSwitchRequester.compare_exchange_strong(pending, sender) && pending != sender) {
            log("onExtendedControlData(): request from %d while %d waits, declined", sender, pending);
            String text = declineText(DECLINED_PENDING, "Another request is pending");
            sendExtendedControl(BECOME_PRESENTER_DECLINED, sender, text.c_str(), text.length() + 1);
            return;
        }
        const XMLItem& from = request.child("sender");
        m_listener.load()->onBecomePresenterRequest(sender, fromHexUnicode(from.child("name").text),
                                             request.child("remote_control").toBool());
        break;
    }
    case BECOME_PRESENTER_CANCELLED: {
        // The slot is cleared only if it still holds this sender. Sender 0 is excluded first,
        // because it would match an empty slot.
        int pending = sender;
        if (sender == 0 || !pendingSwitchRequester.compare_exchange_strong(pending, 0)) {
            log("onExtendedControlData(): cancel from %d, not the requester %d", sender, pending);
            return;
        }
        m_listener.load()->onBecomePresenterCancelled();
        break;
    }
    case BECOME_PRESENTER_ACCEPTED:
    case BECOME_PRESENTER_DECLINED: {
        // The same test as for a cancel, on the other slot. A match empties it, so a repeated
        // answer gets no further than the log.
        int pending = sender;
        if (sender == 0 || !pendingSwitchTarget.compare_exchange_strong(pending, 0)) {
            log("onExtendedControlData(): answer from %d, not the asked %d", sender, pending);
            return;
        }
        if (subType == BECOME_PRESENTER_ACCEPTED) {
            m_listener.load()->onBecomePresenterAccepted();
            break;
        }
        XMLItem answer = readXml(payload, length);
        const XMLItem& reason = answer.child("reason");
        const String& descr = reason.child("descr").text;
        // The description points into the parsed answer, which is destroyed at the end of this
        // case, so a listener that needs it longer has to copy it.
        m_listener.load()->onBecomePresenterDeclined(reason.child("code").text.toInt(),
                                              descr.isEmpty() ? nullptr : descr.c_str());
        break;
    }
    default:
        break;
    }
}
