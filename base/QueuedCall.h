// A call run later on the thread of a QObject, through its event loop: the one way a worker hands
// work to the GUI thread here.
//
// Qt hands the call over under a lock of its own that ThreadSanitizer cannot see (Qt is not built
// with it), so what the call reads of what the poster wrote before posting, its captures first,
// would look racy. The call's wrapper marks the hand-over as the release and acquire it is: the
// release once the call is stored in Qt's slot object, the acquire before it runs or is dropped.
// Qt's lock of the receiving thread's event list is marked too, keyed by that thread: released
// once the call is posted, acquired before the call runs, as the lock orders them; otherwise Qt's
// own reads and writes of that list looked racy wherever they showed under our frames.
// A write of the poster's after posting stays unordered with the call and is reported.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVANE_QUEUED_CALL_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ORVANE_QUEUED_CALL_TSAN 1
#endif

#ifdef ORVANE_QUEUED_CALL_TSAN
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace queued_call_detail {

template <typename Call> class HandOver {
public:
    explicit HandOver(Call call) : m_call(std::move(call)) { release(); }
    HandOver(HandOver&& other) : m_call(std::move(other.m_call)) { release(); }
    HandOver(const HandOver& other) : m_call(other.m_call) { release(); }
    HandOver& operator=(const HandOver&) = delete;
    ~HandOver() { acquire(); }

    void operator()()
    {
        acquire();
#ifdef ORVANE_QUEUED_CALL_TSAN
        __tsan_acquire(QThread::currentThread());
#endif
        m_call();
    }

private:
#ifdef ORVANE_QUEUED_CALL_TSAN
    void release() { __tsan_release(this); }
    void acquire() { __tsan_acquire(this); }
#else
    void release() {}
    void acquire() {}
#endif
    Call m_call;
};

} // namespace queued_call_detail

// Runs call() on receiver's thread from its event loop; dropped unrun when receiver goes first.
template <typename Call> void postQueuedCall(QObject* receiver, Call call)
{
    QThread* const thread = receiver->thread();
    QMetaObject::invokeMethod(receiver, queued_call_detail::HandOver<Call>(std::move(call)), Qt::QueuedConnection);
#ifdef ORVANE_QUEUED_CALL_TSAN
    __tsan_release(thread);
#else
    (void)thread;
#endif
}
