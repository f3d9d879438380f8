// Which session features may be used: PresenterFeatures (the session as a whole and the
// presenter's side), ViewerFeatures (what viewers may use), UserFeatures (what the presenter's
// account grants, filled by restrictSessionSettings). Plain values for the GUI thread; reading
// follows FlagRecord's rules.
//
// Attention signals: reading PresenterFeatures switches the chat panel's blinking on when Chat
// goes from off to on and off when it goes from on to off; ViewerFeatures does the same for
// FileTransfer (file-transfer panel) and ParticipantList (participant list), through
// IConfigHost. UserFeatures signals nothing.
#pragma once

#include "FlagRecord.h"

// The setters change a flag silently; only fromXml compares old with new and signals the chat
// panel. Code that calls setChat must therefore update the panel itself if that is wanted.
class PresenterFeatures : public FlagRecord<5> {
public:
    // Each value indexes both the flag bytes and CHILDREN, so a new flag needs its name at the
    // same position there and a larger template argument above. FileTransfer is 0 and Chat is 4,
    // which fills the five places.
    enum Flag { FileTransfer, Whiteboard, Recording, Notifications, Chat };
    static const char ELEMENT[];
    // One name too many does not compile, but one too few leaves a null pointer at the end, which
    // toXml and fromXml would then use as a name.
    static const char* const CHILDREN[FLAG_COUNT];

    // Everything is on until a matching element is read; from then on, a flag whose child is
    // missing from that element is off.
    PresenterFeatures() : FlagRecord(true) {}

    bool fileTransfer() const { return flag(FileTransfer); }
    void setFileTransfer(bool on) { setFlag(FileTransfer, on); }
    bool whiteboard() const { return flag(Whiteboard); }
    void setWhiteboard(bool on) { setFlag(Whiteboard, on); }
    bool recording() const { return flag(Recording); }
    void setRecording(bool on) { setFlag(Recording, on); }
    bool notifications() const { return flag(Notifications); }
    void setNotifications(bool on) { setFlag(Notifications, on); }
    bool chat() const { return flag(Chat); }
    void setChat(bool on) { setFlag(Chat, on); }

    // Returns a newly allocated element to which the record keeps no pointer, so the caller has to
    // see to its release.
    XMLItem* toXml() const { return writeXml(ELEMENT, CHILDREN); }
    void fromXml(const XMLItem& item);
};

// Same scheme as PresenterFeatures, with its own numbering. Setters are silent here too, so a
// panel reacts only to fromXml.
class ViewerFeatures : public FlagRecord<6> {
public:
    // Indices are not interchangeable between records: 4 is Pointer here but Chat in
    // PresenterFeatures. flag() takes a plain int, so the compiler does not catch a mix-up.
    enum Flag { FileTransfer, ParticipantList, Recording, Notifications, Pointer, RemoteKeys };
    static const char ELEMENT[];
    static const char* const CHILDREN[FLAG_COUNT];

    // All on at first, as for the presenter's record.
    ViewerFeatures() : FlagRecord(true) {}

    bool fileTransfer() const { return flag(FileTransfer); }
    void setFileTransfer(bool on) { setFlag(FileTransfer, on); }
    bool participantList() const { return flag(ParticipantList); }
    void setParticipantList(bool on) { setFlag(ParticipantList, on); }
    bool recording() const { return flag(Recording); }
    void setRecording(bool on) { setFlag(Recording, on); }
    bool notifications() const { return flag(Notifications); }
    void setNotifications(bool on) { setFlag(Notifications, on); }
    bool pointer() const { return flag(Pointer); }
    void setPointer(bool on) { setFlag(Pointer, on); }
    bool remoteKeys() const { return flag(RemoteKeys); }
    void setRemoteKeys(bool on) { setFlag(RemoteKeys, on); }

    XMLItem* toXml() const { return writeXml(ELEMENT, CHILDREN); }
    // Signals only for FileTransfer and ParticipantList; the other four flags change without
    // notice.
    void fromXml(const XMLItem& item);
};

// Unlike the two records above, this one starts with everything off, so a feature counts as
// granted only after it has been read or set.
class UserFeatures : public FlagRecord<13> {
public:
    // The thirteen values run from 0 to 12 and match CHILDREN position by position; FileTransfer
    // is 6 here, not 0 as in the other records.
    enum Flag {
        RemoteControlEnabled,
        SwitchPresenterEnabled,
        PauseEnabled,
        LockSessionEnabled,
        URLPush,
        StatusSignals,
        FileTransfer,
        Whiteboard,
        Recording,
        Chat,
        Pointer,
        ApplicationSelection,
        SessionLoginData,
    };
    static const char ELEMENT[];
    static const char* const CHILDREN[FLAG_COUNT];

    // Off by default, so an account whose features have not been read grants nothing.
    UserFeatures() : FlagRecord(false) {}

    bool remoteControlEnabled() const { return flag(RemoteControlEnabled); }
    void setRemoteControlEnabled(bool on) { setFlag(RemoteControlEnabled, on); }
    bool switchPresenterEnabled() const { return flag(SwitchPresenterEnabled); }
    void setSwitchPresenterEnabled(bool on) { setFlag(SwitchPresenterEnabled, on); }
    bool pauseEnabled() const { return flag(PauseEnabled); }
    void setPauseEnabled(bool on) { setFlag(PauseEnabled, on); }
    bool lockSessionEnabled() const { return flag(LockSessionEnabled); }
    void setLockSessionEnabled(bool on) { setFlag(LockSessionEnabled, on); }
    bool urlPush() const { return flag(URLPush); }
    void setUrlPush(bool on) { setFlag(URLPush, on); }
    bool statusSignals() const { return flag(StatusSignals); }
    void setStatusSignals(bool on) { setFlag(StatusSignals, on); }
    bool fileTransfer() const { return flag(FileTransfer); }
    void setFileTransfer(bool on) { setFlag(FileTransfer, on); }
    bool whiteboard() const { return flag(Whiteboard); }
    void setWhiteboard(bool on) { setFlag(Whiteboard, on); }
    bool recording() const { return flag(Recording); }
    void setRecording(bool on) { setFlag(Recording, on); }
    bool chat() const { return flag(Chat); }
    void setChat(bool on) { setFlag(Chat, on); }
    bool pointer() const { return flag(Pointer); }
    void setPointer(bool on) { setFlag(Pointer, on); }
    bool applicationSelection() const { return flag(ApplicationSelection); }
    void setApplicationSelection(bool on) { setFlag(ApplicationSelection, on); }
    bool sessionLoginData() const { return flag(SessionLoginData); }
    void setSessionLoginData(bool on) { setFlag(SessionLoginData, on); }

    XMLItem* toXml() const { return writeXml(ELEMENT, CHILDREN); }
    // The result of readXml is dropped: an element with another name silently leaves the earlier
    // grants in place.
    void fromXml(const XMLItem& item) { readXml(item, ELEMENT, CHILDREN); }
};
