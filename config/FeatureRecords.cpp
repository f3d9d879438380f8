/*
 * Supplies the XML names of the session-feature records and turns changes found while reading into
 * panel signals. Each fromXml here saves the old flag values before readXml overwrites them, then
 * hands old and new to signalChange. An element with another name changes nothing and signals
 * nothing.
 */
#include "FeatureRecords.h"

#include "IConfigHost.h"

namespace {

void signalChange(bool before, bool after, int panelId)
{
    // Equal values fall through both tests, so reading the same settings again does not restart
    // the blinking.
    if (!before && after)
        IConfigHost::instance().startPanelBlinking(panelId);
    else if (before && !after)
        IConfigHost::instance().stopPanelBlinking(panelId);
}

} // namespace

const char PresenterFeatures::ELEMENT[] = "PresenterFeatures";
// Same order as the Flag enum: Chat is 4, and so is its name here.
const char* const PresenterFeatures::CHILDREN[] = {"FileTransfer", "Whiteboard", "Recording", "Notifications", "Chat"};

void PresenterFeatures::fromXml(const XMLItem& item)
{
    bool chatBefore = chat();
    if (readXml(item, ELEMENT, CHILDREN))
        signalChange(chatBefore, chat(), IConfigHost::PANEL_CHAT);
}

const char ViewerFeatures::ELEMENT[] = "ViewerFeatures";
const char* const ViewerFeatures::CHILDREN[] = {"FileTransfer", "ParticipantList", "Recording",
                                                "Notifications", "Pointer",         "RemoteKeys"};

void ViewerFeatures::fromXml(const XMLItem& item)
{
    // Both must be saved before readXml, which replaces all six flags at once.
    bool fileTransferBefore = fileTransfer();
    bool participantListBefore = participantList();
    if (!readXml(item, ELEMENT, CHILDREN))
        return;
    signalChange(fileTransferBefore, fileTransfer(), IConfigHost::PANEL_FILE_TRANSFER);
    signalChange(participantListBefore, participantList(), IConfigHost::PANEL_PARTICIPANT_LIST);
}

const char UserFeatures::ELEMENT[] = "UserFeatures";
const char* const UserFeatures::CHILDREN[] = {
    "RemoteControlEnabled", "SwitchPresenterEnabled", "PauseEnabled", "LockSessionEnabled", "URLPush",
    "StatusSignals",        "FileTransfer",           "Whiteboard",   "Recording",          "Chat",
    "Pointer",              "ApplicationSelection",   "SessionLoginData",
};
