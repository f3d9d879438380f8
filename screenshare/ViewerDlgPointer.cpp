// ViewerDlg's pointers: the presenter's, which the control thread moves (moveCursor) with the
// cursor images the session thread delivers (setCursorImage, setPresenterId) and which are asked
// for while unknown; and the local one that remote control moves (ViewerDlgInput.cpp). Here too
// their repaint areas and their drawing in a paint (ViewerDlgPainting.cpp).
// Both trackers, the pointer mode, the presenter id and the held requests are under the picture
// lock; the cursor store's own lock is taken inside it. The workers reach the GUI thread through
// the redrawMouse and setWndMouseCursor signals, emitted once the picture lock is let go.

#include "screenshare/ViewerDlg.h"

#include "screenshare/IViewerCommunicator.h"

#include <QByteArray>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <vector>

ViewerDlg::MouseTracker ViewerDlg::presenterTracker()
{
    ScopedLock<Lock> hold(m_pictureLock);
    return m_presenterTracker;
}

ViewerDlg::MouseTracker ViewerDlg::localTracker()
{
    ScopedLock<Lock> hold(m_pictureLock);
    return m_localTracker;
}

void ViewerDlg::setShowPresenterPointer(bool show)
{
    {
        ScopedLock<Lock> hold(m_pictureLock);
        m_showPresenterPointer = show;
        setCurrentCursor(m_cursors.currentCursorId());
    }
    emit setWndMouseCursor();
}

bool ViewerDlg::showsPresenterPointer()
{
    ScopedLock<Lock> hold(m_pictureLock);
    return m_showPresenterPointer;
}

// With the picture lock held; the caller emits setWndMouseCursor() once it has let go, since on
// the GUI thread that signal runs a slot that takes the lock itself.
void ViewerDlg::setCurrentCursor(int id)
{
    m_cursors.setCurrentCursorId(id);
    m_cursors.lock();
    m_localTracker.cursorId = id;
    if (const DlvCursor* c = m_cursors.findCursor(id)) {
        m_presenterTracker.hotX = c->hotX;
        m_presenterTracker.hotY = c->hotY;
    }
    m_cursors.unlock();
}

void ViewerDlg::requestCursor(int id)
{
    if (!m_presenterKnown) {
        // Before the presenter is known a request would go to participant 0.
        if (std::find(m_heldRequests.begin(), m_heldRequests.end(), id) == m_heldRequests.end())
            m_heldRequests.push_back(id);
        return;
    }
    if (!m_communicator)
        return;
    const char data[4] = {char((uint32_t)id >> 24), char((uint32_t)id >> 16), char((uint32_t)id >> 8), char(id)};
    m_communicator->sendExtendedControl(CURSOR_REQUEST, m_presenterId, data, 4);
}

void ViewerDlg::moveCursor(int x, int y, int cursorId, int localMove)
{
    std::vector<int> requests;
    bool redraw = false;
    bool cursorChanged = false;
    {
        ScopedLock<Lock> hold(m_pictureLock);
        MouseTracker& t = m_presenterTracker;
        const int oldX = t.x, oldY = t.y;
        t.cursorId = cursorId;
        t.prevX = t.x;
        t.prevY = t.y;
        t.prevHotX = t.hotX;
        t.prevHotY = t.hotY;
        t.prevWidth = t.width;
        t.prevHeight = t.height;
        t.x = x;
        t.y = y;
        if (cursorId != m_cursors.currentCursorId()) {
            setCurrentCursor(cursorId);
            cursorChanged = true;
            if (cursorId == 0) {
                redraw = true;
            } else {
                const int nowSeconds = (int)(nowMs() / 1000);
                m_cursors.lock();
                DlvCursor* known = m_cursors.findCursor(cursorId);
                if (known) {
                    t.hotX = known->hotX;
                    t.hotY = known->hotY;
                    t.width = known->width;
                    t.height = known->height;
                    if (known->requestTime && known->requestTime <= nowSeconds) {
                        requests.push_back(cursorId);
                        known->requestTime = nowSeconds + CURSOR_RETRY_MS / 1000;
                    }
                    m_cursors.unlock();
                } else {
                    m_cursors.unlock();
                    DlvCursor substitute(m_defaultCursorImage, 2, 2);
                    QByteArray bytes;
                    substitute.serialize(bytes);
                    m_cursors.addCursor(cursorId, bytes, true);
                    m_cursors.lock();
                    if (DlvCursor* stored = m_cursors.findCursor(cursorId)) {
                        // The retry runs on the window's clock, which tests drive.
                        stored->requestTime = nowSeconds + CURSOR_RETRY_MS / 1000;
                        t.hotX = stored->hotX;
                        t.hotY = stored->hotY;
                        t.width = stored->width;
                        t.height = stored->height;
                    }
                    m_cursors.unlock();
                    requests.push_back(cursorId);
                }
            }
        }
        if (!redraw && (x != oldX || y != oldY)) {
            m_showPresenterPointer = remoteControl() ? !localMove : true;
            redraw = true;
        }
        for (int id : requests)
            requestCursor(id);
    }
    if (cursorChanged)
        emit setWndMouseCursor();
    if (redraw)
        emit redrawMouse(&m_presenterTracker);
}

