/*
 * Turns user input into requests to m_player, and the engine's reports back into the state of the
 * control bar and the scene. Opening a recording goes through openFile and then onFileOpened,
 * which sets title, session id and duration before a position is shown. The picture is laid out in
 * one of two modes, actual size or stretched, switched in applyStretch so that window, scene and
 * zoom icon agree. m_fullScreen changes before the window state does, because the event handlers
 * read it during the switch.
 */
#include "player/Tapeloom.h"

#include "player/ControlBar.h"
#include "player/DrawingScene.h"
#include "player/PlayerClock.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGraphicsProxyWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QUrl>

#include <cmath>

void FileTypeAccess::clear()
{
    for (QString* s : {&extension, &description, &contentType, &typeId, &openCommand, &openWithCommand,
                       &defaultIcon, &shellNew, &verb, &friendlyName, &application})
        s->clear();
}

Tapeloom::Tapeloom(QWidget* parent, PlayerClock* clock)
    : QGraphicsView(parent), m_scene(nullptr), m_controlBar(nullptr), m_player(clock), m_duration(0),
      m_speed(1), m_stretched(true), m_fullScreen(false), m_ctrlHeld(false), m_playAfterOpen(false)
{
    m_title = tr("Tapeloom");
    m_speed = m_player.requestedSpeed();
    m_controlBar = new ControlBar(this, nullptr);
    m_scene = new DrawingScene(this, nullptr);
    m_scene->addControlBar(m_controlBar);
    setScene(m_scene);
    setInitialGeometry();
    setRenderHint(QPainter::SmoothPixmapTransform);
    // The engine is given its window and scene before start(), so it has both from the moment it
    // runs.
    m_player.attachWindow(this);
    m_player.setScene(m_scene);
    m_player.initialize();
    m_player.start();
    onPlayerStatus(PLAYER_IDLE);
    setWindowTitle(m_title);
    setAcceptDrops(true);
    setStyleSheet("border: none;");
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &Tapeloom::onSliderMoved);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &Tapeloom::onSliderMoved);
    connect(this, &Tapeloom::calcStretch, this, &Tapeloom::calcFullscreenStretched);
    if (QScreen* s = QGuiApplication::primaryScreen())
        connect(s, &QScreen::availableGeometryChanged, this, &Tapeloom::onAvailableAreaChanged);
    registerFileType();
}

Tapeloom::~Tapeloom()
{
    // Stopping the playback thread comes first, because the engine was given this scene and, as a
    // member, outlives the body of this destructor. The view lets go of the scene before it is
    // deleted.
    m_player.Thread::stop(true);
    setScene(nullptr);
    // The proxy owns the bar once embedded; the scene deletes both.
    delete m_scene;
}

void Tapeloom::registerFileType()
{
    FileTypeAccess access;
    const QString program = QCoreApplication::arguments().value(0);
    access.extension = "vq4";
    access.openCommand = program + " \"%1\"";
    access.openWithCommand = access.openCommand;
    access.typeId = "Delvarosquinta.Recorded.Session";
    access.defaultIcon = program + ",1";
    access.registerType();
}

