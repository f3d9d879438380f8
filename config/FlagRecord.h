// The shared shape of the option records: N byte flags that travel as one XML element with one
// "yes"/"no" child per flag. Plain copyable values, GUI thread only, no lock.
//
// Reading rules: the element name must match exactly (case-sensitive) or nothing changes; each
// flag's child is the first one whose name matches ignoring case, its text lower-cased, and
// "yes", "true" or "1" mean on; anything else, a missing child included, means off.
#pragma once

#include "base/XMLItem.h"

#include <cstdint>

namespace FlagXml {

// A new element named `element` with one child per flag, in order.
XMLItem* write(const char* element, const char* const* children, const uint8_t* flags, int count);
// Overwrites every flag when the element is named `element`; false (flags untouched) otherwise.
bool read(const XMLItem& item, const char* element, const char* const* children, uint8_t* flags, int count);

} // namespace FlagXml

template <int N>
class FlagRecord {
public:
    static constexpr int FLAG_COUNT = N;

    bool operator==(const FlagRecord& other) const
    {
        for (int i = 0; i < N; ++i) {
            if (m_flags[i] != other.m_flags[i])
                return false;
        }
        return true;
    }
    bool operator!=(const FlagRecord& other) const { return !(*this == other); }

    bool flag(int index) const { return m_flags[index] != 0; }
    void setFlag(int index, bool on) { m_flags[index] = on ? 1 : 0; }

protected:
    explicit FlagRecord(bool on)
    {
        for (int i = 0; i < N; ++i)
            m_flags[i] = on ? 1 : 0;
    }

    XMLItem* writeXml(const char* element, const char* const* children) const
    {
        return FlagXml::write(element, children, m_flags, N);
    }
    bool readXml(const XMLItem& item, const char* element, const char* const* children)
    {
        return FlagXml::read(item, element, children, m_flags, N);
    }

private:
    uint8_t m_flags[N];
};
