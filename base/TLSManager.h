// The thread registry: which Thread object stands for which running thread.
//
// Every operation runs under the registry lock g_TLSManager_s_pLock; the lock and the registry are
// made on first use and kept for the life of the process. Thread::current() keeps what it found in
// a per-thread slot and asks the registry only the first time, and again after its thread left it. The registry owns its entries, never the
// Thread objects, except the DummyThreads it makes for outside threads, which it frees when those
// threads end. Ids are whole pthread_t values.
#pragma once

#include "Array.h"
#include "Lock.h"

#include <cstdint>

class Thread;
class TLSManagerImpl;

class TLSManager {
public:
    virtual ~TLSManager() {}

    // At the start of a thread: adds it under its own id unless that id is already registered to
    // a real Thread (a DummyThread standing for the same thread gives way to it).
    static void registerThread(Thread* thread);
    // At the end of a thread.
    static void unregisterThread(Thread* thread);
    static TLSManagerImpl* instance();
    // Installs another registry, carrying over the threads of the one in place, which it deletes.
    static void setInstance(TLSManagerImpl* registry);
};

class TLSManagerImpl : public TLSManager {
public:
    struct Entry {
        Thread* thread;
        uint64_t id;
    };

    ~TLSManagerImpl() override;
    // Null makes a DummyThread for the calling thread. Caller holds the registry lock.
    virtual Entry* addThread(Thread* thread);
    virtual void removeThread(Thread* thread);
    virtual Entry* findThread(uint64_t id);

private:
    friend class TLSManager;
    Array<Entry*> m_entries;
};

extern Lock* g_TLSManager_s_pLock;
extern TLSManagerImpl* g_TLSManager_s_tlsManager;
