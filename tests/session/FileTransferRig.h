// Helpers of the file-transfer tests: listeners that record every report, and a router that
// carries the file-transfer messages between communicators in this process on one delivery
// thread (standing in for the session server and the communicator threads). The router can drop
// or inject messages, so tests can lose a message or play a hostile peer.
#pragma once

#include "session/FileTransferMessages.h"
#include "session/IFileReceive.h"
#include "session/IFileSend.h"
#include "session/SessionCommunicator.h"

#include "tests/base/TestBytes.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Returns a std::string so that the result compares directly with what readBytes gives.
inline std::string bytesOf(size_t size, uint32_t seed)
{
    Bytes random = randomBytes(size, seed);
    return std::string(random.begin(), random.end());
}

// Binary mode leaves newline bytes alone and trunc drops earlier contents. The stream closes on
// return, so its buffer has been written out by the time the caller goes on.
inline void writeBytes(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), (std::streamsize)data.size());
}

// A file that cannot be opened reads as an empty string, just like an empty file; check for
// existence separately where that matters.
inline std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary files a receiver writes in folder (".name.XXXXXX.part"), whole paths, sorted.
inline std::vector<std::string> partFiles(const std::string& folder)
{
    std::vector<std::string> found;
    // With an error code, a missing folder gives an empty loop and not an exception.
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = item.path().filename().string();
        // The fixed parts take 13 characters: the leading dot, a dot with six characters, and
        // ".part" (1 + 7 + 5). More than 13 therefore means at least one character of name.
        if (name.size() > 13 && name[0] == '.' && name.compare(name.size() - 5, 5, ".part") == 0)
            found.push_back(item.path().string());
    }
    // Directory order is unspecified; sorting makes results comparable.
    std::sort(found.begin(), found.end());
    return found;
}

// The one temporary file of name in folder; empty when there is none (or more than one).
inline std::string partFileOf(const std::string& folder, const std::string& name)
{
    std::string found;
    for (const std::string& path : partFiles(folder)) {
        const std::string file = std::filesystem::path(path).filename().string();
        // Compares from index 1 to skip the leading dot. The exact length keeps a longer name from
        // matching: for "a.txt" it is 5 + 1 + 7 + 5 = 18, while the temporary file of "a.txt.bak"
        // also starts with ".a.txt." but has 22.
        if (file.compare(1, name.size() + 1, name + ".") == 0 && file.size() == name.size() + 1 + 7 + 5) {
            if (!found.empty())
                return std::string();
            found = path;
        }
    }
    return found;
}

// "name(id)" per report; progress reports are counted, not kept.
class FileEvents {
public:
    void add(const std::string& event)
    {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_events.push_back(event);
        }
        // Called after the lock is released, so a woken waiter does not run straight into a held
        // mutex.
        m_changed.notify_all();
    }
    // Waits until event has come at least times times; false after ms.
    bool waitFor(const std::string& event, int times, int ms)
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        // Counts over the whole history, so an event that came before the wait began counts too.
        // To wait for a new one, pass the earlier count plus one.
        return m_changed.wait_for(hold, std::chrono::milliseconds(ms), [&] {
            return std::count(m_events.begin(), m_events.end(), event) >= times;
        });
    }
    // Wakes nobody, as waitFor looks only at m_events.
    void progress(int percent)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        ++m_progress;
        m_lastTotalPercent = percent;
    }
    // Returns a copy made under the lock, so the caller can walk it while other threads add
    // events.
    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_events;
    }
    int count(const std::string& event)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        int n = 0;
        for (const std::string& e : m_events)
            n += e == event;
        return n;
    }
    int progressReports()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_progress;
    }

private:
    // Guards all the fields below; reports and the test's questions may come from different
    // threads.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    int m_progress = 0;
    int m_lastTotalPercent = 0;
};

