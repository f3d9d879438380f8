/*
 * Sets up a participant's id and name, and turns the XML text of its rights into flags by way of a
 * table that pairs keys with members.
 */
#include "ui/panels/ParticipantInfo.h"

#include "base/XMLItem.h"

ParticipantInfo::ParticipantInfo(int id, const QString& name) : id(id), name(name) {}

void ParticipantInfo::parseRights(const QString& text)
{
    XMLItem rights;
    // A failed parse may keep what it read before the fault; a broken text grants nothing.
    if (!rights.parse(text.toUtf8().constData()))
        rights.clear();
    struct Right {
        const char* key;
        bool ParticipantInfo::*flag;
    };
    // A further right needs a bool member and a row here; the loop stays as it is.
    static const Right keys[] = {
        {"can_presenter", &ParticipantInfo::canPresenter},
        {"can_organizer", &ParticipantInfo::canOrganizer},
        {"can_remote_control", &ParticipantInfo::canRemoteControl},
        {"can_file_transfer", &ParticipantInfo::canFileTransfer},
        {"can_chat", &ParticipantInfo::canChat},
        {"can_multi_user_whiteboard", &ParticipantInfo::canMultiUserWhiteboard},
        {"can_url_push", &ParticipantInfo::canUrlPush},
    };
    // Writes all seven flags, so a right granted earlier does not linger.
    for (const Right& right : keys)
        this->*right.flag = rights.child(right.key).toBool();
}
