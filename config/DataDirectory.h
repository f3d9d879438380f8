// Where the client keeps config.ini, connections.ini, the phrase file, downloads and Logs/.
//
// The program directory when it is the user's own: owned by the user, writable by nobody else
// (so nobody else can plant a config.ini there), a file can be created in it (a probe, since root
// passes every mode check), and it is not where `cmake --install` put the program (the installed
// desktop entry beside it tells). A build tree, or a folder a launcher links the program into,
// qualifies; an installed program, a shared or group-writable folder does not. Otherwise
// $XDG_CONFIG_HOME/Orvane, or ~/.config/Orvane when that is unset or not absolute, created with
// mode 0700. Any thread; no state.
#pragma once

#include <QString>

namespace DataDirectory {

// The directory to use for a program that lives in programDirectory; empty when neither that nor
// the fallback can be used.
QString resolve(const QString& programDirectory);
// True when the directory may hold the program's data (every condition above but the probe).
bool qualifies(const QString& directory);
// True when a file can be created (and is removed again) in the directory.
bool canCreateFileIn(const QString& directory);

} // namespace DataDirectory
