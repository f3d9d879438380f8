// Who is in the session, and the small module messages participants exchange.
// GUI thread, except sendExtendedControl.
#include "controller/Dlv.h"

#include "controller/ModulePayloads.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PanelList.h"
#include "ui/panels/CompanyLogoWidget.h"
#include "ui/panels/UrlPushOpenDialog.h"
#include "ui/panels/CompanyLogoWidget.h"
#include "ui/panels/ParticipantInfo.h"
#include "ui/panels/ParticipantList.h"
#include "ui/panels/SessionInformationWidget.h"

#include "config/AccountFeatures.h"
#include "config/SettingsKeys.h"

#include <QFileInfo>

#include <memory>

namespace {

// The platform code of this client in remote-control notices.
const char PLATFORM_LETTER[] = "l";

// Turns session events into changes to one shared participant list, then into widget updates and
// messages to other participants. Handlers find an entry by id and change it before they notify
// the panels, so that these read the new state. Outgoing module messages meet in
// sendExtendedControl, which takes a numeric sub-type, a receiver id and the packed bytes. Roles
// decide what is sent: the organizer hands out colours, settings and the logo, while another
// participant asks the organizer for a colour.
ParticipantList& participants()
{
    return *ParticipantList::instance();
}

// Moves the carried record out of the event into the caller's ownership. The cast is unchecked, so
// this fits only events whose object is a ParticipantInfo; callers must also handle a null result.
std::unique_ptr<ParticipantInfo> takeParticipant(ControllerEvent& event)
{
    return std::unique_ptr<ParticipantInfo>(static_cast<ParticipantInfo*>(event.takeObject()));
}

} // namespace

void Dlv::notifyPanelsOfState()
{
    if (m_mainWindow)
        m_mainWindow->panelList().notifyStateChanged();
}

// ---- Participants ----

void Dlv::announcePresenterIdentity()
{
    const int ownId = m_sessionCommunicator.partyId.load();
    const bool organizer = m_sessionCommunicator.organizer.load();
    log("announcePresenterIdentity, id: %d", ownId);
    // An entry already in the list is updated in place and keeps its colour. Only a missing one is
    // created, so a repeated announcement adds no second entry for the own id.
    if (ParticipantInfo* own = participants().findById(ownId)) {
        own->isPresenter = m_presenterRole;
        own->isOrganizer = organizer;
        notifyPanelsOfState();
        return;
    }
    auto* own = new ParticipantInfo(ownId, m_screenName);
    own->isPresenter = m_presenterRole;
    own->isOrganizer = organizer;
    own->color = m_colorManager.assignColor(ownId);
    // The list receives the raw pointer and nothing here deletes it. Roles and colour are set
    // beforehand, so the entry is complete when it is added.
    participants().add(own);
    setChatOwnColor(ownId, own->color);
    notifyPanelsOfState();
}

void Dlv::changeScreenName(const QString& oldName, const QString& newName)
{
    // The old name acts as a guard: if the screen name is "Ann", a rename from "Bob" to "Carl"
    // changes nothing here. On a match the controller and the session communicator are updated
    // together, and the viewer communicator too while this client is a viewer.
    if (m_screenName != oldName)
        return;
    m_screenName = newName;
    m_sessionCommunicator.screenName = newName;
    if (m_viewerRole)
        m_viewerCommunicator.setScreenName(newName);
}

void Dlv::onParticipantInactive(ControllerEvent& event)
{
    const int id = ControllerEvent::lowWord(event.argument2);
    log("OnParticipantInactive, id: %d", id);
    ParticipantInfo* entry = participants().findById(id);
    if (!entry)
        return;
    // Its connection is lost: the server awaits its return, or drops it when the wait is over.
    entry->active = false;
    // The entry stays in the list, marked inactive, so its roles and colour survive until
    // onParticipantActive clears the mark or onViewerLeft removes it.
    entry->connectionLost = true;
    notifyPanelsOfState();
}

void Dlv::onParticipantActive(ControllerEvent& event)
{
    std::unique_ptr<ParticipantInfo> record = takeParticipant(event);
    if (!record)
        return;
    log("OnParticipantActive, id: %d", record->id);
    ParticipantInfo* entry = participants().findById(record->id);
    if (!entry)
        return;
    entry->active = true;
    // Read before the flag is cleared on the next line, since the panels are notified only when a
    // lost connection has come back. The event's record serves just for its id and is freed on
    // return.
    const bool wasLost = entry->connectionLost;
    entry->connectionLost = false;
    if (wasLost)
        notifyPanelsOfState();
}

