/*
 * Gives the tests short ways to drive the running controller and to see what it did. The helpers
 * reach it through clientApplication(), so they share one controller and one store, and what one
 * call changes stays for the next. Events go in through the queue or straight into the handler;
 * results are read back from the tray popup and the log files. initAt writes addresses, account
 * and log setting before init(), because the controller starts from what the store holds then.
 */
#include "RunningController.h"

#include "ClientApplication.h"

#include "controller/Application.h"
#include "controller/ControllerEvent.h"
#include "controller/Dlv.h"

#include "base/MD5.h"
#include "config/SettingsKeys.h"
#include "tests/harness/GuiTest.h"
#include "tests/session/ServiceFixture.h"
#include "ui/mainwindow/PopupFrame.h"
#include "ui/mainwindow/TrayManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>

using namespace SettingsKeys;

Dlv& controller()
{
    return clientApplication().controller();
}

ConfigurationManager& store()
{
    return controller().configurationManager();
}

QString notice()
{
    return controller().trayManager().popup()->messageLabel()->text();
}

void markNotice()
{
    controller().trayManager().showMessage("-- mark --");
    ASSERT_EQ("-- mark --", notice());
}

QByteArray connectionLog()
{
    QDir logs(QString::fromStdString(clientDataDirectory()) + "/Logs");
    QByteArray text;
    for (const QString& name : logs.entryList({"*.log"}, QDir::Files)) {
        // A file that cannot be opened adds nothing, so the text may be short but the call still
        // returns.
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += file.readAll();
    }
    return text;
}

void logToFile()
{
    store().writeBool(CREATE_CONN_LOG, true);
    controller().readConnectionLogSetting();
}

int count(const QByteArray& text, const QByteArray& part)
{
    int n = 0;
    // The search moves on by one byte, so overlapping finds count: "aa" stands twice in "aaa".
    for (int at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + 1))
        ++n;
    return n;
}

bool logHolds(const QByteArray& part, int ms)
{
    // The files are read afresh at each check, since the log grows while the event loop turns.
    return processEventsUntil([&] { return connectionLog().contains(part); }, ms);
}

bool logHoldsTimes(const QByteArray& part, int times, int ms)
{
    return processEventsUntil([&] { return count(connectionLog(), part) >= times; }, ms);
}

void postCodeAndText(int32_t type, int code, const char* text)
{
    controller().postEvent(type, code, ControllerEvent::fromPointer(ControllerEvent::copyText(text)));
}

void handleNow(int32_t type, int64_t argument1, int64_t argument2)
{
    // The event is made on the heap because releaseEvent takes it over after the handler has
    // returned.
    auto* event = new ControllerEvent;
    event->type = type;
    event->argument1 = argument1;
    event->argument2 = argument2;
    controller().handleControllerEvent(*event);
    controller().releaseEvent(event);
}

void handleBytesNow(int32_t type, const std::string& bytes, int word)
{
    char* copy = ControllerEvent::copyBytes(bytes.data(), (int)bytes.size());
    handleNow(type, ControllerEvent::fromPointer(copy), ControllerEvent::fromWords((int)bytes.size(), word));
}

void initAt(ServiceFixture& service)
{
    const std::string web = "http://127.0.0.1:" + std::to_string(service.port("web"));
    store().setTopLevelString(ADDRESS_OF_WEB_DB, QString::fromStdString(web + "/ws"));
    store().setTopLevelString(ADDRESS_OF_WEB_DB2, QString::fromStdString(web + "/ws"));
    store().setTopLevelString(ADDRESS_OF_UPDATES, QString::fromStdString(web));
    service.set("web_manifest", "4.5");
    // The same upper-case digest goes into the store and to the fixture; if they differed, the
    // account would not match.
    const QString digest = QString::fromLatin1(MD5::digestText("pw", true).c_str()).toUpper();
    store().setAccountUsername("alice");
    store().setAccountPassword(digest);
    service.set("account:0061006C006900630065", digest.toStdString());
    store().writeBool(CREATE_CONN_LOG, true);
    clientApplication().init();
    // A failed ASSERT leaves this function but not the calling test.
    ASSERT_TRUE(processEventsUntil([] { return store().profilesLoaded(); })) << service.log();
}

void addScriptedSession(ServiceFixture& service, const std::string& key, const std::string& password,
                        const std::string& presenter)
{
    service.request("/session?key=" + key + "&password=" + password + "&route=yes&locked=no");
    service.request("/script?key=" + key + "&name=" + presenter);
}
