// A named set of session options that the account keeps on the web service. Plain value, GUI
// thread only. Its element (default name "xml") has the children "name" (hex-Unicode), "standard"
// and "options", whose text is the options element in indented form; toXml leaves the id out
// (the save request adds it), fromXml reads it.
#pragma once

#include "FeatureRecords.h"
#include "PreferenceRecords.h"

#include "base/Array.h"

#include <QString>

class Profile {
public:
    Profile();

    // The translated "Standard Profile".
    static QString standardProfileName();
    static int noProfileId() { return 0; }

    int id() const { return m_id; }
    // Tells this record apart while new ones all carry id 0; never stored or sent. A copy keeps it.
    int64_t localKey() const { return m_localKey; }
    void setId(int id) { m_id = id; }
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    bool isStandard() const { return m_standard != 0; }
    void setStandard(bool standard) { m_standard = standard ? 1 : 0; }
    int pictureQuality() const { return m_pictureQuality; }
    void setPictureQuality(int level) { m_pictureQuality = level; }
    int initialViewingDirection() const { return m_initialViewingDirection; }
    void setInitialViewingDirection(int direction) { m_initialViewingDirection = direction; }
    ApplicationSelectionPreferences& applicationSelectionPreferences() { return m_applicationSelection; }
    const ApplicationSelectionPreferences& applicationSelectionPreferences() const { return m_applicationSelection; }
    ProfileConfigurationPreferences& profileConfigurationPreferences() { return m_profileConfiguration; }
    const ProfileConfigurationPreferences& profileConfigurationPreferences() const { return m_profileConfiguration; }
    PresenterFeatures& presenterFeatures() { return m_presenterFeatures; }
    const PresenterFeatures& presenterFeatures() const { return m_presenterFeatures; }
    ViewerFeatures& viewerFeatures() { return m_viewerFeatures; }
    const ViewerFeatures& viewerFeatures() const { return m_viewerFeatures; }

    // A new element; the caller owns it.
    XMLItem* toXml() const;
    // Reads one profile element of a reply; never fails. Options that are missing or do not
    // parse keep their values; name, id and standard are read regardless.
    void fromXml(const XMLItem& item);

private:
    int64_t m_localKey;
    int m_id;
    QString m_name;
    uint8_t m_standard;
    int m_pictureQuality;
    int m_initialViewingDirection;
    ApplicationSelectionPreferences m_applicationSelection;
    ProfileConfigurationPreferences m_profileConfiguration;
    PresenterFeatures m_presenterFeatures;
    ViewerFeatures m_viewerFeatures;
};

// Profiles a display sorts; it points at the store's profiles and owns none.
class ProfileList : public Array<Profile*, Profile*> {
public:
    // Case-insensitive bubble sort by name. Ascending never moves a standard profile towards the
    // end; descending puts the others in descending order and the standard profiles behind them.
    void sortByName(bool ascending);
};
