/*
 * Checks that the file-transfer adapters turn listener calls made on a worker thread into Qt
 * signals whose queued slots run on the application's thread, in call order. The two delivery
 * tests connect lambdas that write one line per report into a Panel, make the calls from a
 * std::thread, join it and then pump events until the expected number of lines is there.
 * Connections have to be in place before the worker starts, and nothing reaches the Panel until
 * the pump runs. The last test connects no slot and only makes the call.
 */
#include "session/FileReceive.h"
#include "session/FileSend.h"
#include "session/FileTransferMessages.h"

#include "tests/base/WaitUntil.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Reuses a QCoreApplication that already exists and otherwise creates one, once, on the thread of
// the first call. Panel compares against that thread, so a test calls this first, before it builds
// the adapter and the context object.
QCoreApplication& application()
{
    // QCoreApplication keeps referring to argc and argv for as long as it lives, so they are
    // static and not locals of the first call.
    static int argc = 1;
    static char name[] = "session_tests";
    static char* argv[] = {name, nullptr};
    // Stays null when another instance was found; the return line then asks Qt for that one.
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? *app : *QCoreApplication::instance();
}

// Records every notice with the thread it arrived on.
struct Panel {
    // Needs no lock: the slots that write here run on the thread that pumps, and the test reads on
    // that same thread afterwards.
    std::vector<std::string> notices;
    bool allOnGuiThread = true;
    void note(const std::string& text)
    {
        // Latches: a single notice on another thread makes it false for good.
        allOnGuiThread = allOnGuiThread && QThread::currentThread() == application().thread();
        notices.push_back(text);
    }
};

// Runs the event loop in short slices until done() holds or kWaitMs is over. A timeout is not
// reported here, so the caller has to check the result itself.
void pumpUntil(const std::function<bool()>& done)
{
    const auto deadline = deadlineIn(kWaitMs);
    PollPause pause;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // Queued slots run inside this call, on the calling thread. The 1 ms limit brings control
        // back soon to look at done() and the deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        pause.sleep();
    }
}

} // namespace

TEST(FileSend, emitsEveryReportInOrderOnTheGuiThread)
{
    application();
    FileSend adapter;
    // Receiver of the connections: queued slots run in the thread this object lives in, here the
    // test's own.
    QObject context;
    Panel panel;
    // Forces delivery through the receiver's event loop, whichever thread emits.
    auto q = Qt::QueuedConnection;
    QObject::connect(&adapter, &FileSend::sendFileDeclined, &context,
                     [&](int id, const QString& name, const QString& file) {
                         panel.note("declined " + std::to_string(id) + " " + name.toStdString() + " " +
                                    file.toStdString());
                     },
                     q);
    QObject::connect(&adapter, &FileSend::sendTransferStarted, &context,
                     [&](int id) { panel.note("started " + std::to_string(id)); }, q);
    QObject::connect(&adapter, &FileSend::sendFilesCanceledForUser, &context,
                     [&](int id, const QStringList& files, int failure) {
                         panel.note("canceled " + std::to_string(id) + " " + files.join(',').toStdString() + " " +
                                    std::to_string(failure));
                     },
                     q);
    QObject::connect(&adapter, &FileSend::sendTotalProgressUpdate, &context,
                     [&](int id, int files, const QString& name, int active, int total, int current) {
                         panel.note("progress " + std::to_string(id) + " " + std::to_string(files) + " " +
                                    name.toStdString() + " " + std::to_string(active) + " " +
                                    std::to_string(total) + " " + std::to_string(current));
                     },
                     q);
    QObject::connect(&adapter, &FileSend::sendTransferCompleted, &context,
                     [&](int id) { panel.note("completed " + std::to_string(id)); }, q);

    // The worker needs no event loop to emit; only the receiving thread needs one.
    std::thread worker([&] {
        IFileSend& listener = adapter;
        listener.transferStarted(7);
        listener.totalProgressUpdate(7, 2, QStringLiteral("/a/b"), 1, 40, 80);
        listener.fileDeclined(9, QStringLiteral("Bea"), QStringLiteral("b.txt"));
        listener.filesCanceledForUser(8, {QStringLiteral("c.txt"), QStringLiteral("d.txt")}, FILE_DISK_FULL);
        listener.transferCompleted(7);
    });
    // After the join all five calls have returned, yet no slot has run, because this thread has
    // not processed events since connecting.
    worker.join();
    pumpUntil([&] { return panel.notices.size() == 5; });
    // The order is that of the worker's calls, not of the connect statements. FILE_DISK_FULL
    // arrives as 3.
    std::vector<std::string> expected = {"started 7", "progress 7 2 /a/b 1 40 80", "declined 9 Bea b.txt",
                                         "canceled 8 c.txt,d.txt 3", "completed 7"};
    EXPECT_EQ(expected, panel.notices);
    EXPECT_TRUE(panel.allOnGuiThread);
}