QRect Tapeloom::availableArea() const
{
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Hours do not wrap at 24 and may take more than two digits. For 3725 seconds: 3725 / 3600 is 1,
// 62 whole minutes less 60 leave 2, and 3725 % 60 is 5, giving 01:02:05.
QString Tapeloom::formatTime(quint64 s)
{
    auto two = [](quint64 v) { return v < 10 ? "0" + QString::number(v) : QString::number(v); };
    return two(s / 3600) + ":" + two(s / 60 - 60 * (s / 3600)) + ":" + two(s % 60);
}

QString Tapeloom::formatSessionId(const QString& id)
{
    // Only a nine-character id is grouped, so 123456789 becomes 123-456-789; other lengths come
    // back unchanged.
    if (id.size() != 9)
        return id;
    return id.mid(0, 3) + "-" + id.mid(3, 3) + "-" + id.mid(6, 3);
}

void Tapeloom::openCommandLineFile(const QStringList& arguments)
{
    if (arguments.size() < 2)
        return;
    // Opening can be held up by a message box, and the window may be closed meanwhile. So m_closed
    // is tested after openFile and again after onFileOpened, which may show a box of its own.
    if (m_player.openFile(arguments.at(1)) && !m_closed) {
        onFileOpened();
        if (!m_closed)
            onBtnPlayClicked();
    }
}

void Tapeloom::closeWithoutAsking()
{
    m_player.stop(false);
    close();
}

void Tapeloom::seekTo(qint64 seconds)
{
    m_player.requestSeek(seconds, SEEK_ABSOLUTE);
}

void Tapeloom::setTitleFile(const QString& title)
{
    m_title = title;
    setWindowTitle(title);
}

void Tapeloom::onFileOpened()
{
    m_title = tr("Tapeloom") + " - " + m_player.fileName();
    setWindowTitle(m_title);
    const RecordingHeader& header = m_player.recordingHeader();
    // The id field need not end in a NUL: strnlen stops at the field's size, so a completely
    // filled one is not read past its end.
    const QString id = QString::fromLatin1(header.sessionId, (int)strnlen(header.sessionId, sizeof(header.sessionId)));
    m_sessionId = formatSessionId(id);
    m_controlBar->setSessionId(m_sessionId);
    // The total shown is what the records reach, never a length cut off the file.
    m_duration = m_player.playableDuration() / 1000;
    // Whole seconds: 90500 ms give 90 and the text 00:01:30. The text has to be set before
    // onPlayerPositionChanged(0), which appends it to the position.
    m_durationText = formatTime(m_duration);
    m_controlBar->setDuration((int)m_duration);
    onPlayerPositionChanged(0);
    if (m_player.endsEarly()) {
        QMessageBox box(QMessageBox::Warning, "Tapeloom",
                        tr("The recording ends early, at %1 of its %2: the rest of the file is missing or damaged, "
                           "so playback stops there.")
                                .arg(m_durationText, formatTime(header.duration / 1000)) +
                            "\n" + m_player.path(),
                        QMessageBox::Ok, this);
        box.exec();
    }
}

void Tapeloom::onBtnOpenClicked()
{
    m_playAfterOpen = false;
    if (recordingOpened())
        m_player.stop();
    if (m_player.openFile(QString())) {
        onFileOpened();
        if (m_player.status() != PLAYER_INDEXING)
            onPlayerStatus(m_player.status());
    }
}

void Tapeloom::onBtnStopClicked()
{
    m_player.stop();
}

// One button for play and pause, without effect while an index is being built. Ctrl counts as
// released once playing is requested, so seeking goes back to small steps until it is pressed
// again.
void Tapeloom::onBtnPlayClicked()
{
    const int s = m_player.status();
    if (s == PLAYER_INDEXING)
        return;
    if (s == PLAYER_PLAYING) {
        m_player.pause();
        return;
    }
    m_ctrlHeld = false;
    m_player.play();
}

// -2 is the code for half speed; other values are plain multiples, as 4 gives 4x.
static QString speedText(int speed)
{
    return speed == -2 ? QString("1/") + "2" + "x" : QString::number(speed) + "x";
}

// The step below 1 jumps to -2, and there the button has no further effect, so from 20 down the
// values 0 and -1 are not reached. onBtnIncSpeedClicked mirrors this, going from -2 straight to 1.
void Tapeloom::onBtnDecSpeedClicked()
{
    if (m_speed == -2)
        return;
    m_speed = m_speed == 1 ? -2 : m_speed - 1;
    m_player.setRequestedSpeed(m_speed);
    m_controlBar->setSpeedText(speedText(m_speed));
}

void Tapeloom::onBtnIncSpeedClicked()
{
    if (m_speed >= 20)
        return;
    m_speed = m_speed == -2 ? 1 : m_speed + 1;
    m_player.setRequestedSpeed(m_speed);
    m_controlBar->setSpeedText(speedText(m_speed));
}

void Tapeloom::onBtnBackwordClicked()
{
    m_player.requestSeek(m_ctrlHeld ? -10 : -2, SEEK_RELATIVE);
}

void Tapeloom::onBtnForwardClicked()
{
    m_player.requestSeek(m_ctrlHeld ? 10 : 2, SEEK_RELATIVE);
}

// Toggles the two layouts. In full screen the stretched one leaves the window's size alone, while
// stretchToWindow would resize it.
void Tapeloom::onBtnZoomClicked()
{
    if (m_stretched)
        showActualSize();
    else if (m_fullScreen)
        calcFullscreenStretched();
    else
        stretchToWindow();
}

void Tapeloom::onBtnFullScreenClicked()
{
    if (m_fullScreen) {
        // The flag is changed before the window state, since the resize and state events that
        // follow read it to choose what to do.
        m_fullScreen = false;
        m_controlBar->setFullScreenIcon(false);
        showNormal();
    } else {
        m_fullScreen = true;
        m_controlBar->setFullScreenIcon(true);
        showFullScreen();
    }
    if (m_stretched)
        emit calcStretch();
}

void Tapeloom::onPlayerStatus(int status)
{
    // Reports of the playback thread arrive queued, after what this thread did meanwhile: a state
    // that the engine has already left is followed by the report of the one it is in. Playing and
    // Paused show the playback mode too, since the Idle report after indexing may be such a one.
    if (status != m_player.status())
        return;
    if (status == PLAYER_IDLE || status == PLAYER_STOPPING || status == PLAYER_PLAYING || status == PLAYER_PAUSED) {
        m_controlBar->showPlaybackMode();
        m_controlBar->updateButtons(recordingOpened(), status);
    } else if (status == PLAYER_INDEXING) {
        m_controlBar->showIndexingMode();
    }
    m_scene->seeking = status == PLAYER_SEEKING;
}

void Tapeloom::onPlayerPositionChanged(quint64 seconds)
{
    m_controlBar->setTime(formatTime(seconds) + " / " + m_durationText, (int)seconds);
}

void Tapeloom::onInvalidFileFormat()
{
    QMessageBox box(QMessageBox::Critical, "Tapeloom", tr("This is invalid file."), QMessageBox::Ok, this);
    box.exec();
}

void Tapeloom::onSliderMoved()
{
    placeControlBar();
}

void Tapeloom::applyStretch(bool stretched)
{
    m_stretched = stretched;
    m_scene->stretch = stretched;
    m_controlBar->setZoomIcon(stretched);
}

void Tapeloom::showActualSize()
{
    applyStretch(false);
    int w, h;
    m_scene->frameSize(w, h);
    if (w == 0 || h == 0)
        return;
    m_scene->setSceneRect(0, 0, w, h);
    m_scene->updateView();
    placeControlBar();
}

void Tapeloom::showFullScreenFrame(int w, int h)
{
    applyStretch(false);
    m_scene->setSceneRect(0, 0, w, h);
    m_scene->updateView();
    placeControlBar();
}

void Tapeloom::stretchToWindow()
{
    applyStretch(true);
    QRectF r = rect();
    m_scene->fitRect(r);
    resize(r.size().toSize());
    m_scene->setSceneRect(r);
    m_scene->updateScaledSize();
    m_scene->updateView();
    placeControlBar();
}

void Tapeloom::calcFullscreenStretched()
{
    applyStretch(true);
    QRectF r = rect();
    m_scene->fitRect(r);
    m_scene->setSceneRect(r);
    m_scene->updateView();
    placeControlBar();
}

bool Tapeloom::frameExtra(int& dw, int& dh) const
{
    // Both values are written whatever the result. True with zeros means that no frame is waited
    // for: the window is frameless or hidden.
    dw = frameGeometry().width() - width();
    dh = frameGeometry().height() - height();
    const bool framed = dw > 0 || dh > 0 || (windowFlags() & Qt::FramelessWindowHint) || !isVisible();
    return framed;
}

// Whole window, frame included, within the available area: a client area of the picture's aspect
// that fits the area less the frame, centred in the area.
void Tapeloom::fitWindowToFrame(int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    const QRect a = availableArea();
    int dw, dh;
    // m_fitted keeps the picture's own size, not the window's, so onAvailableAreaChanged can fit
    // afresh from it. Once the frame is known, m_fitPending is emptied before move() and resize()
    // below, whose events come back through event() and would otherwise start the fit again.
    m_fitted = QSize(w, h);
    m_fitPending = frameExtra(dw, dh) ? QSize() : QSize(w, h);
    // At least 1, so a frame larger than the area cannot give a zero or negative room, which is a
    // divisor below.
    const int roomW = std::max(1, a.width() - dw);
    const int roomH = std::max(1, a.height() - dh);
    int cw = w, ch = h;
    if (w <= roomW && h <= roomH) {
        applyStretch(false);
    } else {
        applyStretch(true);
        // A picture wider in shape than the room is limited by the width, any other by the height.
        // Example: 1920 by 1080 in an area of 1366 by 768 with a frame of 2 by 30 has room for
        // 1364 by 738; 1.78 is below 1.85, so the height becomes 738 and the width 1920 * 738 /
        // 1080 = 1312.
        if ((double)w / h > (double)roomW / roomH) {
            cw = roomW;
            ch = std::max(1, (int)std::trunc((double)h * roomW / w));
        } else {
            ch = roomH;
            cw = std::max(1, (int)std::trunc((double)w * roomH / h));
        }
    }
    m_scene->setSceneRect(0, 0, cw, ch);
    // move() places the outer frame while resize() sets the client area, so the frame counts in
    // the centring. In that example the window starts (1366 - 1314) / 2 = 26 from the area's left
    // edge.
    move(a.left() + (a.width() - (cw + dw)) / 2, a.top() + (a.height() - (ch + dh)) / 2);
    resize(cw, ch);
}

// A panel that appears or goes (the tray starting after the player) changes the room.
void Tapeloom::onAvailableAreaChanged()
{
    if (m_fullScreen || m_fitted.isEmpty() || isMaximized())
        return;
    // A window still wholly inside the area stays where the user put it.
    if (!availableArea().contains(frameGeometry()))
        fitWindowToFrame(m_fitted.width(), m_fitted.height());
}

void Tapeloom::setInitialGeometry()
{
    const QRect a = availableArea();
    const int w = m_controlBar->width();
    const int h = (int)std::trunc((double)a.height() * w / a.width());
    setGeometry((a.width() - w) / 2, (a.height() - h) / 2, w, h);
    placeControlBar();
    m_scene->setSceneRect(0, 0, 1, 1);
}

void Tapeloom::placeControlBar()
{
    QGraphicsProxyWidget* proxy = m_scene ? m_scene->controlBarProxy() : nullptr;
    if (!proxy)
        return;
    // The bar lives in scene coordinates, so the scene point at the view's top left corner is
    // added to keep it at the bottom centre while scrolling. With a 1280 by 720 viewport, a 640 by
    // 60 bar and that point at 0, 0, it goes to 320, 660.
    const QPointF p = mapToScene(0, 0);
    const QSize v = viewport()->size();
    const QSizeF b = proxy->size();
    proxy->setPos(std::trunc((v.width() - b.width()) / 2 + p.x()), std::trunc(v.height() + p.y() - b.height()));
}

QRectF Tapeloom::visibleSceneRect() const
{
    return mapToScene(viewport()->rect()).boundingRect();
}

bool Tapeloom::event(QEvent* e)
{
    // Takes up a fit made before the frame's size was known. Frames still reported as zero are
    // passed over, and fitWindowToFrame empties m_fitPending once the frame is there, so the
    // repeat happens once per fit.
    if (!m_fitPending.isEmpty() && !m_fullScreen &&
        (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show)) {
        int dw, dh;
        if (frameExtra(dw, dh) && (dw > 0 || dh > 0)) {
            const QSize picture = m_fitPending;
            fitWindowToFrame(picture.width(), picture.height());
        }
    }
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized)) {
        if (!m_fullScreen)
            onBtnFullScreenClicked();
        else if (!(windowState() & Qt::WindowFullScreen))
            // The window manager's maximise landed after our switch and replaced it: switch again.
            showFullScreen();
    }
    return QGraphicsView::event(e);
}

