// The client's application object for the controller tests: one Application (and so one Dlv) per
// test process on a private display, with its data directory (config.ini, connections.ini, Logs/)
// in a temporary folder. ctest runs every test in a process of its own; a test that needs a
// controller nobody has initialised yet claims it with claimInit and skips when it cannot.
#pragma once

#include "tests/base/TestDeadline.h"

#include <functional>
#include <string>

class Application;
class QAbstractButton;

Application& clientApplication();
// The data directory the controller was built with.
const std::string& clientDataDirectory();
// True the first time in this process.
bool claimInit();
// Starts the exit on the next turn of the application's loop and runs the loop until it ends:
// its exit code, or 3 with bounded false when it had not ended after ms.
int runUntilExit(const std::function<void()>& startExit, bool& bounded, int ms = kWaitMs);
// Clicks the button once it is enabled: the panels' tool buttons are disabled while a web
// request's wait shows (the start-up update check, a profile load), and a click then does
// nothing. False when it stayed disabled.
bool clickOnceEnabled(QAbstractButton* button);