// Builds the text the recording listeners add, so a test can wait for it: event("transferStarted",
// 3) gives "transferStarted(3)".
inline std::string event(const char* name, int id)
{
    return std::string(name) + "(" + std::to_string(id) + ")";
}

// "why(id,failure,file|file...)" comes right before each filesCanceledForUser(id).
inline std::string why(int id, int failure, const QStringList& files)
{
    // For example, id 4, failure 3 and two files give "why(4,3,a.txt|b.txt)".
    return "why(" + std::to_string(id) + "," + std::to_string(failure) + "," + files.join('|').toStdString() + ")";
}

class RecordingFileSend : public IFileSend, public FileEvents {
public:
    // One decline adds two events, the first with the screen name and the second with id and file
    // name, so a test can match on either.
    void fileDeclined(int id, const QString& screenName, const QString& fileName) override
    {
        add("fileDeclined(" + screenName.toStdString() + ")");
        add("declined(" + std::to_string(id) + "," + fileName.toStdString() + ")");
    }
    void transferStarted(int id) override { add(event("transferStarted", id)); }
    void filesCanceledForUser(int id, const QStringList& files, int failure) override
    {
        // Added first, so a test woken by filesCanceledForUser already finds the reason in
        // events().
        add(why(id, failure, files));
        add(event("filesCanceledForUser", id));
    }
    void totalProgressUpdate(int, int, const QString&, int, int total, int) override { progress(total); }
    void transferCompleted(int id) override { add(event("transferCompleted", id)); }
};

// Besides the events it keeps a copy of each offer, which a test can hand back when it accepts.
class RecordingFileReceive : public IFileReceive, public FileEvents {
public:
    void fileRequest(int id, Array<FileRequestInfo>& files) override
    {
        {
            // The offer is stored before its event is added, so after waiting for fileRequest a
            // test can rely on offer(). The inner scope frees this mutex before add() takes the
            // other one; the two are never held together.
            std::lock_guard<std::mutex> hold(m_offerMutex);
            m_offers.push_back({id, std::vector<FileRequestInfo>(files.data(), files.data() + files.size())});
        }
        add(event("fileRequest", id));
    }
    void transferStarted(int id) override { add(event("transferStarted", id)); }
    void filesCanceledForUser(int id, const QStringList& files, int failure) override
    {
        add(why(id, failure, files));
        add(event("filesCanceledForUser", id));
    }
    void totalProgressUpdate(int, int, const QString&, int, int total, int) override { progress(total); }
    void transferCompleted(int id) override { add(event("transferCompleted", id)); }

    // The offered files of the n-th offer, as an Array for acceptFileRequest.
    Array<FileRequestInfo> offer(size_t n)
    {
        std::lock_guard<std::mutex> hold(m_offerMutex);
        Array<FileRequestInfo> files;
        // An index past the last offer gives an empty Array.
        if (n < m_offers.size()) {
            for (const FileRequestInfo& file : m_offers[n].second)
                files.add(file);
        }
        return files;
    }
    size_t offers()
    {
        std::lock_guard<std::mutex> hold(m_offerMutex);
        return m_offers.size();
    }

private:
    std::mutex m_offerMutex;
    std::vector<std::pair<int, std::vector<FileRequestInfo>>> m_offers;
};

// A message between two participant ids. The payload is an own copy with its length, so it may
// hold zero bytes.
struct RoutedMessage {
    int from;
    int to;
    int subType;
    std::string payload;
};

// A send on an attached communicator goes through its Endpoint to post(), past the filter and into
// the queue; the delivery thread then hands messages one at a time to the target's
// onFileTransferMessage, in queue order. Attached communicators must outlive the router, because
// its destructor still writes to them.
class FileTransferRouter {
public:
    // Return false to drop the message; it may also be changed.
    typedef std::function<bool(RoutedMessage&)> Filter;

