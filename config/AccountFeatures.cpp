/*
 * Keeps the set of features an account has and applies it to the settings of a session. fromXml
 * clears the set and passes each named entry of the reply to setByName, which finds the slot
 * through NAMES. restrictSessionSettings then reads the flags through isOn and changes the
 * presenter, viewer and user features by three tables. The values stored beside the flags play no
 * part in that step.
 */
#include "AccountFeatures.h"

#include "SessionSettings.h"

// The position in this list is the ItemId, so both must keep the same order. Two swapped lines
// would still compile, but each text would then switch on the other feature.
const char* const AccountFeatures::NAMES[ITEM_COUNT] = {
    "pause",
    "whiteboard",
    "change_presenter",
    "remote_control",
    "chat",
    "status_signs",
    "send_url",
    "application_selection",
    "file_transfer",
    "record",
    "speed_control",
    "pointer",
    "custom_service",
    "allow_company_logo_customization",
    "allow_welcome_screen_customization",
    "allow_waiting_lounge_image",
    "initial_viewing_direction",
    "remote_keyboard_combinations",
    "lock",
    "scheduler",
    "hide_account_registration_window",
    "hide_share_button",
    "allow_session_login_url_customization",
    "integration_phone_service",
    "integrated_voip_service",
    "premium_support",
    "profile_manager",
};

void AccountFeatures::reset()
{
    for (Item& item : items) {
        item.on = false;
        item.value.clear();
    }
}

void AccountFeatures::setByName(const QString& name, const QString& value)
{
    for (int i = 0; i < ITEM_COUNT; ++i) {
        if (name == QLatin1String(NAMES[i])) {
            items[i].on = true;
            items[i].value = value;
            return;
        }
    }
}

void AccountFeatures::fromXml(const XMLItem& item)
{
    if (item.name != "features")
        return;
    // Done only after the element name matched, so a foreign element leaves the earlier features
    // alone, while an item absent from a valid reply ends up off.
    reset();
    for (int i = 0; i < item.children.size(); ++i) {
        if (!item.children[i])
            continue;
        const String& name = item.children[i]->child("name").text;
        const String& data = item.children[i]->child("data").text;
        // An entry without a name is passed over. One with a name but empty data still switches
        // its item on, since the flag does not depend on the value.
        if (!name.isEmpty())
            setByName(QString::fromLatin1(name.c_str(), name.length()), QString::fromLatin1(data.c_str(), data.length()));
    }
}

void restrictSessionSettings(SessionSettings& settings, const AccountFeatures& features)
{
    using A = AccountFeatures;
    struct Limit {
        // A flag number of the feature class whose table the entry stands in; the three tables
        // must not be mixed.
        int flag;
        A::ItemId item;
    };
    static const Limit presenterLimits[] = {
        {PresenterFeatures::FileTransfer, A::FileTransfer},
        {PresenterFeatures::Whiteboard, A::Whiteboard},
        {PresenterFeatures::Recording, A::Record},
        {PresenterFeatures::Chat, A::Chat},
    };
    static const Limit viewerLimits[] = {
        {ViewerFeatures::FileTransfer, A::FileTransfer},
        {ViewerFeatures::Recording, A::Record},
        {ViewerFeatures::Pointer, A::Pointer},
    };
    static const Limit userGrants[] = {
        {UserFeatures::RemoteControlEnabled, A::RemoteControl},
        {UserFeatures::SwitchPresenterEnabled, A::ChangePresenter},
        {UserFeatures::PauseEnabled, A::Pause},
        {UserFeatures::LockSessionEnabled, A::Lock},
        {UserFeatures::URLPush, A::SendUrl},
        {UserFeatures::StatusSignals, A::StatusSigns},
        {UserFeatures::FileTransfer, A::FileTransfer},
        {UserFeatures::Whiteboard, A::Whiteboard},
        {UserFeatures::Recording, A::Record},
        {UserFeatures::Chat, A::Chat},
        {UserFeatures::Pointer, A::Pointer},
        {UserFeatures::ApplicationSelection, A::ApplicationSelection},
    };

    // Here the old flag is combined with the account's: a feature the settings have off stays off
    // even when the account grants it.
    PresenterFeatures& presenter = settings.presenterFeatures();
    for (const Limit& l : presenterLimits)
        presenter.setFlag(l.flag, presenter.flag(l.flag) && features.isOn(l.item));
    ViewerFeatures& viewer = settings.viewerFeatures();
    for (const Limit& l : viewerLimits)
        viewer.setFlag(l.flag, viewer.flag(l.flag) && features.isOn(l.item));
    viewer.setRemoteKeys(features.isOn(A::RemoteKeyboardCombinations));
    UserFeatures& user = settings.userFeatures();
    // No AND with the old flag here: a user feature that was off comes on when the account has it.
    for (const Limit& l : userGrants)
        user.setFlag(l.flag, features.isOn(l.item));
}
