/*
 * Maintains a list of entries with visible flags, passes the own-windows flag and the curtain
 * colour to the screen producer, and feeds preview frames to the registered listeners. A change is
 * made under the recursive lock, goes to the producer where it concerns it, and then to the
 * listeners through notify, which tolerates listeners coming and going during the calls. Previews
 * meet in applyToFrame by two routes: a direct call with a frame, or the timer, which obtains a
 * frame itself when the session is not already supplying them. The curtain state is not evaluated
 * until reset has filled the list.
 */
#include "screenshare/CurtainManager.h"

#include "screenshare/DesktopDetector.h"
#include "screenshare/DesktopMonitor.h"
#include "screenshare/IScreenProducer.h"
#include "screenshare/ProviderCommunicator.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace {

struct FixedText {
    const char* name;
    const char* description;
    const char* icon;
};

// Indexed by FixedEntry, so the order must match the enum. The macros only mark the texts for
// translation; retranslate looks them up at run time, which lets a language change take effect.
const FixedText kFixed[CurtainManager::FIXED_ENTRIES] = {
    {QT_TRANSLATE_NOOP("CurtainManager", "New Applications"), QT_TRANSLATE_NOOP("CurtainManager", "New Applications"),
     ":/images/app_sel/new_apps.png"},
    {QT_TRANSLATE_NOOP("CurtainManager", "Desktop"), QT_TRANSLATE_NOOP("CurtainManager", "Desktop"),
     ":/images/app_sel/desktop.png"},
    {QT_TRANSLATE_NOOP("CurtainManager", "Taskbar & System Windows"),
     QT_TRANSLATE_NOOP("CurtainManager", "Taskbar and System windows"), ":/images/app_sel/taskbar.png"},
    {QT_TRANSLATE_NOOP("CurtainManager", "Wallpaper"), QT_TRANSLATE_NOOP("CurtainManager", "Wallpaper"),
     ":/images/app_sel/wallpaper.png"},
    {QT_TRANSLATE_NOOP("CurtainManager", "Orvane"), QT_TRANSLATE_NOOP("CurtainManager", "Orvane"),
     ":/images/tray/ti_viewers.png"},
};

QString translated(const char* text)
{
    return QCoreApplication::translate("CurtainManager", text);
}

} // namespace

CurtainManager::Hold::Hold(CurtainManager& manager) : m_manager(manager)
{
    m_manager.m_lock.lock();
}

CurtainManager::Hold::~Hold()
{
    // At depth 1 no notify loop is running further up the stack, so erasing the null slots cannot
    // shift an index that is still in use.
    if (m_manager.m_lock.depth() == 1) {
        auto& listeners = m_manager.m_listeners;
        listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
    }
    m_manager.m_lock.unlock();
}

CurtainManager::CurtainManager(Controller* controller, ViewerCount* viewers, ProviderCommunicator* presenter,
                               QObject* parent)
    : CurtainManager(DesktopMonitor::instance(true), controller, viewers, presenter, parent)
{
    // Set only after the delegated constructor has run, which leaves it false for a producer
    // passed in. The destructor releases the shared desktop monitor only when this is true.
    m_ownsProducer = true;
}

CurtainManager::CurtainManager(IScreenProducer* producer, Controller* controller, ViewerCount* viewers,
                               ProviderCommunicator* presenter, QObject* parent)
    : QObject(parent), m_initialized(false), m_producer(producer), m_ownsProducer(false), m_ownWindowsHidden(true),
      m_allVisible(false), m_viewerCount(0), m_curtainColor(-1), m_controller(controller), m_viewers(viewers),
      m_presenter(presenter)
{
    // The producer starts out agreeing with the flag: hidden until a reset says otherwise.
    if (m_producer)
        m_producer->setCaptureOption(false);
    connect(&m_timer, &QTimer::timeout, this, &CurtainManager::onTimer);
    m_timer.start(TIMER_MS);
}

CurtainManager::~CurtainManager()
{
    m_timer.stop();
    if (m_ownsProducer)
        DesktopMonitor::releaseInstance();
}

void CurtainManager::setTimerPeriod(int ms)
{
    if (ms <= 0)
        m_timer.stop();
    else
        m_timer.start(ms);
}

template <class Call>
void CurtainManager::notify(Call call)
{
    // Listeners added meanwhile already had the whole list replayed; removed ones are null.
    const size_t count = m_listeners.size();
    // Called with the lock held. It walks by index because a listener that registers another one
    // may make the vector reallocate, which would invalidate iterators. Each slot is read just
    // before its call, so a listener removed by an earlier one is skipped.
    for (size_t i = 0; i < count; ++i)
        if (EventListener* listener = m_listeners[i])
            call(listener);
}

