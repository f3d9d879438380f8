// The client program's body: the application object, its controller and the event loop.
//
// SIGTERM and SIGINT end the program as the tray's Exit does: the handler only writes one byte to
// a pipe, and the GUI thread, woken by a socket notifier, runs Dlv::exitApplication, so the
// workers stop in order and the program ends with status 0.
#pragma once

#include <functional>

class Application;

// Runs the program to its end and returns its exit status. afterInit runs once the application
// is initialised, before the event loop (test programs add panels there). Main thread, once.
int runClientProgram(int argc, char** argv, const std::function<void(Application&)>& afterInit = {});
