/*
 * Turns the picture level and the viewing direction into single XML elements and back, and holds
 * the element names under which the two flag records are written and read. The readers compare the
 * element's name first and leave their output alone on a mismatch, so a caller can offer one child
 * to several readers in turn and only the matching one takes it.
 */
#include "PreferenceRecords.h"

namespace {

const char PICTURE_QUALITY[] = "picture_quality";
const char VIEWING_DIRECTION[] = "initial_viewing_direction";

XMLItem* numberElement(const char* name, int value)
{
    return new XMLItem(name, String::fromInt(value).c_str());
}

} // namespace

const char ApplicationSelectionPreferences::ELEMENT[] = "ApplicationSelectionPreferences";
// Entries stand in the order of the Flag enumerators; a new flag needs its name at the same
// position.
const char* const ApplicationSelectionPreferences::CHILDREN[] = {
    "NewApplicationsAreVisible", "DesktopIsVisible", "TaskbarAndSystemAreVisible", "WallpaperIsVisible",
    "DelvarosquintaIsVisible",
};

const char ProfileConfigurationPreferences::ELEMENT[] = "ProfileConfigurationPreferences";
const char* const ProfileConfigurationPreferences::CHILDREN[] = {"InstantScreenBuildup", "SessionPassword",
                                                                 "AutomaticallyStartRecording"};

XMLItem* pictureQualityToXml(int level)
{
    return numberElement(PICTURE_QUALITY, level);
}

bool pictureQualityFromXml(const XMLItem& item, int& level)
{
    if (item.name != PICTURE_QUALITY)
        return false;
    // Read wide: a 32-bit read wraps, and 4294967298 would pass as level 2.
    int64_t value = item.text.toInt64();
    if (value < 0 || value > 4)
        return false;
    level = (int)value;
    return true;
}

XMLItem* viewingDirectionToXml(int direction)
{
    return numberElement(VIEWING_DIRECTION, direction);
}

bool viewingDirectionFromXml(const XMLItem& item, int& direction)
{
    if (item.name != VIEWING_DIRECTION)
        return false;
    direction = item.text.toInt();
    return true;
}