void CurtainManager::addListener(EventListener* listener)
{
    if (!listener)
        return;
    Hold hold(*this);
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
        return;
    // Registered before the replay, so a change made by a callback during the replay is notified
    // to the new listener too.
    m_listeners.push_back(listener);
    listener->beginUpdate();
    // The fixed entries, then the application entries in the order they were added.
    std::vector<int> order;
    for (int i = 0; i < (int)m_entries.size() && i < FIXED_ENTRIES; ++i)
        order.push_back(i);
    // Application entries are stored newest first, so walking backwards gives the order they were
    // added. With eight entries the replay runs 0 to 4, then 7, 6, 5, and a listener that inserts
    // by addEntry's rule ends up with the same list.
    for (int i = (int)m_entries.size() - 1; i >= FIXED_ENTRIES; --i)
        order.push_back(i);
    for (int i : order) {
        // A listener calling back may change the list under the replay.
        if (i >= (int)m_entries.size())
            continue;
        // A copy, because a callback that changes the list could invalidate a reference into the
        // vector.
        const Entry e = m_entries[i];
        listener->entryAdded(e.id, e.name, e.description, e.icon, e.visible, e.available);
    }
    listener->setCurtainColor(-1);
    listener->endUpdate();
}

void CurtainManager::removeListener(EventListener* listener)
{
    Hold hold(*this);
    // The slot is nulled rather than erased, so a notify loop further up the stack keeps its
    // indexes. Outside a notification, the end of this hold drops the slot at once.
    std::replace(m_listeners.begin(), m_listeners.end(), listener, (EventListener*)nullptr);
}

void CurtainManager::ensureNativeMainWindow()
{
    // Widgets belong to the GUI thread; the frame filter's calls from the screen channel skip
    // this (reset made the native window already).
    if (QThread::currentThread() != thread())
        return;
    // Asking for winId() makes Qt create the native window if there is none yet.
    if (QWidget* window = m_mainWindow.data())
        window->winId();
}

void CurtainManager::refreshWindowList()
{
    // No window enumerator on X11: nothing is reported and nothing exists from index 5 on.
    ensureNativeMainWindow();
}

void CurtainManager::reset()
{
    ensureNativeMainWindow();
    const bool hidden = m_controller ? m_controller->hidesOwnWindows() : true;
    Hold hold(*this);
    // The flag and the producer are set before the list is rebuilt, so listeners hear of entry 4
    // when the producer already has the new option. Without a controller the windows count as
    // hidden.
    m_ownWindowsHidden = hidden;
    if (m_producer)
        m_producer->setCaptureOption(!hidden);
    // The entries are added with empty texts; retranslate then fills them in and sends
    // entryChanged for each, so listeners get the names in that second step.
    m_entries.clear();
    notify([](EventListener* l) { l->clearEntries(); });
    for (int i = 0; i < FIXED_ENTRIES; ++i)
        // Entry 4 says what the producer now does with our windows, so the list never claims a
        // curtain that is not there.
        addEntry(0, QString(), QString(), QIcon(QString::fromLatin1(kFixed[i].icon)), i == OWN_WINDOWS && !hidden,
                 i == OWN_WINDOWS);
    retranslate();
    refreshWindowList();
    // Set last: until the first reset completes, updateCurtainState does nothing. An empty list
    // would otherwise count as everything visible.
    m_initialized = true;
}

void CurtainManager::addEntry(int id, const QString& name, const QString& description, const QIcon& icon,
                              bool visible, bool available)
{
    Hold hold(*this);
    const Entry e{id, visible, name, description, icon, available};
    // With just the five fixed entries, appending already lands on index 5; from six on, the
    // insertion puts the new entry there. The notification carries no index, so listeners have to
    // follow the same rule.
    if (m_entries.size() < FIXED_ENTRIES + 1)
        m_entries.push_back(e);
    else
        m_entries.insert(m_entries.begin() + FIXED_ENTRIES, e);
    notify([&](EventListener* l) { l->entryAdded(id, name, description, icon, visible, available); });
}

void CurtainManager::retranslate()
{
    Hold hold(*this);
    for (int i = 0; i < FIXED_ENTRIES && i < (int)m_entries.size(); ++i) {
        m_entries[i].name = translated(kFixed[i].name);
        m_entries[i].description = translated(kFixed[i].description);
        // Copied because the callbacks may alter or clear the list; for the same reason the loop
        // checks the size again on every pass.
        const Entry e = m_entries[i];
        notify([&](EventListener* l) { l->entryChanged(i, e.name, e.description, e.icon); });
    }
}

void CurtainManager::setEntryVisible(int index, bool visible)
{
    Hold hold(*this);
    if (index < 0 || index >= (int)m_entries.size())
        return;
    m_entries[index].visible = visible;
    // The producer's option means "show our windows", so it takes visible as it is while the
    // stored flag is its inverse. For other entries only the stored flag changes and the listeners
    // are told.
    if (index == OWN_WINDOWS) {
        m_ownWindowsHidden = !visible;
        if (m_producer)
            m_producer->setCaptureOption(visible);
    }
    notify([&](EventListener* l) { l->entryVisibilityChanged(index, visible); });
}

