// One participant of the running session as this client knows it. A plain value: a copy shares
// nothing with its source, so snapshots (the switch target, stack copies) stay valid after the
// list deletes the entry they came from. Any thread may own a copy; list entries are GUI-thread.
#pragma once

#include <QColor>
#include <QString>

// The mood a participant shows to the others, 0 (none) to 9 (absent).
enum ParticipantStatus {
    STATUS_NONE = 0,
    STATUS_AGREE = 1,
    STATUS_DISAGREE = 2,
    STATUS_FASTER = 3,
    STATUS_SLOWER = 4,
    STATUS_SATISFIED = 5,
    STATUS_UNSATISFIED = 6,
    STATUS_QUESTION = 7,
    STATUS_WANT_TO_TALK = 8,
    STATUS_AWAY = 9,
};

class ParticipantInfo {
public:
    ParticipantInfo() = default;
    ParticipantInfo(int id, const QString& name);
    virtual ~ParticipantInfo() = default;

    // Sets the seven rights from the XML text of a rights element; a missing key, or a text that
    // is not XML, clears the right. Leaves every other field alone.
    void parseRights(const QString& text);

    int id = 0;
    QString name;
    // The ten flags from isPresenter to active stay together in this order: a re-joining
    // participant takes them over as one block.
    bool isPresenter = false;
    bool isOrganizer = false;
    bool canPresenter = false;
    bool canOrganizer = false;
    bool canRemoteControl = false;
    bool canFileTransfer = false;
    bool canChat = false;
    bool canMultiUserWhiteboard = false;
    bool canUrlPush = false;
    // Set on joining and on the participant-active notice; gates the role offers.
    bool active = false;
    int status = STATUS_NONE;
    bool hasRemoteControl = false;
    bool rejoined = false;
    QColor color;
    // Set while the server says the participant's connection is lost and its return awaited;
    // cleared when it is back. Such a participant is shown as lost and offered no files.
    bool connectionLost = false;
};
