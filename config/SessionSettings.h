// The options of the running session: presenter and viewer features, start-up and application
// selection preferences, picture level and the user features the presenter's account grants.
// One instance, owned by the controller; GUI thread only, no lock.
//
// Its element "SessionSettings" travels in extended control messages: sub-type 21 from the
// organizer to a viewer that has just joined, sub-type 22 from the presenter to every other
// participant after a change on the session-settings panel. The payload is the element's
// compact text.
#pragma once

#include "FeatureRecords.h"
#include "PreferenceRecords.h"

class Profile;

class SessionSettings {
public:
    static const char ELEMENT[];
    // Extended control sub-types that carry the element.
    static constexpr int SUBTYPE_SETTINGS_ON_JOIN = 21;
    static constexpr int SUBTYPE_SETTINGS_CHANGED = 22;

    SessionSettings();

    PresenterFeatures& presenterFeatures() { return m_presenterFeatures; }
    const PresenterFeatures& presenterFeatures() const { return m_presenterFeatures; }
    ViewerFeatures& viewerFeatures() { return m_viewerFeatures; }
    const ViewerFeatures& viewerFeatures() const { return m_viewerFeatures; }
    ProfileConfigurationPreferences& profileConfigurationPreferences() { return m_profileConfiguration; }
    const ProfileConfigurationPreferences& profileConfigurationPreferences() const { return m_profileConfiguration; }
    ApplicationSelectionPreferences& applicationSelectionPreferences() { return m_applicationSelection; }
    const ApplicationSelectionPreferences& applicationSelectionPreferences() const { return m_applicationSelection; }
    UserFeatures& userFeatures() { return m_userFeatures; }
    const UserFeatures& userFeatures() const { return m_userFeatures; }
    int pictureQuality() const { return m_pictureQuality; }
    // Stored as given: the session-settings panel's slider is the only caller.
    void setPictureQuality(int level) { m_pictureQuality = level; }

    // Everything a profile carries except the user features.
    void setFromProfile(const Profile& profile);
    // A new element with the six children in fixed order; the caller owns it.
    XMLItem* toXml() const;
    // Reads an element named exactly "SessionSettings": each child is read by the member of the
    // same (exact) name, whole; members without a child keep their values, a repeated child
    // lets the later one win, and an out-of-range picture level is ignored.
    void fromXml(const XMLItem& item);

private:
    PresenterFeatures m_presenterFeatures;
    ViewerFeatures m_viewerFeatures;
    ProfileConfigurationPreferences m_profileConfiguration;
    ApplicationSelectionPreferences m_applicationSelection;
    int m_pictureQuality;
    UserFeatures m_userFeatures;
};

// Who holds which role in the session, as the session server announced it (0 = not known).
struct SessionRoles {
    int ownId = 0;
    int presenterId = 0;
    int organizerId = 0;
};

enum class SettingsReceipt {
    Dropped,    // not from the sender the sub-type belongs to, or this side presents
    Unreadable, // the payload did not parse; the record is unchanged
    Read,       // read into the record
};

// The receiving step of sub-types 21 and 22 on the GUI thread. Only the organizer may send 21
// and only the current presenter 22, and neither changes the presenter's own record: otherwise
// any participant could rewrite the rights of the session. The payload is the message's bytes
// (a trailing zero byte is allowed). After Read the controller runs its apply step; after
// Unreadable or Dropped it does nothing, so settings that do not parse change nothing.
SettingsReceipt receiveSessionSettings(SessionSettings& settings, int subType, const char* payload, int length,
                                       int senderId, const SessionRoles& roles);