void Tapeloom::mousePressEvent(QMouseEvent* e)
{
    QGraphicsView::mousePressEvent(e);
    if (e->button() == Qt::RightButton)
        onBtnZoomClicked();
}

void Tapeloom::mouseDoubleClickEvent(QMouseEvent* e)
{
    QGraphicsView::mouseDoubleClickEvent(e);
    QGraphicsProxyWidget* proxy = m_scene->controlBarProxy();
    // The bar's rectangle is brought into view coordinates to compare it with the mouse position:
    // a double click on the bar must not switch full screen.
    const QRect bar = proxy ? mapFromScene(proxy->sceneBoundingRect()).boundingRect() : QRect();
    if (e->button() == Qt::LeftButton && !bar.contains(e->position().toPoint()) && recordingOpened())
        onBtnFullScreenClicked();
}

void Tapeloom::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Space:
        if (m_player.status() == PLAYER_PLAYING)
            m_player.pause();
        else if (m_player.status() == PLAYER_PAUSED)
            m_player.play();
        break;
    // Escape works in two steps: the first press leaves full screen, the next stops the engine.
    case Qt::Key_Escape:
        if (m_fullScreen)
            onBtnFullScreenClicked();
        else if (m_player.status() != PLAYER_IDLE)
            m_player.stop();
        break;
    case Qt::Key_Left:
        onBtnBackwordClicked();
        break;
    case Qt::Key_Right:
        onBtnForwardClicked();
        break;
    case Qt::Key_Control:
        m_ctrlHeld = true;
        break;
    case Qt::Key_F11:
        if (m_ctrlHeld)
            onBtnZoomClicked();
        break;
    case Qt::Key_F12:
        if (m_ctrlHeld)
            onBtnFullScreenClicked();
        break;
    default:
        break;
    }
}

