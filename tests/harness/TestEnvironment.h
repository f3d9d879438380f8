// The fixed environment of GUI tests: the xcb platform, a private XDG_RUNTIME_DIR, a LANG chosen by
// each test and pinned fonts (DejaVu, with Liberation Sans standing in for "Arial"), so that text
// widths and pixels do not depend on what else the machine has installed.
#pragma once

#include "tests/harness/ChildProcess.h"

#include <string>

namespace TestEnvironment {

// A 0700 folder of this test process, made on first use and removed at exit.
const std::string& privateFolder();

// The fontconfig file that pins the fonts (written into the private folder on first use).
const std::string& fontConfigFile();

// Everything a GUI program on display needs; lang goes to LANG and LANGUAGE, LC_ALL is removed.
Environment forDisplay(const std::string& display, const std::string& lang);

// Sets forDisplay(display, lang) in this process, before it creates its QApplication.
void applyHere(const std::string& display, const std::string& lang);

// The folder for this test's screenshots and logs: ARTEFACT_DIR/<suite>.<test>/, made on demand.
std::string artefactFolder();

}  // namespace TestEnvironment