    FileTransferRouter() : m_stop(false), m_busy(false), m_thread([this] { deliver(); }) {}
    ~FileTransferRouter()
    {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            // Messages still queued are discarded, as deliver() looks at m_stop before the queue.
            m_stop = true;
        }
        m_wake.notify_all();
        // The thread has to end before the routes are cleared, and the routes before the map frees
        // the endpoints they point to.
        m_thread.join();
        for (auto& entry : m_endpoints)
            entry.second->communicator->fileMessageRoute = nullptr;
    }

    // Use an id for one communicator only, since a second attach under it replaces the endpoint
    // the first one points to.
    void attach(SessionCommunicator& communicator, int id)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        auto endpoint = std::make_unique<Endpoint>();
        endpoint->router = this;
        endpoint->id = id;
        endpoint->communicator = &communicator;
        communicator.fileMessageRoute = endpoint.get();
        m_endpoints[id] = std::move(endpoint);
    }

    // Applies to messages posted from now on; those already queued have passed. An empty Filter
    // lets everything through.
    void setFilter(Filter filter)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_filter = std::move(filter);
    }

    // As if from came from that participant, bypassing the filter.
    void inject(int from, int to, int subType, const std::string& payload)
    {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_queue.push_back({from, to, subType, payload});
        }
        m_wake.notify_all();
    }

    // Every message that was delivered, in order.
    std::vector<RoutedMessage> delivered()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_delivered;
    }

    // Whether nothing is queued or being delivered.
    bool idle()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // m_busy covers a message that has left the queue but is still being handled, and may yet
        // cause replies.
        return m_queue.empty() && !m_busy;
    }

    // Sub-types delivered from one participant to another, as numbers in order.
    std::vector<int> subTypes(int from, int to)
    {
        std::vector<int> out;
        // delivered() takes the lock itself and returns a copy, so m_mutex must not be held here.
        for (const RoutedMessage& message : delivered()) {
            if (message.from == from && message.to == to)
                out.push_back(message.subType);
        }
        return out;
    }

private:
    struct Endpoint : IFileMessageSender {
        void sendFileMessage(int to, int subType, const char* data, int length) override
        {
            // Adds the sender's own id and copies the data. Null data becomes an empty payload
            // whatever length says.
            router->post({id, to, subType, std::string(data ? data : "", data ? (size_t)length : 0)});
        }
        FileTransferRouter* router = nullptr;
        int id = 0;
        SessionCommunicator* communicator = nullptr;
    };

    void post(RoutedMessage message)
    {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            // Runs on the sender's thread with m_mutex held, so a filter must not call the
            // router's methods: they would lock the same mutex again.
            if (m_filter && !m_filter(message))
                return;
            m_queue.push_back(std::move(message));
        }
        m_wake.notify_all();
    }

    void deliver()
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        for (;;) {
            m_wake.wait(hold, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            RoutedMessage message = std::move(m_queue.front());
            m_queue.pop_front();
            auto target = m_endpoints.find(message.to);
            // No communicator has that id: the message is dropped and does not appear in
            // delivered().
            if (target == m_endpoints.end())
                continue;
            // Recorded before the handler runs, so a listed message may still be in progress;
            // idle() tells when it is done.
            m_delivered.push_back(message);
            m_busy = true;
            SessionCommunicator* communicator = target->second->communicator;
            // The handler may answer at once through post() on this very thread, which would
            // deadlock if the mutex were still held. The communicator pointer was fetched before,
            // as attach() can change the map from here on.
            hold.unlock();
            communicator->onFileTransferMessage(message.from, message.subType, message.payload.data(),
                                                (int)message.payload.size());
            hold.lock();
            m_busy = false;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop;
    bool m_busy;
    Filter m_filter;
    std::deque<RoutedMessage> m_queue;
    std::vector<RoutedMessage> m_delivered;
    std::map<int, std::unique_ptr<Endpoint>> m_endpoints;
    // Declared last so that the mutex, queue and map are constructed before deliver() starts to
    // use them.
    std::thread m_thread;
};
