// The Qt side of GUI tests, for widgets of the test's own process. One QApplication per test
// process (ctest runs each test in its own process): guiApplication() starts a private display with
// the given options on first use, pins the environment and creates it; later calls return it.
// Everything here runs on the GUI thread.
#pragma once

#include "tests/base/TestDeadline.h"
#include "tests/base/WaitUntil.h"
#include "tests/harness/TestDisplay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <map>
#include <string>
#include <vector>

// Null when the display did not come up (the reason is in guiDisplay().error()).
QApplication* guiApplication(const TestDisplay::Options& options = {}, const std::string& lang = "C.UTF-8");
TestDisplay& guiDisplay();

// A modal dialog that nobody answers would hold a test inside its exec() until ctest's limit and
// say nothing of why: one left up longer than ms (scaled; a test's wait) while no ModalAnswer lives fails the
// test with its texts and is rejected. guiApplication() sets it up; a test's own application
// object calls it once.
void watchForUnansweredDialogs(QApplication& app, int ms = kWaitMs);

// Saves a picture of the widget, or of the whole screen, as NAME.png in the test's artefact
// folder and returns the file's path ("" when it could not be written).
std::string saveGrab(QWidget* widget, const std::string& name);
std::string saveScreenGrab(const std::string& name);

// Processes events until condition() holds or ms pass; false on timeout.
template <class Condition>
bool processEventsUntil(Condition condition, int ms = kWaitMs)
{
    QElapsedTimer clock;
    clock.start();
    PollPause pause;
    while (!condition()) {
        if (clock.elapsed() > scaledMs(ms))
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        // Events that come meanwhile wait for the next round; the processes and threads that
        // send them get the CPU.
        pause.sleep();
    }
    return true;
}

// Collects the toolkit's warnings, from any thread, while it lives; one at a time.
class WarningCollector {
public:
    WarningCollector();
    ~WarningCollector();
    WarningCollector(const WarningCollector&) = delete;
    WarningCollector& operator=(const WarningCollector&) = delete;

    // How many warnings so far contain part.
    int count(const std::string& part) const;
    std::vector<std::string> lines() const;

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& text);

    QtMessageHandler m_previous;
};

// Answers the next modal dialog: a timer looks for QApplication::activeModalWidget(), fills the
// named fields (line and text edits, combo boxes by text, check boxes by "1"/"0"), then clicks the
// named button (object name, or its text without "&"). Arm it before the code that runs exec().
// When no dialog comes within the time, or a field or the button is missing, error() says so,
// with the dialog's texts, and a dialog that came is rejected so the test does not hang.
class ModalAnswer : public QObject {
public:
    ModalAnswer(std::map<QString, QString> fields, QString button, int ms = kWaitMs);
    ~ModalAnswer() override;

    bool done() const { return m_done; }
    const QString& error() const { return m_error; }
    // The texts of the dialog's labels and buttons, one a line, as it was when answered.
    const QString& dialogText() const { return m_text; }
    // Waits (processing events) until the answer was given or failed.
    bool wait(int ms = kWaitMs);

private:
    void poll();
    void fail(QWidget* dialog, const QString& why);

    std::map<QString, QString> m_fields;
    QString m_button;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_ms;
    bool m_done = false;
    QString m_error;
    QString m_text;
};
