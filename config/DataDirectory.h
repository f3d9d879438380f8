// Where the client keeps config.ini, connections.ini, the phrase file, downloads and Logs/.
//
// The program directory when a file can be created there (a probe, since root passes every mode
// check); otherwise $XDG_CONFIG_HOME/Orvane, or ~/.config/Orvane when that is unset or not
// absolute, created with mode 0700. Any thread; no state.
#pragma once

#include <QString>

namespace DataDirectory {

// The directory to use for a program that lives in programDirectory; empty when neither that nor
// the fallback can be used.
QString resolve(const QString& programDirectory);
// True when a file can be created (and is removed again) in the directory.
bool canCreateFileIn(const QString& directory);

} // namespace DataDirectory
