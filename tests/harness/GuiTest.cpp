/*
 * Keeps the QApplication and display that the tests of a process share, saves pictures, collects
 * Qt's warnings and deals with modal dialogs. Two timers look at the active modal widget:
 * ModalAnswer's fills it in and clicks a button, while the watchdog's fails the test when a dialog
 * stays up. The counter liveAnswers keeps the watchdog quiet while a ModalAnswer exists. Both
 * timers also fire in the nested event loop of a dialog's exec(), so they can act while the test's
 * own code is blocked there.
 */
#include "tests/harness/GuiTest.h"

#include "tests/harness/TestEnvironment.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>

TestDisplay& guiDisplay()
{
    static TestDisplay display;
    return display;
}

namespace {

bool sameDisplay(const TestDisplay::Options& a, const TestDisplay::Options& b)
{
    // The four-iterator form of std::equal compares the lengths too, so one monitor never equals
    // two; the order of the monitors counts as well.
    auto sameMonitors = [](const std::vector<MonitorRect>& x, const std::vector<MonitorRect>& y) {
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const MonitorRect& m, const MonitorRect& n) {
            return m.x == n.x && m.y == n.y && m.width == n.width && m.height == n.height;
        });
    };
    return a.width == b.width && a.height == b.height && a.windowManager == b.windowManager && a.tray == b.tray &&
           a.depth == b.depth && sameMonitors(a.monitors, b.monitors);
}

}  // namespace

namespace {

// ModalAnswer objects alive: while one is, a modal dialog is the test's own business.
int liveAnswers = 0;

// The texts of a dialog's labels and buttons, one a line.
QString textsOf(QWidget* dialog)
{
    // findChildren() searches the whole tree below the dialog, so texts inside nested group boxes
    // are included. Their order is that of the object tree, not of the screen.
    QString text;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            text += label->text() + "\n";
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
        if (!b->text().isEmpty())
            text += b->text() + "\n";
    return text;
}

void dismiss(QWidget* dialog)
{
    // reject() ends the dialog's exec() with the Rejected result; a modal widget that is no
    // QDialog has only close().
    if (auto* d = qobject_cast<QDialog*>(dialog))
        d->reject();
    else
        dialog->close();
}

} // namespace

void watchForUnansweredDialogs(QApplication& app, int ms)
{
    // As a child of the application the timer goes away with it and cannot fire later.
    auto* timer = new QTimer(&app);
    auto since = std::make_shared<QElapsedTimer>();
    // A QPointer turns null when its widget is deleted, so a new dialog that happens to get the
    // same address still counts as new.
    auto seen = std::make_shared<QPointer<QWidget>>();
    QObject::connect(timer, &QTimer::timeout, [since, seen, ms] {
        QWidget* dialog = QApplication::activeModalWidget();
        // Forgetting the dialog here makes its time start afresh once the last ModalAnswer is
        // gone.
        if (!dialog || liveAnswers > 0) {
            *seen = nullptr;
            return;
        }
        if (seen->data() != dialog) {
            *seen = dialog;
            since->start();
            return;
        }
        // The clock starts at the first tick that sees the dialog, and ticks come every 500 ms.
        // With an effective limit of 3000 ms a dialog can thus have been up for nearly 4000 ms
        // when it is reported.
        if (since->elapsed() <= scaledMs(ms))
            return;
        // ADD_FAILURE() records the failure without leaving the function, so the dialog is still
        // dismissed below and the blocked test can go on.
        ADD_FAILURE() << "a modal dialog (" << dialog->windowTitle().toStdString() << ") stayed unanswered for "
                      << since->elapsed() << " ms; it says:\n" << textsOf(dialog).toStdString();
        *seen = nullptr;
        dismiss(dialog);
    });
    timer->start(500);
}

QApplication* guiApplication(const TestDisplay::Options& options, const std::string& lang)
{
    // The display is made first so that it outlives the application at exit.
    TestDisplay& display = guiDisplay();
    static std::unique_ptr<QApplication> app;
    static TestDisplay::Options firstOptions;
    static std::string firstLang;
    if (app) {
        // The tests of a suite share the process: one that wants another display needs a
        // process of its own, or it would silently run on the wrong screen.
        if (!sameDisplay(options, firstOptions) || lang != firstLang) {
            ADD_FAILURE() << "this process's display was started with other options or another LANG ("
                          << firstLang << "); run the suite's tests in processes of their own";
            return nullptr;
        }
        return app.get();
    }
    firstOptions = options;
    firstLang = lang;
    // A display that already has a name is used as it stands; options then serves only the
    // comparison in later calls.
    if (display.name().empty() && !display.start(options))
        return nullptr;
    // This has to precede the QApplication constructor, which takes the display and locale from
    // the environment.
    TestEnvironment::applyHere(display.name(), lang);
    // Qt's own file choosers, which a test can fill in like any dialog.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // QApplication keeps references to argc and argv for as long as it lives, so they must not be
    // locals of this call.
    static int argc = 1;
    static char name[] = "gui-test";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
    watchForUnansweredDialogs(*app);
    // Gone when the tests end, before the exit handlers take Qt's own statics away beneath it.
    struct Teardown : testing::Environment {
        void TearDown() override { app.reset(); }
    };
    // Googletest takes ownership of the object, hence the bare new.
    testing::AddGlobalTestEnvironment(new Teardown);
    return app.get();
}

