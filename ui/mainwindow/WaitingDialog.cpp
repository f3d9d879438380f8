/*
 * Turns waits opened on any thread into a delayed, centred busy box over the dimmed main window. A
 * WaitingDialogPrivate raises the shared count and asks for a show; the show slot prepares text,
 * position, toolbar and menu at once but leaves the visible part to a single-shot timer. The hide
 * slot undoes this and stops the timer, so a wait shorter than the delay shows no box.
 */
#include "ui/mainwindow/WaitingDialog.h"

#include "ui/mainwindow/MainWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMovie>
#include <QMutexLocker>
#include <QPainter>

#include <memory>

namespace {

std::atomic<WaitingDialog*> s_instance{nullptr};
// Two atomics in one: the pointer may be read while it is being set, and the number it points to
// is changed by several threads at once. Null switches counting off.
std::atomic<std::atomic<int>*> s_waitingCount{nullptr};

}  // namespace

WaitingDialog::WaitingDialog(QWidget* parent) : QFrame(parent)
{
    setObjectName("WaitingDialogClass");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);
    resize(180, 42);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);

    m_lblText = new QLabel(this);
    m_lblText->setObjectName("m_lblText");
    m_lblText->setGeometry(40, 12, 140, 20);
    m_lblText->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    m_lblText->setText(QCoreApplication::translate("WaitingDialogClass", "Testing connection..."));

    m_lblLoadingImage = new QLabel(this);
    m_lblLoadingImage->setObjectName("m_lblLoadingImage");
    m_lblLoadingImage->setGeometry(10, 5, 30, 30);
    m_movie = new QMovie(":/images/decoration/loading_animated.gif", QByteArray(), this);
    m_lblLoadingImage->setMovie(m_movie);

    // A window of its own rather than a child area, since window opacity applies only to top-level
    // windows. It belongs to the same parent as the overlay, so either of the two may be destroyed
    // first.
    m_cover = new QFrame(parent, Qt::Window | Qt::FramelessWindowHint);
    m_cover->setWindowOpacity(0.5);
    m_cover->setStyleSheet("background-color: #000000;");
    m_cover->setWindowModality(Qt::WindowModal);

    // Queued even for calls from the GUI thread. This keeps shows and hides in the order of their
    // requests, and setTextAndShow relies on it because it emits while holding the mutex.
    connect(this, &WaitingDialog::showWaitingDialog, this, &WaitingDialog::onShowWaitingDialog, Qt::QueuedConnection);
    connect(this, &WaitingDialog::hideWaitingDialog, this, &WaitingDialog::onHideWaitingDialog, Qt::QueuedConnection);
    // One timer rather than one per show: a show after a hide waits its own full delay instead of
    // riding on an earlier show's.
    m_singleShot.setSingleShot(true);
    connect(&m_singleShot, &QTimer::timeout, this, &WaitingDialog::onSingleShotTimer);

    if (MainWindow* window = MainWindow::instance())
        window->installEventFilter(this);
}

WaitingDialog::~WaitingDialog()
{
    WaitingDialog* self = this;
    // Clears the pointer only while it still names this overlay, so one installed later stays. The
    // local copy is needed because the exchange overwrites its first argument when it fails.
    s_instance.compare_exchange_strong(self, nullptr);
    // m_cover is a QPointer and turns null if the parent has already deleted the cover; deleting
    // null does nothing.
    delete m_cover;
}

WaitingDialog* WaitingDialog::instance()
{
    return s_instance.load();
}

void WaitingDialog::setInstance(WaitingDialog* overlay)
{
    s_instance.store(overlay);
}

void WaitingDialog::setWaitingCount(std::atomic<int>* count)
{
    s_waitingCount.store(count);
}

bool WaitingDialog::isWaiting()
{
    // Loaded once, so the null test and the read use the same counter.
    std::atomic<int>* count = s_waitingCount.load();
    return count && count->load() > 0;
}

void WaitingDialog::setTrayMenuHooks(std::function<void()> waitingMenu, std::function<void()> currentMenu)
{
    m_waitingMenu = std::move(waitingMenu);
    m_currentMenu = std::move(currentMenu);
}