// Brings the list up to date first, then sends the newcomer what it needs to know: colours, this
// client's status and name, the current holder of remote control, and from the organizer the
// session settings. A known id counts as a return and updates the existing entry instead of adding
// another.
void Dlv::onViewerJoined(ControllerEvent& event)
{
    const bool notify = ControllerEvent::lowWord(event.argument1) != 0;
    std::unique_ptr<ParticipantInfo> record = takeParticipant(event);
    if (!record)
        return;
    closeSwitchProgress();
    ParticipantList& list = participants();
    const int id = record->id;
    // Taken before the newcomer is added. With two entries listed, the viewer count is set to 2
    // and the list then grows to 3.
    const int count = list.count();
    ParticipantInfo* entry = list.findById(id);
    const bool rejoined = entry != nullptr;
    if (entry) {
        // The carried record knows nothing of roles or colour: those stay as the
        // list has them.
        entry->name = record->name;
        entry->canPresenter = record->canPresenter;
        entry->canOrganizer = record->canOrganizer;
        entry->canRemoteControl = record->canRemoteControl;
        entry->canFileTransfer = record->canFileTransfer;
        entry->canChat = record->canChat;
        entry->canMultiUserWhiteboard = record->canMultiUserWhiteboard;
        entry->canUrlPush = record->canUrlPush;
        entry->active = record->active;
        entry->status = record->status;
        entry->hasRemoteControl = record->hasRemoteControl;
        entry->rejoined = true;
        entry->connectionLost = false;
        // An invalid colour in the record means it carries none, so the listed one is kept.
        if (record->color.isValid())
            entry->color = record->color;
        record.reset();
    } else {
        m_sessionInfo.setViewerCount(count);
        // Ownership passes from the record to the list; entry remains a plain pointer to the same
        // object.
        entry = record.release();
        list.add(entry);
    }
    // Overrides the active value a returning participant's record may just have copied in: a join
    // means it is present.
    entry->active = true;

    const bool organizer = m_sessionCommunicator.organizer.load();
    if (organizer) {
        // The organizer's colour manager has the last word, replacing any colour the record
        // brought.
        entry->color = m_colorManager.assignColor(id);
        if (SessionInformationWidget* w = sessionInformationWidget())
            w->setParticipantColor(id, entry->color);
        setChatOwnColor(id, entry->color);
        // Colours travel both ways. With organizer 1, participant 2 and newcomer 3, this broadcast
        // sends 3's colour to 2 and 3, skipping the organizer's entry; the loop below then sends
        // the colours of 1 and 2 to 3.
        broadcastParticipantColor(id, entry->color, true);
        for (int i = 0; i < list.count(); ++i) {
            const ParticipantInfo* other = list.at(i);
            if (other->id != id)
                sendParticipantColorTo(id, other->id, m_colorManager.color(other->id));
        }
    }
    const int ownId = m_sessionCommunicator.partyId.load();
    // This client introduces itself to the newcomer alone. Until its own entry is in the list
    // there is no status to report, and neither message goes out.
    if (const ParticipantInfo* own = list.findById(ownId)) {
        sendStatusSignal(id, ownId, own->status, 0);
        sendParticipantName(id, ownId, m_screenName, false);
    }
    const int holder = m_providerCommunicator.controlChannel.remoteControlHolder();
    // The newcomer missed the notice sent when control was granted, so it is repeated for it. A
    // holder of zero or less means there is nothing to report.
    if (holder > 0)
        sendRemoteControlNotice(id, holder, true);

    log("OnViewerJoined, viewer_id: %d, viewers count: %d", id, count);
    m_trayManager.updateState();
    if (notify) {
        const QString name = entry->name;
        m_trayManager.showMessage(name.isEmpty()
                ? tr("The participant has joined the session.")
                : tr("<viewer_name>\nhas joined the session.").replace("<viewer_name>", name));
    }

    if (m_initialViewingDirection == 0 || organizer) {
        // With a nonzero direction only the organizer gets this far. An empty switchTarget means
        // no handover is pending, so the first joiner able to present is asked and later ones are
        // not while it waits. The target is stored because onSwitchRoleReleased reads it to name
        // the new presenter. The flag sent is true for direction 2 and false for 1.
        if (m_initialViewingDirection != 0 && list.switchTarget.id == 0 && entry->canPresenter) {
            list.switchTarget = *entry;
            m_sessionCommunicator.sendBecomePresenterRequest(id, m_initialViewingDirection == 2);
            m_trayManager.updateState();
        }
        if (organizer) {
            closeSwitchProgress();
            // The XML object is owned here and freed after sending; a null result sends nothing.
            // Returning participants get the settings again, whereas the logo below goes only to
            // new ones.
            std::unique_ptr<XMLItem> settings(m_sessionSettings.toXml());
            if (settings)
                sendExtendedControlXml(21, id, *settings);
        }
    }
    m_trayManager.customizeMenu();
    if (organizer && !rejoined)
        sendCompanyLogo(id);
    notifyPanelsOfState();
}

