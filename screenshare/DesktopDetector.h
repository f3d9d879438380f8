// Whether the presenter works on the same desktop as the program. On X11 it always is; the
// statics keep the answer for callers on any thread after the first call.
#pragma once

#include <QString>

class DesktopDetector {
public:
    virtual ~DesktopDetector() {}
    // Initializes when needed, records that the desktop is the same and answers true.
    static bool isUsingSameDesktop();
    // Initializes when needed and answers the recorded flag.
    static bool usingSameDesktop();

private:
    static void initialize();

    static QString s_desktopName;
    static bool s_isInitialized;
    static bool s_isUsingSameDesktop;
};