// Empties the offer right after the call, so the names and sizes read at the end can only come
// from a separate copy.
TEST(FileReceive, emitsAHeapCopyOfTheOfferThatTheSlotOwns)
{
    application();
    FileReceive adapter;
    QObject context;
    Panel panel;
    auto q = Qt::QueuedConnection;
    // Set by the slot and deleted by the test, as the receiver of the signal owns the array.
    Array<FileRequestInfo>* received = nullptr;
    Array<FileRequestInfo> offered;
    offered.add(FileRequestInfo(QStringLiteral("a.txt"), QStringLiteral("/src"), 12, 34));
    offered.add(FileRequestInfo(QStringLiteral("b.txt"), QStringLiteral("/src"), 0, 0));
    // The name fileRequest is also the listener method that takes a reference, so the signal is
    // picked by its parameter types.
    QObject::connect(&adapter, qOverload<int, Array<FileRequestInfo>*>(&FileReceive::fileRequest), &context,
                     [&](int id, Array<FileRequestInfo>* files) {
                         received = files;
                         panel.note("request " + std::to_string(id));
                     },
                     q);
    QObject::connect(&adapter, &FileReceive::receiveTransferStarted, &context,
                     [&](int id) { panel.note("started " + std::to_string(id)); }, q);
    QObject::connect(&adapter, &FileReceive::receivefilesCanceledForUser, &context,
                     [&](int id, const QStringList& files, int failure) {
                         panel.note("canceled " + std::to_string(id) + " " + files.join(',').toStdString() + " " +
                                    std::to_string(failure));
                     },
                     q);
    QObject::connect(&adapter, &FileReceive::receiveTotalProgressUpdate, &context,
                     [&](int id, int, const QString&, int, int total, int) {
                         panel.note("progress " + std::to_string(id) + " " + std::to_string(total));
                     },
                     q);
    QObject::connect(&adapter, &FileReceive::receiveTransferCompleted, &context,
                     [&](int id) { panel.note("completed " + std::to_string(id)); }, q);

    std::thread worker([&] {
        IFileReceive& listener = adapter;
        listener.fileRequest(5, offered);
        // The queued slot cannot have run yet, as the main thread is waiting in join(); a pointer
        // to this array would then show no files.
        offered.removeAll();
        listener.transferStarted(5);
        listener.totalProgressUpdate(5, 1, QString(), 1, 50, 50);
        // Both flags travel in one number, the 258 expected below.
        listener.filesCanceledForUser(5, {QStringLiteral("a.txt")}, FILE_PARTICIPANT_LEFT | FILE_FAILURE_BY_PEER);
        listener.transferCompleted(6);
    });
    worker.join();
    pumpUntil([&] { return panel.notices.size() == 5; });
    std::vector<std::string> expected = {"request 5", "started 5", "progress 5 50", "canceled 5 a.txt 258",
                                         "completed 6"};
    EXPECT_EQ(expected, panel.notices);
    EXPECT_TRUE(panel.allOnGuiThread);
    // These two assertions end the test before a null pointer or a short array is read below.
    ASSERT_NE(nullptr, received);
    ASSERT_EQ(2, received->size());
    EXPECT_EQ(QStringLiteral("a.txt"), (*received)[0].name);
    EXPECT_EQ(12, (*received)[0].size);
    EXPECT_EQ(34, (*received)[0].time);
    EXPECT_EQ(QStringLiteral("b.txt"), (*received)[1].name);
    delete received;
}

// No slot: nothing is copied, so nothing is left for anyone to free (the leak check would say).
TEST(FileReceive, copiesNothingWithoutASlot)
{
    application();
    FileReceive adapter;
    Array<FileRequestInfo> offered;
    offered.add(FileRequestInfo(QStringLiteral("a.txt"), QStringLiteral("/src"), 1, 0));
    IFileReceive& listener = adapter;
    listener.fileRequest(5, offered);
    // Runs whatever the call might have posted while the adapter still exists.
    QCoreApplication::processEvents();
}