void Dlv::onViewerLeft(ControllerEvent& event)
{
    const bool notify = ControllerEvent::lowWord(event.argument1) != 0;
    const int id = ControllerEvent::lowWord(event.argument2);
    log("OnViewerLeft, viewer_id: %d", id);
    // Done before the lookup, so transfers are ended even for an id the list does not know.
    participantLeftFileTransfers(id);
    ParticipantList& list = participants();
    ParticipantInfo* entry = list.findById(id);
    if (!entry)
        return;
    entry->active = false;
    m_sessionInfo.setViewerCount(list.count());
    if (notify && !m_ended)
        m_trayManager.showMessage(tr("<viewer_name>\nhas left the session.").replace("<viewer_name>", entry->name));
    // Control held by the leaving participant is stopped while its entry is still listed.
    if (id == m_providerCommunicator.controlChannel.remoteControlHolder()) {
        m_providerCommunicator.stopRemoteControl();
        m_trayManager.updateState();
    }
    // Copied because entry must not be read after list.remove, yet the role decides at the end
    // whether the session is over.
    const bool wasPresenter = entry->isPresenter;
    m_trayManager.updateState();
    list.remove(entry);
    // Counted after the removal: when one of two participants leaves, the count is 1 and the
    // organizer's welcome information starts again.
    if (m_sessionCommunicator.organizer.load() && list.count() == 1)
        m_welcomeInfo.start();
    if (wasPresenter)
        endSession();
}

void Dlv::onPresenterInfo(ControllerEvent& event)
{
    const bool notify = ControllerEvent::lowWord(event.argument1) != 0;
    const int presenterId = ControllerEvent::lowWord(event.argument2);
    log("OnPresenterInfo: id: %d", presenterId);
    // Id 0 names no presenter; going on would clear the role on all entries.
    if (presenterId == 0)
        return;
    ParticipantList& list = participants();
    QString presenterName;
    for (int i = 0; i < list.count(); ++i) {
        ParticipantInfo* entry = list.at(i);
        // Every entry is rewritten, so the previous presenter loses the mark in the same pass that
        // sets the new one.
        entry->isPresenter = entry->id == presenterId;
        if (entry->isPresenter)
            presenterName = entry->name;
    }
    notifyPanelsOfState();
    // The server named somebody else: stop presenting without telling it.
    if (m_presenterRole && presenterId != m_sessionCommunicator.partyId.load())
        becomeViewer(true, false);
    m_trayManager.updateState();
    // The first presenter reported is not announced, because the flag is set only below. Later
    // reports are, provided more than one participant is listed, and notify chooses between "is
    // now" and "is".
    if (m_presenterAnnounced && list.count() > 1)
        m_trayManager.showMessage(
            (notify ? tr("<presenter_name>\nis now the presenter") : tr("<presenter_name>\nis the presenter"))
                .replace("<presenter_name>", presenterName));
    m_presenterAnnounced = true;
    updateWindowTitles();
    showRemoteInputWaitMessage();
    leaveAwaitingPresenter();
    // On a notified change of presenter, the entry marked as controlling loses the mark, as
    // control granted under the former presenter does not carry over.
    if (notify) {
        if (ParticipantInfo* holder = list.remoteController())
            holder->hasRemoteControl = false;
    }
    m_trayManager.updateRecordingState();
    updateWindowTitles();
}