void CurtainManager::setAll(bool visible)
{
    Hold hold(*this);
    // The size is read again on each pass since a listener may change the list. The lock stays
    // held throughout, so other threads cannot see the list half switched.
    for (int i = 0; i < (int)m_entries.size(); ++i)
        setEntryVisible(i, visible);
    m_allVisible = visible;
}

void CurtainManager::hideAll()
{
    setAll(false);
}

void CurtainManager::showAll()
{
    setAll(true);
}

bool CurtainManager::everyEntryVisible()
{
    // Entries nothing can hide hide nothing: they do not make a curtain.
    Hold hold(*this);
    // After a reset with own windows shown, entries 0 to 3 are not visible but also not available,
    // so they are skipped and the result is true. Hiding entry 4 makes it false.
    for (const Entry& e : m_entries)
        if (e.available && !e.visible)
            return false;
    return true;
}

void CurtainManager::updateCurtainState()
{
    if (!m_initialized || !DesktopDetector::isUsingSameDesktop())
        return;
    ensureNativeMainWindow();
    m_allVisible = everyEntryVisible();
}

void CurtainManager::applyToFrame(VideoFrame* frame)
{
    if (!frame)
        return;
    Hold hold(*this);
    // The lock is held across all the previews, so a slow listener delays every other thread that
    // needs the list.
    notify([&](EventListener* l) {
        if (l->isActive())
            l->showPreview(*frame);
    });
}

void CurtainManager::setCurtainColor(int rgb)
{
    Hold hold(*this);
    m_curtainColor = rgb;
    if (m_producer)
        m_producer->setCurtainColor(rgb);
    notify([&](EventListener* l) { l->setCurtainColor(rgb); });
}

void CurtainManager::notifyDesktopChanged()
{
    Hold hold(*this);
    notify([](EventListener* l) { l->listChanged(); });
}

void CurtainManager::notifySelectionChanged()
{
    notifyDesktopChanged();
}

void CurtainManager::updateViewerCount()
{
    // The timer reads this stored count rather than asking again, so it stays stale until this is
    // called after viewers come or go.
    m_viewerCount = m_viewers ? m_viewers->countViewers() : 0;
}

bool CurtainManager::activateMainWindow()
{
    if (!m_allVisible && DesktopDetector::isUsingSameDesktop())
        ensureNativeMainWindow();
    return true;
}

QString CurtainManager::unavailableReason()
{
    return tr("Viewers still see this: it cannot be hidden on X11.");
}

int CurtainManager::entryCount()
{
    Hold hold(*this);
    return (int)m_entries.size();
}

CurtainManager::Entry CurtainManager::entry(int index)
{
    Hold hold(*this);
    // Returns a copy that stays valid when the list changes; an index out of range gives a default
    // entry with id 0 and both flags false.
    return index >= 0 && index < (int)m_entries.size() ? m_entries[index] : Entry();
}

void CurtainManager::onTimer()
{
    refreshWindowList();
    const bool presenting = m_controller && m_controller->isPresenter();
    // While presenting in state 1 or 6 with viewers, previews already come from the outgoing
    // frames, and a capture here would duplicate them. With no viewers the timer carries on, so
    // the presenter still gets a preview.
    if (presenting) {
        const int state = m_controller->sessionState();
        // The screen channel's captures reach applyToFrame through the frame filter.
        if ((state == 1 || state == 6) && m_viewerCount != 0)
            return;
    }
    Hold hold(*this);
    // The capture is skipped when no listener wants a preview.
    bool anyActive = false;
    for (EventListener* l : m_listeners)
        if (l && l->isActive()) {
            anyActive = true;
            break;
        }
    if (!anyActive || !m_producer)
        return;
    // The presenter's own pause counts while presenting, otherwise the viewer's flag does. A
    // missing object counts as not paused. When paused, the last frame is shown again instead of a
    // new capture.
    const bool paused = presenting ? (m_presenter && m_presenter->isPaused())
                                   : (m_controller && m_controller->isViewerScreenPaused());
    m_producer->resolutionChanged();
    VideoFrame* frame = paused ? m_producer->lastFrame() : m_producer->captureScreen(nullptr, 100);
    // The overlays go into a copy of ours: the producer's frame is shared with the screen channel
    // and is what a pause shows again.
    if (!m_producer->copyFrame(frame, m_timerFrame))
        return;
    // The array is a member reused on every tick, so it is emptied first; otherwise the regions of
    // earlier ticks would still be in it when it is handed over.
    m_filterRegions.removeAll();
    if (m_controller)
        m_controller->drawFrameOverlays(&m_timerFrame, &m_filterRegions);
    applyToFrame(&m_timerFrame);
}
