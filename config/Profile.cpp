/*
 * Converts a profile to and from its XML element and sorts lists of profile pointers for display.
 * The options travel as text inside the element: toXml builds a separate options tree and stores
 * its text, and fromXml parses that text again and offers each child to all option readers. A
 * record gets its local key at construction, from a counter shared by all profiles.
 */
#include "Profile.h"

#include <QCoreApplication>

#include <atomic>

namespace {
std::atomic<int64_t> lastLocalKey{0};
}

// The counter is incremented before use, so the first key is 1 and 0 stays free to mean that no
// key is given.
Profile::Profile()
    : m_localKey(++lastLocalKey), m_id(noProfileId()), m_name(standardProfileName()), m_standard(0), m_pictureQuality(3),
      m_initialViewingDirection(VD_SHOW)
{
}

QString Profile::standardProfileName()
{
    return QCoreApplication::translate("Profile", "Standard Profile");
}

XMLItem* Profile::toXml() const
{
    XMLItem options("options");
    options.children.add(pictureQualityToXml(m_pictureQuality));
    options.children.add(viewingDirectionToXml(m_initialViewingDirection));
    options.children.add(m_applicationSelection.toXml());
    options.children.add(m_profileConfiguration.toXml());
    options.children.add(m_presenterFeatures.toXml());
    options.children.add(m_viewerFeatures.toXml());

    XMLItem* item = new XMLItem();
    item->children.add(new XMLItem("name", toHexUnicode(m_name).c_str()));
    item->children.add(new XMLItem("standard", String::fromBool(isStandard()).c_str()));
    item->children.add(new XMLItem("options", options.toText(0, true).c_str()));
    return item;
}

void Profile::fromXml(const XMLItem& item)
{
    m_name = fromHexUnicode(item.child("name").text);
    m_id = item.child("id").text.toInt();
    setStandard(item.child("standard").text.toBool());

    XMLItem options;
    // Name, id and standard have been stored by now, so a failed parse costs only the options.
    if (!options.parse(item.child("options").text.c_str()))
        return;
    for (int i = 0; i < options.children.size(); ++i) {
        if (!options.children[i])
            continue;
        const XMLItem& child = *options.children[i];
        // No dispatch by name is needed, since a reader skips a child that is not its own.
        pictureQualityFromXml(child, m_pictureQuality);
        viewingDirectionFromXml(child, m_initialViewingDirection);
        m_applicationSelection.fromXml(child);
        m_profileConfiguration.fromXml(child);
        m_presenterFeatures.fromXml(child);
        m_viewerFeatures.fromXml(child);
    }
}

void ProfileList::sortByName(bool ascending)
{
    const int n = size();
    Profile** p = data();
    for (int i = 0; i < n - 1; ++i) {
        for (int j = 0; j < n - i - 1; ++j) {
            int order = QString::compare(p[j]->name(), p[j + 1]->name(), Qt::CaseInsensitive);
            bool leftStandard = p[j]->isStandard();
            bool rightStandard = p[j + 1]->isStandard();
            // Descending never pulls a standard profile forward past another, or it can end
            // in the middle (b, standard, c, A gave c, b, standard, A).
            bool swap = ascending ? order > 0 && !leftStandard
                                  : (leftStandard && !rightStandard) || (leftStandard == rightStandard && order < 0);
            // Equal names are not swapped within the same group, so they keep their order.
            // Descending with standard S, b, c: S passes b, then c, giving b, c, S; the next pass
            // swaps b and c, giving c, b, S.
            if (swap) {
                Profile* left = p[j];
                p[j] = p[j + 1];
                p[j + 1] = left;
            }
        }
    }
}