void Dlv::onBecomeOrganizer()
{
    log("OnBecomeOrganizer");
    m_trayManager.showMessage(tr("You are the new session organizer."));
}

void Dlv::onOrganizerInfo(ControllerEvent& event)
{
    const int id = ControllerEvent::lowWord(event.argument2);
    log("OnOrganizerInfo, id: %d", id);
    if (id == 0)
        return;
    ParticipantList& list = participants();
    bool matched = false;
    for (int i = 0; i < list.count(); ++i) {
        ParticipantInfo* entry = list.at(i);
        // As with the presenter, assigning to each entry also clears the former organizer. The
        // match is remembered to decide whether the own entry has to be created.
        entry->isOrganizer = entry->id == id;
        matched = matched || entry->isOrganizer;
    }
    // An entry under the own name is right only for the own id; another
    // participant's entry comes with its join.
    if (!matched && id == m_sessionCommunicator.partyId.load()) {
        auto* own = new ParticipantInfo(id, m_screenName);
        own->isOrganizer = true;
        list.add(own);
    }
    notifyPanelsOfState();
    // Judged now: the organizer's are read, anyone else's dropped.
    std::vector<std::unique_ptr<SessionSettingsMessage>> held;
    // The swap empties the member before the loop, so a message that takeSessionSettings might
    // hold back again would not alter the vector being walked.
    held.swap(m_settingsAwaitingOrganizer);
    for (std::unique_ptr<SessionSettingsMessage>& message : held) {
        // The roles stored with the message predate this event. They are refreshed before it is
        // handed over, as the decision depends on who the organizer is now.
        message->roles.organizerId = id;
        message->roles.presenterId = m_sessionCommunicator.presenterId.load();
        takeSessionSettings(std::move(message));
    }
}

void Dlv::onParticipantRenamed(ControllerEvent& event)
{
    const QString text = ModulePayloads::readText(event.bytes(), event.byteLength());
    log("OnParticipantRenamed");
    int id = 0, flag = 0;
    QString name;
    if (!ModulePayloads::readRename(text, id, flag, name))
        return;
    ParticipantList& list = participants();
    ParticipantInfo* entry = list.findById(id);
    if (!entry)
        return;
    // The old name is saved before setName overwrites it: the file-transfer widget finds its rows
    // by name, and changeScreenName compares against it.
    const QString oldName = entry->name;
    const bool isPresenter = entry->isPresenter;
    list.setName(id, name);
    if (SessionInformationWidget* w = sessionInformationWidget())
        w->renameParticipant(id, name);
    renameInChat(id, name);
    renameInFileTransfers(oldName, name);
    // Only a rename of the own id may touch the screen name; another participant could bear the
    // same one.
    if (id == m_sessionCommunicator.partyId.load())
        changeScreenName(oldName, name);
    if (isPresenter && m_viewerRole)
        updateWindowTitles();
    if (panel(SESSION_INFORMATION_PANEL) && flag == 1)
        attendPanel(SESSION_INFORMATION_PANEL);
    if (m_presenterRole)
        m_providerCommunicator.controlChannel.clicks.updatePointerColor(id, name);
}

// ---- Sending module messages ----

void Dlv::sendExtendedControl(uint8_t subType, int receiverId, const char* data, int length)
{
    // Touches no widget and no participant list, just the session communicator, which is what lets
    // other threads call it. Keep GUI work out of here.
    m_sessionCommunicator.sendExtendedControl(subType, receiverId, data, length);
}

void Dlv::sendExtendedControlXml(uint8_t subType, int receiverId, const XMLItem& item)
{
    const String text = item.toText(-1, true);
    sendExtendedControl(subType, receiverId, text.c_str(), (int)text.length());
}

void Dlv::sendModuleText(uint8_t subType, int receiverId, const QString& text)
{
    // The local array owns the bytes behind constData, so they last until the send has returned.
    const QByteArray bytes = ModulePayloads::text(text);
    sendExtendedControl(subType, receiverId, bytes.constData(), bytes.size());
}

void Dlv::sendStatusSignal(int receiverId, int participantId, int status, int attention)
{
    sendModuleText(65, receiverId, ModulePayloads::statusText(participantId, status, attention));
}

