// The XML of profiles, session settings and account features, as the web service's profile
// replies and the session's extended control messages bring it: the input after its first byte is
// the element's text. The first byte picks the reply type for the settings store (a temporary
// folder) and the roles for the sender-checked receiving step of the session settings.
// Checked: a profile and the session settings written, read back and written again give the same
// text; a session-settings message the receiving step drops or cannot read changes nothing; a
// successful profile-list reply leaves a standard profile first.
#include "FuzzCheck.h"
#include "FuzzFolder.h"

#include "config/AccountFeatures.h"
#include "config/ConfigurationManager.h"
#include "config/IConfigHost.h"
#include "config/Profile.h"
#include "config/SessionSettings.h"

#include "base/XMLItem.h"

#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <string>

namespace {

std::unique_ptr<QTemporaryDir> s_folder;

std::string text(const XMLItem* item)
{
    std::unique_ptr<const XMLItem> owned(item);
    return owned->toText(-1, true).c_str();
}

template <class Record>
void checkStable(const Record& record)
{
    const std::string written = text(record.toXml());
    XMLItem parsed;
    FUZZ_CHECK(parsed.parse(written.c_str()));
    Record again;
    again.fromXml(parsed);
    FUZZ_CHECK(text(again.toXml()) == written);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_folder = fuzzTemporaryFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    const std::string input((const char*)data + 1, size - 1);
    XMLItem item;
    item.parse(input.c_str());

    Profile profile;
    profile.fromXml(item);
    checkStable(profile);

    SessionSettings settings;
    settings.fromXml(item);
    checkStable(settings);

    AccountFeatures features;
    features.fromXml(item);
    restrictSessionSettings(settings, features);
    checkStable(settings);

    // Roles: own id, presenter and organizer each 0 (unknown), 1 or 2; the sender 1 or 2.
    SessionRoles roles;
    roles.ownId = options % 3;
    roles.presenterId = options / 3 % 3;
    roles.organizerId = options / 9 % 3;
    const int sender = 1 + (options >> 6 & 1);
    const int subType = options & 0x80 ? SessionSettings::SUBTYPE_SETTINGS_CHANGED : SessionSettings::SUBTYPE_SETTINGS_ON_JOIN;
    const std::string before = text(settings.toXml());
    SettingsReceipt receipt = receiveSessionSettings(settings, subType, input.data(), (int)input.size(), sender, roles);
    if (receipt != SettingsReceipt::Read)
        FUZZ_CHECK(text(settings.toXml()) == before);
    const int rightful = subType == SessionSettings::SUBTYPE_SETTINGS_ON_JOIN ? roles.organizerId : roles.presenterId;
    if (rightful != sender || (roles.ownId != 0 && roles.ownId == roles.presenterId))
        FUZZ_CHECK(receipt == SettingsReceipt::Dropped);

    // A fresh store each time: a saved input replays alone.
    ConfigurationManager store(s_folder->path());
    const int type = IConfigHost::REQUEST_LOAD_PROFILES + options % 3;
    store.onProfileReply(type, item, options >> 4 & 3);
    if (type == IConfigHost::REQUEST_LOAD_PROFILES && store.profilesLoaded()) {
        FUZZ_CHECK(store.profileCount() > 0);
        FUZZ_CHECK(store.profileAt(0)->isStandard());
    }
    return 0;
}
