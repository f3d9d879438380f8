#include "tests/harness/XvfbServer.h"  // moved to the GUI test harness
