/*
 * Answers from static flags: either query runs initialize() first if needed, isUsingSameDesktop()
 * then stores true, and usingSameDesktop() reads back what is stored.
 */
#include "screenshare/DesktopDetector.h"

QString DesktopDetector::s_desktopName;
bool DesktopDetector::s_isInitialized = false;
bool DesktopDetector::s_isUsingSameDesktop = true;

void DesktopDetector::initialize()
{
    s_desktopName.clear();
    s_isInitialized = true;
}

bool DesktopDetector::isUsingSameDesktop()
{
    if (!s_isInitialized)
        initialize();
    s_isUsingSameDesktop = true;
    return true;
}

bool DesktopDetector::usingSameDesktop()
{
    if (!s_isInitialized)
        initialize();
    return s_isUsingSameDesktop;
}