void WaitingDialog::setTextAndShow(const QString& text)
{
    // Still held during the emit below. The show slot locks the same non-recursive mutex, so a
    // direct connection would deadlock on the GUI thread.
    QMutexLocker lock(&m_mutex);
    if (!text.isEmpty())
        m_pendingText = text;
    emit showWaitingDialog();
}

void WaitingDialog::onShowWaitingDialog()
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_pendingText.isEmpty())
            m_lblText->setText(m_pendingText);
    }
    m_movie->start();
    centre();
    if (MainWindow* window = MainWindow::instance())
        window->disableToolbarActions();
    setEnabled(true);
    // Tested again here because the wait may have ended between the request and this slot.
    if (isWaiting() && m_waitingMenu)
        m_waitingMenu();
    m_showRequested = true;
    // A show while one is pending keeps the earlier start, so repeated requests cannot put the
    // overlay off for ever.
    if (!m_singleShot.isActive())
        m_singleShot.start(m_delay);
}

void WaitingDialog::onSingleShotTimer()
{
    MainWindow* window = MainWindow::instance();
    // With the window hidden nothing appears now; eventFilter asks again when the window is shown
    // and a wait still runs.
    if (!window || !window->isVisible() || !m_showRequested)
        return;
    // The cover goes first so that the box is raised above it.
    m_cover->show();
    show();
}

void WaitingDialog::onHideWaitingDialog()
{
    m_movie->stop();
    if (MainWindow* window = MainWindow::instance())
        window->enableToolbarActions();
    // A wait that began after this hide was requested keeps the waiting menu in place.
    if (!isWaiting() && m_currentMenu)
        m_currentMenu();
    m_showRequested = false;
    m_singleShot.stop();
    hide();
    m_cover->hide();
}

void WaitingDialog::centre()
{
    MainWindow* window = MainWindow::instance();
    if (!window)
        return;
    QRect area = window->geometry();
    m_cover->setGeometry(area);
    // Both are top-level windows, so these are screen coordinates. A window of 1000 x 700 at (100,
    // 50) puts the 180 x 42 box at (510, 379).
    move(area.topLeft() + QPoint((area.width() - width()) / 2, (area.height() - height()) / 2));
}

bool WaitingDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == MainWindow::instance()) {
        if (event->type() == QEvent::Move)
            centre();
        else if (event->type() == QEvent::Show && isWaiting())
            setTextAndShow(QString());
    }
    return QFrame::eventFilter(watched, event);
}

void WaitingDialog::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(QColor(80, 105, 138), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::white);
    // The last row and column belong to the widget too, so the border lies one pixel inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

WaitingDialogPrivate::WaitingDialogPrivate(const QString& text)
{
    // Counted before the show is requested, so the show slot finds the wait already running.
    if (std::atomic<int>* count = s_waitingCount.load())
        count->fetch_add(1);
    if (WaitingDialog* overlay = WaitingDialog::instance())
        overlay->setTextAndShow(text);
}

WaitingDialogPrivate::~WaitingDialogPrivate()
{
    std::atomic<int>* count = s_waitingCount.load();
    // fetch_sub returns the number before the subtraction: of two overlapping waits the first to
    // end sees 2 and leaves the overlay alone, the second sees 1 and hides it. Without a counter
    // each wait counts as the last.
    bool last = !count || count->fetch_sub(1) == 1;
    if (last)
        if (WaitingDialog* overlay = WaitingDialog::instance())
            emit overlay->hideWaitingDialog();
}

void setThreadWaitingText(const QString& text)
{
    // One per thread; its destructor runs when the thread exits and ends a wait left open.
    thread_local std::unique_ptr<WaitingDialogPrivate> wait;
    if (text.isEmpty()) {
        wait.reset();
        return;
    }
    // The new wait opens before the old one ends, so the count never drops to zero between them.
    auto next = std::make_unique<WaitingDialogPrivate>(text);
    // The assignment destroys the old wait. The count goes 1, 2, 1, and the old wait sees 2, so it
    // requests no hide.
    wait = std::move(next);
}