void ViewerDlg::setCursorImage(int cursorId, const char* bytes, int length)
{
    if (!bytes || length <= 0)
        return;
    if (!m_cursors.addCursor(cursorId, QByteArray(bytes, length), false))
        return;
    {
        ScopedLock<Lock> hold(m_pictureLock);
        // Images come on the session thread, moves on the control thread: an answer may come
        // after the pointer has moved on to another cursor, which must stay the one shown.
        if (m_presenterTracker.cursorId != cursorId)
            return;
        setCurrentCursor(cursorId);
    }
    emit setWndMouseCursor();
}

void ViewerDlg::setPresenterId(int id, bool)
{
    ScopedLock<Lock> hold(m_pictureLock);
    m_presenterId = id;
    m_presenterKnown = true;
    std::vector<int> held;
    held.swap(m_heldRequests);
    for (int cursor : held)
        requestCursor(cursor);
}

void ViewerDlg::clearCursors()
{
    m_cursors.clear();
}

void ViewerDlg::onRedrawMouse(MouseTracker* tracker)
{
    if (!tracker)
        return;
    MouseTracker t;
    {
        ScopedLock<Lock> hold(m_pictureLock);
        t = *tracker;
    }
    const int left = std::min(t.x - t.hotX, t.prevX - t.prevHotX);
    const int top = std::min(t.y - t.hotY, t.prevY - t.prevHotY);
    const int right = std::max(t.x + t.width - t.hotX, t.prevX + t.prevWidth - t.prevHotX);
    const int bottom = std::max(t.y + t.height - t.hotY, t.prevY + t.prevHeight - t.prevHotY);
    const ViewGeometry g = geometryNow();
    int x0, y0, x1, y1;
    if (!g.screenToWidget(left, top, x0, y0) || !g.screenToWidget(right, bottom, x1, y1)) {
        update();
        return;
    }
    update(QRect(QPoint(x0 - 10, y0 - 10), QPoint(x1 + 1, y1 + 1)));
}

void ViewerDlg::drawPointer(QPainter& painter, const QRegion& area)
{
    ScopedLock<Lock> hold(m_pictureLock);
    MouseTracker& t = m_showPresenterPointer ? m_presenterTracker : m_localTracker;
    if (t.x < 0 || t.y < 0 || t.x > m_shownWidth || t.y > m_shownHeight)
        return;
    const ViewGeometry g = geometryNow();
    int wx, wy, ww, wh;
    if (!g.screenToWidget(t.x, t.y, wx, wy))
        return;
    m_cursors.lock();
    const DlvCursor* c = m_cursors.findCursor(m_cursors.currentCursorId());
    if (c) {
        // A paint that does not reach the pointer leaves it alone: scaling its image costs more
        // than a small box's whole repaint.
        if (m_stretchMode && g.scaleToWidget(c->width, c->height, ww, wh)) {
            if (c->width > 0 && c->height > 0 &&
                area.intersects(QRect(wx - c->hotX * ww / c->width, wy - c->hotY * wh / c->height, ww, wh)))
                c->drawScaled(&painter, wx, wy, ww, wh);
        } else if (area.intersects(QRect(wx - c->hotX, wy - c->hotY, c->width, c->height))) {
            c->draw(&painter, wx, wy);
        }
        t.cursorId = m_cursors.currentCursorId();
        t.width = c->width;
        t.height = c->height;
        t.hotX = c->hotX;
        t.hotY = c->hotY;
    }
    m_cursors.unlock();
}
