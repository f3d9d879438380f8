#include "TLSManager.h"

#include "Thread.h"

Lock* g_TLSManager_s_pLock = nullptr;
TLSManagerImpl* g_TLSManager_s_tlsManager = nullptr;

// Kept at exit: threads may still look themselves up while statics are torn down.
static StaticAllocator<Lock> tlsManagerLock_Allocator(&g_TLSManager_s_pLock, true);
static StaticAllocator<TLSManagerImpl> tlsManager_Allocator(&g_TLSManager_s_tlsManager, true);

namespace {

Lock& registryLock()
{
    if (!g_TLSManager_s_pLock)
        g_TLSManager_s_pLock = new Lock();
    return *g_TLSManager_s_pLock;
}

// Caller holds the registry lock.
TLSManagerImpl& registry()
{
    if (!g_TLSManager_s_tlsManager)
        g_TLSManager_s_tlsManager = new TLSManagerImpl();
    return *g_TLSManager_s_tlsManager;
}

// Holds each outside thread's DummyThread, so that it leaves the registry when that thread ends:
// glibc hands the same pthread_t to the next thread, which must not inherit the old stand-in.
pthread_key_t g_dummyKey;
pthread_once_t g_dummyKeyOnce = PTHREAD_ONCE_INIT;

// The calling thread's entry, so that Thread::current() (every sleep and monitor operation asks
// it) takes neither the registry lock nor a search. Set and cleared only on its own thread.
thread_local Thread* t_current = nullptr;

void releaseDummy(void* dummy)
{
    Thread* thread = static_cast<Thread*>(dummy);
    if (t_current == thread)
        t_current = nullptr;
    {
        ScopedLock<Lock> locked(registryLock());
        registry().removeThread(thread);
    }
    delete thread;
}

void createDummyKey()
{
    pthread_key_create(&g_dummyKey, releaseDummy);
}

uint64_t idOf(pthread_t handle)
{
    static_assert(sizeof(pthread_t) <= sizeof(uint64_t), "thread ids must fit the registry");
    return (uint64_t)handle;
}

} // namespace

void TLSManager::registerThread(Thread* thread)
{
    ScopedLock<Lock> locked(registryLock());
    TLSManagerImpl& threads = registry();
    TLSManagerImpl::Entry* entry = threads.findThread(idOf(thread->getHandle()));
    if (!entry)
        threads.addThread(thread);
    else if (dynamic_cast<DummyThread*>(entry->thread))
        entry->thread = thread;
    if (pthread_equal(thread->getHandle(), pthread_self()))
        t_current = thread;
}

void TLSManager::unregisterThread(Thread* thread)
{
    if (t_current == thread)
        t_current = nullptr;
    ScopedLock<Lock> locked(registryLock());
    registry().removeThread(thread);
}

TLSManagerImpl* TLSManager::instance()
{
    ScopedLock<Lock> locked(registryLock());
    return &registry();
}

void TLSManager::setInstance(TLSManagerImpl* next)
{
    ScopedLock<Lock> locked(registryLock());
    TLSManagerImpl* previous = g_TLSManager_s_tlsManager;
    g_TLSManager_s_tlsManager = next;
    if (!previous || previous == next)
        return;
    // Entries are re-made from each Thread's handle, so stand-ins keep standing for their threads.
    for (int i = 0; i < previous->m_entries.size(); ++i)
        next->addThread(previous->m_entries[i]->thread);
    delete previous;
}

// Lives here, beside the registry it searches.
Thread* Thread::current()
{
    if (t_current)
        return t_current;
    ScopedLock<Lock> locked(registryLock());
    TLSManagerImpl& threads = registry();
    TLSManagerImpl::Entry* entry = threads.findThread(idOf(pthread_self()));
    if (!entry)
        entry = threads.addThread(nullptr);
    t_current = entry->thread;
    return entry->thread;
}

TLSManagerImpl::~TLSManagerImpl()
{
    for (int i = 0; i < m_entries.size(); ++i)
        delete m_entries[i];
}

TLSManagerImpl::Entry* TLSManagerImpl::addThread(Thread* thread)
{
    if (!thread) {
        DummyThread* dummy = new DummyThread();
        dummy->adoptCurrentThread();
        pthread_once(&g_dummyKeyOnce, createDummyKey);
        pthread_setspecific(g_dummyKey, dummy);
        thread = dummy;
    }
    Entry* entry = new Entry{thread, idOf(thread->getHandle())};
    m_entries.add(entry);
    return entry;
}

void TLSManagerImpl::removeThread(Thread* thread)
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i]->thread == thread) {
            Entry* entry = m_entries[i];
            m_entries.removeAt(i, 1);
            delete entry;
            return;
        }
    }
}

TLSManagerImpl::Entry* TLSManagerImpl::findThread(uint64_t id)
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i]->id == id)
            return m_entries[i];
    }
    return nullptr;
}
