/*
 * Keeps the list of click pointers and carries each click to its window. A click either re-emits
 * showUp on the pointer already listed or queues onCreateViewerPointer, which builds the window,
 * lists it and then emits showUp itself. The thread's loop sweeps out expired pointers, and the
 * sweep, the cap and departures all end in remove. Colours, arrow and owner are read when a
 * pointer is built, so they should be set before clicks arrive.
 */
#include "screenshare/ViewerClicksThread.h"

#include "screenshare/ColorManager.h"
#include "screenshare/DesktopMonitor.h"
#include "screenshare/ProviderCommunicator.h"
#include "screenshare/ViewerClickPointer.h"

#include "base/Exception.h"
#include "base/System.h"

#include <algorithm>

ViewerClicksThread::ViewerClicksThread()
    : m_owner(nullptr), m_colorManager(nullptr), m_textColor(Qt::black), m_frameColor(Qt::black),
      m_fillColor(Qt::white), m_fillTopColor(180, 180, 80)
{
    connect(this, &ViewerClicksThread::createViewerPointer, this, &ViewerClicksThread::onCreateViewerPointer,
            Qt::QueuedConnection);
}

ViewerClicksThread::~ViewerClicksThread()
{
    // The sweep uses the same list, so the thread is stopped before the windows are deleted. They
    // are deleted directly here, without the owner's events that remove sends.
    stop(true);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (ViewerClickPointer* pointer : m_pointers) {
        pointer->hide();
        delete pointer;
    }
    m_pointers.clear();
}

void ViewerClicksThread::setColors(const QColor& text, const QColor& frame, const QColor& fill, const QColor& fillTop)
{
    m_textColor = text;
    m_frameColor = frame;
    m_fillColor = fill;
    m_fillTopColor = fillTop;
}

int ViewerClicksThread::scaled(int ms) const
{
    return m_owner ? m_owner->scaled(ms) : ms;
}

int ViewerClicksThread::count()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return (int)m_pointers.size();
}

void ViewerClicksThread::run()
{
    int64_t check = System::currentTimeMillis();
    try {
        while (!isStopRequested()) {
            const int64_t now = System::currentTimeMillis();
            if (now >= check) {
                removeExpired();
                // The next sweep is counted from the planned time, not from now. Since sweeps are
                // an interval apart, a pointer can outlive its expiry by about that long.
                check += scaled(SWEEP_MILLIS);
            }
            Thread::sleep((uint64_t)scaled(SWEEP_MILLIS));
        }
        throw ThreadStopException();
    } catch (ThreadStopException&) {
    }
}

QColor ViewerClicksThread::colourOf(int participantId)
{
    return m_colorManager ? m_colorManager->color(participantId) : QColor(Qt::blue);
}

// The caller holds the lock. A non-zero id alone decides and the name is ignored; id 0 falls back
// to the name. With id 0 and an empty name nothing matches, so each such click makes a new
// pointer.
ViewerClickPointer* ViewerClicksThread::find(int participantId, const QString& name)
{
    for (ViewerClickPointer* pointer : m_pointers) {
        if (participantId != 0 ? pointer->participantId == participantId
                               : !name.isEmpty() && pointer->name == name)
            return pointer;
    }
    return nullptr;
}

void ViewerClicksThread::showClick(int x, int y, int participantId, const QString& name)
{
    DesktopMonitor::capturedToDesktop(x, y);
    // Cut before the search because pointers store the cut name; a longer one with id 0 would not
    // be found again.
    const QString shown = name.left(MAX_NAME_LENGTH);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (ViewerClickPointer* pointer = find(participantId, shown)) {
        // Emitted under the lock, so the pointer can't be taken off the list between being found
        // and being signalled.
        emit pointer->showUp(x, y, (quint64)scaled(DISPLAY_MILLIS));
        return;
    }
    emit createViewerPointer(x, y, participantId, shown);
}

void ViewerClicksThread::onCreateViewerPointer(int x, int y, int participantId, QString name)
{
    ViewerClickPointer* pointer = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // Two clicks queued before the first window existed make one pointer.
        if ((pointer = find(participantId, name)) == nullptr) {
            pointer = new ViewerClickPointer(participantId, name);
            pointer->textColor = m_textColor;
            pointer->frameColor = m_frameColor;
            pointer->fillColor = m_fillColor;
            pointer->fillTopColor = m_fillTopColor;
            // Draws with the colours just assigned, so it has to follow them.
            pointer->buildPicture(m_arrow, colourOf(participantId).rgb());
            // Makes room before adding, so the list stays within MAX_POINTERS. The front is the
            // pointer created first, even if it was clicked most recently.
            while ((int)m_pointers.size() >= MAX_POINTERS)
                remove(m_pointers.front());
            m_pointers.push_back(pointer);
            if (m_owner)
                m_owner->eventListener()->onOwnWindowAdded((unsigned long)pointer->winId());
        }
    }
    emit pointer->showUp(x, y, (quint64)scaled(DISPLAY_MILLIS));
}

void ViewerClicksThread::updatePointerColor(int participantId, const QString& name)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The colour is looked up by the pointer's own id, since a match by name comes with an
    // argument of 0.
    if (ViewerClickPointer* pointer = find(participantId, name))
        pointer->buildPicture(m_arrow, colourOf(pointer->participantId).rgb());
}

// Needs the lock held and a pointer that is in the list, because erasing end() is undefined. It
// leaves the list before being handed over for deletion, so find can't return it afterwards.
void ViewerClicksThread::remove(ViewerClickPointer* pointer)
{
    m_pointers.erase(std::find(m_pointers.begin(), m_pointers.end(), pointer));
    if (m_owner) {
        m_owner->eventListener()->onOwnWindowRemoved(pointer->windowId);
        m_owner->eventListener()->onGuiEvent(ProviderCommunicator::GUI_DELETE_POINTER, pointer);
    } else {
        pointer->deleteLater();
    }
}

void ViewerClicksThread::removeParticipant(int participantId, const QString&)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Collected first, because remove erases from m_pointers and would invalidate the loop's
    // iterator.
    std::vector<ViewerClickPointer*> leaving;
    for (ViewerClickPointer* pointer : m_pointers)
        if (pointer->participantId == participantId)
            leaving.push_back(pointer);
    for (ViewerClickPointer* pointer : leaving)
        remove(pointer);
}

void ViewerClicksThread::removeAll()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    while (!m_pointers.empty())
        remove(m_pointers.front());
}

void ViewerClicksThread::removeExpired()
{
    const uint64_t now = (uint64_t)System::currentTimeMillis();
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Gathered before removal for the same reason as in removeParticipant. With a click at 10000
    // and an unscaled 5000 ms display, the pointer qualifies from 15000 on.
    std::vector<ViewerClickPointer*> expired;
    for (ViewerClickPointer* pointer : m_pointers)
        // Not yet shown (expiry 0) counts as fresh: its showUp is still queued.
        if (pointer->expiry != 0 && pointer->expiry <= now)
            expired.push_back(pointer);
    for (ViewerClickPointer* pointer : expired)
        remove(pointer);
}
