/*
 * Converts flag bytes to an XML element and back, pairing flags[i] with children[i] both ways, so
 * both arrays need at least count entries.
 */
#include "FlagRecord.h"

namespace FlagXml {

XMLItem* write(const char* element, const char* const* children, const uint8_t* flags, int count)
{
    XMLItem* item = new XMLItem(element);
    for (int i = 0; i < count; ++i)
        item->children.add(new XMLItem(children[i], String::fromBool(flags[i] != 0).c_str()));
    return item;
}

bool read(const XMLItem& item, const char* element, const char* const* children, uint8_t* flags, int count)
{
    if (item.name != element)
        return false;
    // Stores exactly 0 or 1, because FlagRecord compares the raw bytes.
    for (int i = 0; i < count; ++i)
        flags[i] = item.child(children[i]).text.toBool() ? 1 : 0;
    return true;
}

} // namespace FlagXml