void Dlv::sendParticipantName(int receiverId, int participantId, const QString& name, bool attention)
{
    // Participant 7 named Ann without attention gives "7,0,Ann". The name is last, so commas in it
    // do not shift the numbers, and it is substituted last, so a "%1" inside it is left alone.
    sendModuleText(66, receiverId, QStringLiteral("%1,%2,%3").arg(participantId).arg(attention ? 1 : 0).arg(name));
    if (m_presenterRole)
        m_providerCommunicator.controlChannel.clicks.updatePointerColor(participantId, name);
}

void Dlv::sendRemoteControlNotice(int receiverId, int controllerId, bool start)
{
    sendModuleText(68, receiverId,
        ModulePayloads::remoteControlText(controllerId, start, QLatin1String(PLATFORM_LETTER)));
}

void Dlv::sendParticipantColorTo(int receiverId, int participantId, const QColor& colour)
{
    const QByteArray bytes = ModulePayloads::color(participantId, colour);
    sendExtendedControl(75, receiverId, bytes.constData(), bytes.size());
}

// Sends one participant's colour to the others, one message per receiver. Entries marked organizer
// are skipped, since callers run this as the organizer and have the colour already.
// includeParticipant is false when the participant asked for the colour itself.
void Dlv::broadcastParticipantColor(int participantId, const QColor& colour, bool includeParticipant)
{
    ParticipantList& list = participants();
    for (int i = 0; i < list.count(); ++i) {
        const ParticipantInfo* entry = list.at(i);
        if (entry->isOrganizer || (entry->id == participantId && !includeParticipant))
            continue;
        sendParticipantColorTo(entry->id, participantId, colour);
    }
}

void Dlv::requestParticipantColor(const QColor& colour)
{
    // The payload carries the own id, because a request is passed on at the organizer's side only
    // if its id is its sender's.
    const QByteArray bytes = ModulePayloads::color(m_sessionCommunicator.partyId.load(), colour);
    sendExtendedControl(79, m_sessionCommunicator.organizerId.load(), bytes.constData(), bytes.size());
}

void Dlv::changeParticipantColor(const QColor& colour, int participantId)
{
    if (Panel* chat = panel(CHAT_PANEL))
        chat->onStateChanged();
    setChatOwnColor(participantId, colour);
    // The organizer decides and tells everyone at once; others can only ask. A request concerns
    // the own colour, so participantId does not affect it.
    if (m_sessionCommunicator.organizer.load())
        broadcastParticipantColor(participantId, colour, true);
    else
        requestParticipantColor(colour);
}

void Dlv::sendCompanyLogo(int receiverId)
{
    if (!m_configurationManager.accountFeatures.isOn(AccountFeatures::AllowCompanyLogoCustomization))
        return;
    const QString file = m_configurationManager.readString(SettingsKeys::PFN_COMPANY_LOGO, QString());
    if (file.isEmpty() || !QFileInfo::exists(file))
        return;
    // A file that exists but is no readable picture yields a null QImage, so the packed bytes are
    // checked before sending.
    const QByteArray bytes = ModulePayloads::logo(QImage(file));
    if (!bytes.isEmpty())
        sendExtendedControl(76, receiverId, bytes.constData(), bytes.size());
}

void Dlv::answerGroupChatQuery(int receiverId)
{
    // The sub-type is the whole answer, 62 for allowed and 63 for not allowed, so there is no
    // payload.
    sendExtendedControl(m_groupChatAllowed ? 62 : 63, receiverId, nullptr, 0);
}

void Dlv::onSendAltF4()
{
    // Also without the remote keyboard's widget: the first request is not lost to creating it.
    sendRemoteKey(4);
}

void Dlv::sendRemoteKey(int code)
{
    // Keys go to the presenter's client, whoever that is at this moment; with no presenter the key
    // is dropped.
    const ParticipantInfo* presenter = participants().presenter();
    if (!presenter)
        return;
    const QByteArray bytes = ModulePayloads::number(code);
    sendExtendedControl(70, presenter->id, bytes.constData(), bytes.size());
}

// ---- Received module messages ----

