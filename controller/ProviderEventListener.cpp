#include "controller/ProviderEventListener.h"

#include "base/QueuedCall.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/panels/ParticipantList.h"

#include "base/Log.h"
#include "codec/ImageOps.h"
#include "config/SessionSettings.h"
#include "config/WelcomeInfo.h"
#include "screenshare/CurtainManager.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPainter>
#include <QRegion>

namespace {

// The whole picture as a changed rectangle, right and bottom edges inclusive. It stops at
// width - 2 and height - 2, as every presenter marks it; it touches every 16-pixel box but for a
// width or height one more than a multiple of 16.
QRect wholePicture(const VideoFrame& frame)
{
    return QRect(QPoint(0, 0), QPoint(frame.width - 2, frame.height - 2));
}

// A viewer's answers to a watch request that are no acceptance.
constexpr int WATCH_REFUSED_TO_PRESENT = 5;
constexpr int WATCH_REFUSED_REMOTE_CONTROL = 6;
constexpr int WATCH_ALREADY_CONFIRMED = 7;

// GUI thread: a refusal to present ends the pause and the refusing viewer's participation, a
// refusal of remote control is only told, "already confirmed" only ends the pause.
void onWatchAnswer(Dlv& controller, int subType, int senderId)
{
    TrayManager& tray = controller.trayManager();
    switch (subType) {
    case WATCH_REFUSED_TO_PRESENT:
        controller.providerCommunicator().setPaused(false);
        controller.disconnectViewer(senderId);
        tray.showMessage(QCoreApplication::translate("Dlv", "The participant refused to become the presenter."));
        tray.updateState();
        break;
    case WATCH_REFUSED_REMOTE_CONTROL:
        tray.showMessage(QCoreApplication::translate("Dlv", "The participant refused to give you remote control."));
        break;
    case WATCH_ALREADY_CONFIRMED:
        controller.providerCommunicator().setPaused(false);
        tray.updateState();
        break;
    default:
        break;
    }
}

// Runs the call on the GUI thread, when a controller exists.
template <typename Call> void onGuiThread(Call call)
{
    if (Dlv* controller = Dlv::instance())
        postQueuedCall(controller, [call] {
            if (Dlv* gui = Dlv::instance())
                call(*gui);
        });
}

// One run of pixels of a row.
void reduceColours(int* pixels, int count, int quality)
{
    switch (quality) {
    case 0: ImageOps::toGray(pixels, count, 1); break;
    case 1: ImageOps::reduceTo9Bit(pixels, count, 1); break;
    case 2: ImageOps::reduceTo12Bit(pixels, count, 1); break;
    case 3: ImageOps::reduceTo15Bit(pixels, count, 1); break;
    default: break;
    }
}

} // namespace

const SessionCommunicator* ProviderEventListener::session() const
{
    if (ProviderCommunicator* communicator = m_communicator.load())
        return communicator->sessionCommunicator();
    return m_session.load();
}

ModuleSenderRule::Roles ProviderEventListener::roles() const
{
    if (ProviderCommunicator* communicator = m_communicator.load())
        return ModuleSenderRule::rolesOf(*communicator);
    return ModuleSenderRule::rolesOf(m_session.load(), 0);
}

void ProviderEventListener::onModuleMessage(int senderId, int subType, const char* data, int length)
{
    if (!ListenerPosts::admit(m_log.load(), "Presenter", roles(), senderId, subType, data, length))
        return;
    switch (subType) {
    case SessionSettings::SUBTYPE_SETTINGS_ON_JOIN:
        // Settings for a joining viewer: read here they would overwrite the presenter's own.
        if (Log* log = m_log.load())
            log->write("onModuleMessage Presenter: sub-type 21 from %d ignored: only a viewer applies it", senderId);
        return;
    case SessionSettings::SUBTYPE_SETTINGS_CHANGED:
        ListenerPosts::postSessionSettings(session(), senderId, subType, data, length);
        return;
    case Application::CLIPBOARD_SUBTYPE:
        ListenerPosts::passClipboard(roles().controlHolderId > 0, data, length);
        return;
    case WATCH_REFUSED_TO_PRESENT:
    case WATCH_REFUSED_REMOTE_CONTROL:
    case WATCH_ALREADY_CONFIRMED:
        onGuiThread([senderId, subType](Dlv& controller) { onWatchAnswer(controller, subType, senderId); });
        return;
    default:
        break;
    }
    ListenerPosts::relay(senderId, subType, data, length, {61, 64, 65, 66, 67, 68, 69, 70, 73, 75, 79});
}

