/*
 * Holds the options of the running session, fills them from a profile or an XML element, and
 * guards what arrives from other participants. receiveSessionSettings checks role and sender
 * before it touches the payload, then parses the text and passes the element to fromXml, which
 * overwrites only the members whose children are present.
 */
#include "SessionSettings.h"

#include "Profile.h"

const char SessionSettings::ELEMENT[] = "SessionSettings";

SessionSettings::SessionSettings() : m_pictureQuality(3) {}

// The user features stay as they are, since a profile has none; its viewing direction has no
// counterpart here and is not taken over.
void SessionSettings::setFromProfile(const Profile& profile)
{
    m_presenterFeatures = profile.presenterFeatures();
    m_viewerFeatures = profile.viewerFeatures();
    m_profileConfiguration = profile.profileConfigurationPreferences();
    m_applicationSelection = profile.applicationSelectionPreferences();
    m_pictureQuality = profile.pictureQuality();
}

XMLItem* SessionSettings::toXml() const
{
    XMLItem* item = new XMLItem(ELEMENT);
    item->children.add(m_presenterFeatures.toXml());
    item->children.add(m_viewerFeatures.toXml());
    item->children.add(m_profileConfiguration.toXml());
    item->children.add(m_applicationSelection.toXml());
    item->children.add(pictureQualityToXml(m_pictureQuality));
    item->children.add(m_userFeatures.toXml());
    return item;
}

void SessionSettings::fromXml(const XMLItem& item)
{
    if (item.name != ELEMENT)
        return;
    for (int i = 0; i < item.children.size(); ++i) {
        if (!item.children[i])
            continue;
        const XMLItem& child = *item.children[i];
        // Each reader checks the child's name itself, so the order of these calls does not matter.
        m_presenterFeatures.fromXml(child);
        m_viewerFeatures.fromXml(child);
        m_profileConfiguration.fromXml(child);
        m_applicationSelection.fromXml(child);
        pictureQualityFromXml(child, m_pictureQuality);
        m_userFeatures.fromXml(child);
    }
}

SettingsReceipt receiveSessionSettings(SessionSettings& settings, int subType, const char* payload, int length,
                                       int senderId, const SessionRoles& roles)
{
    // The test against 0 keeps two unknown ids from matching: with ownId and presenterId both 0,
    // this side would otherwise count as the presenter and drop the settings sent on joining.
    if (roles.ownId != 0 && roles.ownId == roles.presenterId)
        return SettingsReceipt::Dropped;
    int rightfulSender;
    if (subType == SessionSettings::SUBTYPE_SETTINGS_ON_JOIN)
        rightfulSender = roles.organizerId;
    else if (subType == SessionSettings::SUBTYPE_SETTINGS_CHANGED)
        rightfulSender = roles.presenterId;
    else
        return SettingsReceipt::Dropped;
    // An unknown role has id 0, so without the first test a message with sender id 0 would be
    // accepted as long as the organizer or presenter is not known.
    if (rightfulSender == 0 || senderId != rightfulSender)
        return SettingsReceipt::Dropped;

    // The payload may hold its own zero byte; the text ends at the first one.
    String text(payload, payload && length > 0 ? length : 0);
    XMLItem item;
    // Text without any element parses to a nameless one; that is no settings either.
    if (!item.parse(text.c_str()) || item.name.isEmpty())
        return SettingsReceipt::Unreadable;
    settings.fromXml(item);
    return SettingsReceipt::Read;
}