void Tapeloom::keyReleaseEvent(QKeyEvent* e)
{
    QGraphicsView::keyReleaseEvent(e);
    if (e->key() == Qt::Key_Control)
        m_ctrlHeld = false;
}

void Tapeloom::resizeEvent(QResizeEvent* e)
{
    QGraphicsView::resizeEvent(e);
    // Full screen arrives after the switch was asked for: fit the picture to the final size.
    if (m_fullScreen && m_stretched)
        calcFullscreenStretched();
    placeControlBar();
    m_scene->updateScaledSize();
}

void Tapeloom::closeEvent(QCloseEvent* e)
{
    m_player.stop();
    // Bounded: a playback thread that is gone or stuck cannot hold the window open.
    const uint64_t start = PlayerClock::system().now();
    // Waits in steps of 20 ms until the engine is idle, its thread has ended or guiWaitLimitMs has
    // passed. Time comes from the system clock, not from the one given to the constructor, so a
    // substituted clock has no influence on the limit.
    while (m_player.status() != PLAYER_IDLE && m_player.playbackThreadRuns() &&
           PlayerClock::system().now() - start < (uint64_t)m_player.guiWaitLimitMs)
        PlayerClock::system().sleep(20);
    m_player.Thread::stop(true);
    // Tells openCommandLineFile, which may be waiting behind a box, not to go on to play.
    m_closed = true;
    e->accept();
}

// Qt delivers the drop only if the drag was accepted. The test is for URLs alone; what they name
// is first looked at in dropEvent.
void Tapeloom::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
    else
        e->ignore();
}

void Tapeloom::dragMoveEvent(QDragMoveEvent* e)
{
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
    else
        e->ignore();
}

void Tapeloom::dragLeaveEvent(QDragLeaveEvent* e)
{
    e->accept();
}

void Tapeloom::dropEvent(QDropEvent* e)
{
    m_playAfterOpen = true;
    if (!e->mimeData()->hasUrls()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    const QString path = QFileInfo(e->mimeData()->urls().first().toLocalFile()).absoluteFilePath();
    if (recordingOpened())
        m_player.stop();
    if (m_player.openFile(path)) {
        onFileOpened();
        // A recording with an index is already playing.
        if (m_player.status() != PLAYER_INDEXING)
            onPlayerStatus(m_player.status());
    }
}