bool ProviderEventListener::onRemoteInputEvent(int, int)
{
    if (CurtainManager* curtain = m_sources.curtain)
        onGuiThread([curtain](Dlv&) { curtain->activateMainWindow(); });
    return true;
}

void ProviderEventListener::onPausedScreenSent()
{
    onGuiThread([](Dlv& controller) { controller.repaintPauseSigns(); });
}

void ProviderEventListener::onGuiEvent(int type, void* object)
{
    if (!Dlv::instance()) {
        ProviderCommunicator::EventListener::onGuiEvent(type, object);
        return;
    }
    ListenerPosts::post(EVENT_PRESENTER_GUI_WORK, type, ControllerEvent::fromPointer(object));
}

void ProviderEventListener::filter(VideoFrame* frame, Array<QRect>* changed, bool outgoing, const Array<QRect>* areas)
{
    if (changed)
        changed->removeAll();
    if (!frame || frame->width <= 0 || frame->height <= 0 || frame->pixels.size() < frame->width * frame->height)
        return;
    const QRect picture(0, 0, frame->width, frame->height);
    // Where this call paints: the fresh parts of the frame, or all of it.
    QRegion paintArea;
    if (areas) {
        for (int i = 0; i < areas->size(); ++i)
            paintArea += (*areas)[i] & picture;
    } else {
        paintArea = picture;
    }
    bool overlaysChanged = false;
    if (m_sources.curtain)
        m_sources.curtain->updateCurtainState();
    if (m_sources.presenterInSession && m_sources.presenterInSession()) {
        bool shown = false;
        if (m_sources.welcome) {
            const bool wasShown = m_welcomeShown;
            m_sources.welcome->processFrame(frame, ParticipantList::instance()->count() > 1);
            shown = m_sources.welcome->isActive();
            // The welcome screen covers the whole picture while it shows and once after.
            overlaysChanged = shown || (outgoing && wasShown);
        }
        if (outgoing)
            m_welcomeShown = shown;
        else if (changed)
            changed->add(wholePicture(*frame));
    }
    const QImage overlay = m_sources.whiteboardOverlay ? m_sources.whiteboardOverlay() : QImage();
    const bool drawOverlay = !overlay.isNull() && m_sources.sameDesktop && m_sources.sameDesktop();
    QRect area = drawOverlay && m_sources.overlayArea ? m_sources.overlayArea() : QRect();
    if (drawOverlay && area.isEmpty())
        area = overlay.rect();
    if (drawOverlay && !paintArea.isEmpty()) {
        QImage image(reinterpret_cast<uchar*>(frame->pixels.data()), frame->width, frame->height, frame->width * 4,
                     QImage::Format_RGB32);
        QPainter painter(&image);
        painter.setClipRegion(paintArea);
        painter.setOpacity(0.85);
        painter.drawImage(image.rect(), overlay, area);
        painter.end();
        // Painting sets the top byte; captured words keep it 0, and an opaque black would match
        // the encoder's box mark.
        for (const QRect& r : paintArea)
            for (int y = r.top(); y <= r.bottom(); ++y) {
                int* row = frame->pixels.data() + (size_t)y * frame->width;
                for (int x = r.left(); x <= r.right(); ++x)
                    row[x] &= 0x00FFFFFF;
            }
    }
    if (outgoing) {
        // A drawing that came, went, moved or changed is painted again all over.
        if (drawOverlay != !m_lastOverlay.isNull() || (drawOverlay && (area != m_lastOverlayArea || overlay != m_lastOverlay)))
            overlaysChanged = true;
        m_lastOverlay = drawOverlay ? overlay : QImage();
        m_lastOverlayArea = area;
    }
    const int quality = m_sources.pictureQuality ? m_sources.pictureQuality() : -1;
    for (const QRect& r : paintArea)
        for (int y = r.top(); y <= r.bottom(); ++y)
            reduceColours(frame->pixels.data() + (size_t)y * frame->width + r.left(), r.width(), quality);
    // The mark is for the encoder's next picture: a timer picture taking it would leave the
    // outgoing one unmarked. The timer applies the curtain to its own picture.
    if (!outgoing)
        return;
    if (m_appliedQuality.exchange(quality) != quality)
        overlaysChanged = true;
    if (overlaysChanged && changed)
        changed->add(wholePicture(*frame));
    if (m_sources.curtain)
        m_sources.curtain->applyToFrame(frame);
}
