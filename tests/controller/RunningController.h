// What the tests of the running controller share: the controller and its store, the tray's last
// notice, the connection log as the controller wrote it, and a start against the service fixture.
#pragma once

#include "tests/base/TestDeadline.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>

class ConfigurationManager;
class Dlv;
class ServiceFixture;

Dlv& controller();
ConfigurationManager& store();

// The text of the tray's notice popup.
QString notice();
// Shows a known notice so that a test sees whether a handler showed another one.
void markNotice();

// Every connection-log file of the data directory, joined.
QByteArray connectionLog();
// Turns the connection log on, into its files.
void logToFile();
// How often part stands in text.
int count(const QByteArray& text, const QByteArray& part);
// Turns the event loop until the connection log holds part (times times), false after ms.
bool logHolds(const QByteArray& part, int ms = kWaitMs);
bool logHoldsTimes(const QByteArray& part, int times, int ms = kWaitMs);

// Posts a controller event with a code and a heap copy of text.
void postCodeAndText(int32_t type, int code, const char* text);
// Runs one controller event through the controller's handler at once, then frees what the
// handler left of its payload, as the queue does.
void handleNow(int32_t type, int64_t argument1 = 0, int64_t argument2 = 0);
// The same with a heap copy of bytes as payload; the second argument holds their length and word.
void handleBytesNow(int32_t type, const std::string& bytes, int word = 0);

// Points the store at the fixture's web service with the account "alice" (password "pw"), turns the
// connection log on, initialises the controller and waits until the profiles are loaded.
void initAt(ServiceFixture& service);
// Adds an unlocked routed session at the fixture whose organizer and presenter is the fixture's
// scripted presenter of that name.
void addScriptedSession(ServiceFixture& service, const std::string& key, const std::string& password,
                        const std::string& presenter);