std::string saveGrab(QWidget* widget, const std::string& name)
{
    std::string path = TestEnvironment::artefactFolder() + "/" + name + ".png";
    return widget && widget->grab().save(QString::fromStdString(path)) ? path : "";
}

std::string saveScreenGrab(const std::string& name)
{
    std::string path = TestEnvironment::artefactFolder() + "/" + name + ".png";
    QScreen* screen = QGuiApplication::primaryScreen();
    // Window 0 stands for the whole screen, so window frames and other programs' windows are in
    // the picture.
    return screen && screen->grabWindow(0).save(QString::fromStdString(path)) ? path : "";
}

namespace {

// Qt calls the message handler on whichever thread emits the message, so access to the list goes
// through this lock.
std::mutex warningsLock;
std::vector<std::string> warnings;

}  // namespace

WarningCollector::WarningCollector()
{
    {
        // Emptied before the handler is installed: a warning that arrives right after is kept, and
        // those of an earlier collector are not counted.
        std::lock_guard<std::mutex> lock(warningsLock);
        warnings.clear();
    }
    m_previous = qInstallMessageHandler(&WarningCollector::record);
}

WarningCollector::~WarningCollector()
{
    qInstallMessageHandler(m_previous);
}

int WarningCollector::count(const std::string& part) const
{
    int n = 0;
    // lines() hands out a copy, so the lock is not held during the search. A line that contains
    // part twice counts once.
    for (const std::string& line : lines())
        n += line.find(part) != std::string::npos;
    return n;
}

std::vector<std::string> WarningCollector::lines() const
{
    std::lock_guard<std::mutex> lock(warningsLock);
    return warnings;
}

void WarningCollector::record(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Neither these messages nor the collected warnings are passed on to the previous handler.
    if (type != QtWarningMsg)
        return;
    std::lock_guard<std::mutex> lock(warningsLock);
    warnings.push_back(text.toStdString());
}

ModalAnswer::ModalAnswer(std::map<QString, QString> fields, QString button, int ms)
    : m_fields(std::move(fields)), m_button(std::move(button)), m_ms(scaledMs(ms))
{
    // Counted from arming until destruction, not just until the answer, so the watchdog also
    // ignores a further dialog that opens while this object lives.
    ++liveAnswers;
    // The time for a dialog to appear runs from here, so work done before exec() uses it up too.
    m_clock.start();
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswer::poll);
    m_timer.start();
}

ModalAnswer::~ModalAnswer()
{
    --liveAnswers;
}

bool ModalAnswer::wait(int ms)
{
    // True means only that the attempt is over; error() tells whether it failed.
    return processEventsUntil([this] { return m_done; }, ms);
}

void ModalAnswer::poll()
{
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) {
        if (m_clock.elapsed() > m_ms)
            fail(nullptr, QString("no modal dialog within %1 ms").arg(m_ms));
        return;
    }
    // Read before the fields are filled, so texts that change with the input are kept in their
    // first state.
    m_text += textsOf(dialog);
    for (const auto& [name, value] : m_fields) {
        // An unknown name gives null, which the casts below pass on, so it ends in the same
        // failure as an unsupported widget. So does a combo box without the wanted entry: value
        // "C" for a box holding "A" and "B" reports "no field".
        QWidget* field = dialog->findChild<QWidget*>(name);
        if (auto* line = qobject_cast<QLineEdit*>(field))
            line->setText(value);
        else if (auto* text = qobject_cast<QTextEdit*>(field))
            text->setPlainText(value);
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
            plain->setPlainText(value);
        else if (auto* combo = qobject_cast<QComboBox*>(field); combo && combo->findText(value) >= 0)
            combo->setCurrentIndex(combo->findText(value));
        else if (auto* check = qobject_cast<QCheckBox*>(field))
            check->setChecked(value == "1");
        else
            return fail(dialog, "no field " + name + " to fill");
    }
    QAbstractButton* target = dialog->findChild<QAbstractButton*>(m_button);
    if (!target) {
        // Without a button of that object name the visible texts decide: "&Save" matches "Save".
        // The loop does not break, so the last match is the one clicked.
        for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->text().remove('&') == m_button)
                target = b;
    }
    if (!target)
        return fail(dialog, "no button " + m_button);
    // The timer stops before the click, because the click may open another modal dialog and not
    // return until that closes; a running timer would try to answer that one too.
    m_timer.stop();
    m_done = true;
    target->click();
}

void ModalAnswer::fail(QWidget* dialog, const QString& why)
{
    m_timer.stop();
    m_done = true;
    m_error = why;
    // Rejecting the dialog lets the exec() that holds the test return; with no dialog there is
    // nothing to quote or dismiss.
    if (dialog) {
        m_error += "; the dialog says:\n" + m_text;
        dismiss(dialog);
    }
}
