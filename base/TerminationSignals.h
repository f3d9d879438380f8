// SIGTERM and SIGINT ending a Qt program through its own close handling: the handler only writes
// one byte to a pipe, and a socket notifier on the GUI thread runs the program's end there.
#pragma once

#include <functional>

class QObject;

namespace TerminationSignals {

// Installs the handlers, once, before the application object exists; false when they cannot be
// (errno says why), and the signals then keep their default action.
bool install();

// Runs end on the calling (GUI) thread at the first signal after install; later signals are
// swallowed. The notifier is a child of context and goes with it.
void onSignal(QObject* context, const std::function<void()>& end);

} // namespace TerminationSignals