void Dlv::onStatusMessage(ControllerEvent& event)
{
    const QString text = ModulePayloads::readText(event.bytes(), event.byteLength());
    log("OnStatusMessage");
    if (!panel(SESSION_INFORMATION_PANEL))
        return;
    QString shortened;
    int attention = -1, id = 0, status = 0;
    // The list changes only if the text could be read and the id is known. The attention and
    // widget steps below do not depend on that; attention starts at -1 so that an unset value
    // draws none.
    if (ModulePayloads::readStatus(text, shortened, attention, id, status) && participants().findById(id))
        participants().setStatus(id, status);
    if (attention == 1)
        attendPanel(SESSION_INFORMATION_PANEL);
    if (SessionInformationWidget* w = sessionInformationWidget())
        w->applyStatusMessage(shortened);
}

void Dlv::onChatMessage(ControllerEvent& event)
{
    const QString text = ModulePayloads::readText(event.bytes(), event.byteLength());
    log("OnChatMessage");
    Panel* chat = panel(CHAT_PANEL);
    if (!chat || !chat->canOpen())
        return;
    attendPanel(CHAT_PANEL);
    showChatLine(text);
}

void Dlv::onCallInfoReceived(ControllerEvent& event)
{
    setCallInfo(ModulePayloads::readText(event.bytes(), event.byteLength()));
}

// Shared by the announcement and the request handlers. Unreadable bytes return false before any
// state changes. On success id and colour are filled for the caller, and the colour manager keeps
// the colour even for an id not listed.
bool Dlv::applyParticipantColor(ControllerEvent& event, int& id, QColor& colour)
{
    if (!ModulePayloads::readColor(event.bytes(), event.byteLength(), id, colour))
        return false;
    if (ParticipantInfo* entry = participants().findById(id))
        entry->color = colour;
    m_colorManager.setColor(id, colour);
    setChatOwnColor(id, colour);
    notifyPanelsOfState();
    // A refresh keeps the rows it has, swatches included.
    if (SessionInformationWidget* w = sessionInformationWidget())
        w->setParticipantColor(id, colour);
    return true;
}

void Dlv::onParticipantColor(ControllerEvent& event)
{
    int id = 0;
    QColor colour;
    log("OnParticipantColor");
    applyParticipantColor(event, id, colour);
}

void Dlv::onParticipantColorRequest(ControllerEvent& event)
{
    log("OnParticipantColorRequest");
    // The listeners pass a request only when its id is its sender's.
    if (!m_sessionCommunicator.organizer.load())
        return;
    int id = 0;
    QColor colour;
    // The requester is left out of the broadcast, having chosen the colour itself. An unreadable
    // request is not passed on.
    if (applyParticipantColor(event, id, colour))
        broadcastParticipantColor(id, colour, false);
}

void Dlv::onCompanyLogo(ControllerEvent& event)
{
    log("OnCompanyLogo, length: %d", event.byteLength());
    QImage picture;
    if (!ModulePayloads::readLogo(event.bytes(), event.byteLength(), picture))
        return;
    // Stored first, since showSessionLogo takes no argument and must find the picture already in
    // place.
    m_sessionLogo = picture;
    if (Panel* logo = panel(COMPANY_LOGO_PANEL))
        if (auto* widget = qobject_cast<CompanyLogoWidget*>(logo->createWidget(m_mainWindow->centralWidget())))
            widget->showSessionLogo();
}

void Dlv::restoreOwnLogo()
{
    m_sessionLogo = QImage();
    // Uses the existing widget only: creating one just to restore the logo would be pointless.
    if (Panel* logo = panel(COMPANY_LOGO_PANEL))
        if (auto* widget = qobject_cast<CompanyLogoWidget*>(logo->widget()))
            widget->restoreOwnLogo();
}

void Dlv::onUrlPushed(ControllerEvent& event)
{
    log("OnUrlPushed");
    // The listeners pass a push only from the presenter.
    const int length = event.byteLength();
    // Null bytes are read as an empty string of length 0, whatever length the event states.
    const QString url = fromHexUnicode(String(event.bytes() ? event.bytes() : "", event.bytes() ? length : 0));
    // show returns at once, so the dialog lives on the heap; a local one would be destroyed as
    // this handler returned.
    auto* dialog = new UrlPushOpenDialog(nullptr);
    dialog->setUrl(url);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}
