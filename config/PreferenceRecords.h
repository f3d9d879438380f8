// Options that profiles and the session settings carry besides the features: which parts of the
// presenter's desktop viewers see, how a session starts, the picture level and the initial
// viewing direction. Plain values for the GUI thread; the flag records read by FlagRecord's rules
// and give no attention signals.
#pragma once

#include "FlagRecord.h"

class ApplicationSelectionPreferences : public FlagRecord<5> {
public:
    // Flag k is entry k of the curtain manager's window list.
    enum Flag {
        NewApplicationsAreVisible,
        DesktopIsVisible,
        TaskbarAndSystemAreVisible,
        WallpaperIsVisible,
        DelvarosquintaIsVisible,
    };
    static const char ELEMENT[];
    static const char* const CHILDREN[FLAG_COUNT];

    ApplicationSelectionPreferences() : FlagRecord(true) {}

    bool newApplicationsAreVisible() const { return flag(NewApplicationsAreVisible); }
    void setNewApplicationsAreVisible(bool on) { setFlag(NewApplicationsAreVisible, on); }
    bool desktopIsVisible() const { return flag(DesktopIsVisible); }
    void setDesktopIsVisible(bool on) { setFlag(DesktopIsVisible, on); }
    bool taskbarAndSystemAreVisible() const { return flag(TaskbarAndSystemAreVisible); }
    void setTaskbarAndSystemAreVisible(bool on) { setFlag(TaskbarAndSystemAreVisible, on); }
    bool wallpaperIsVisible() const { return flag(WallpaperIsVisible); }
    void setWallpaperIsVisible(bool on) { setFlag(WallpaperIsVisible, on); }
    bool delvarosquintaIsVisible() const { return flag(DelvarosquintaIsVisible); }
    void setDelvarosquintaIsVisible(bool on) { setFlag(DelvarosquintaIsVisible, on); }

    XMLItem* toXml() const { return writeXml(ELEMENT, CHILDREN); }
    void fromXml(const XMLItem& item) { readXml(item, ELEMENT, CHILDREN); }
};

class ProfileConfigurationPreferences : public FlagRecord<3> {
public:
    enum Flag { InstantScreenBuildup, SessionPassword, AutomaticallyStartRecording };
    static const char ELEMENT[];
    static const char* const CHILDREN[FLAG_COUNT];

    ProfileConfigurationPreferences() : FlagRecord(false) {}

    bool instantScreenBuildup() const { return flag(InstantScreenBuildup); }
    void setInstantScreenBuildup(bool on) { setFlag(InstantScreenBuildup, on); }
    bool sessionPassword() const { return flag(SessionPassword); }
    void setSessionPassword(bool on) { setFlag(SessionPassword, on); }
    bool automaticallyStartRecording() const { return flag(AutomaticallyStartRecording); }
    void setAutomaticallyStartRecording(bool on) { setFlag(AutomaticallyStartRecording, on); }

    XMLItem* toXml() const { return writeXml(ELEMENT, CHILDREN); }
    void fromXml(const XMLItem& item) { readXml(item, ELEMENT, CHILDREN); }
};

// Picture level 0 to 4; a new element "picture_quality" holding it in decimal.
XMLItem* pictureQualityToXml(int level);
// True and the level stored when the element is "picture_quality" (exact) and its number lies
// in 0 to 4 (a text without digits reads as 0); false and the level untouched otherwise.
bool pictureQualityFromXml(const XMLItem& item, int& level);

// Viewing direction: 0 show, 1 view, 2 view and control, 3 chosen at session start.
enum ViewingDirection { VD_SHOW = 0, VD_VIEW = 1, VD_VIEW_AND_CONTROL = 2, VD_SET_AT_SESSION_START = 3 };
XMLItem* viewingDirectionToXml(int direction);
// True and the number stored, whatever its value, when the element is "initial_viewing_direction".
bool viewingDirectionFromXml(const XMLItem& item, int& direction);
