// The features the web service grants the logged-in account: a flag and a value text per item,
// named by the exact texts the service sends. The settings store owns the one instance and fills
// it from each profile-list reply; GUI thread only, no lock.
#pragma once

#include "base/XMLItem.h"

#include <QString>

class SessionSettings;

class AccountFeatures {
public:
    enum ItemId {
        Pause,
        Whiteboard,
        ChangePresenter,
        RemoteControl,
        Chat,
        StatusSigns,
        SendUrl,
        ApplicationSelection,
        FileTransfer,
        Record,
        SpeedControl,
        Pointer,
        CustomService,
        AllowCompanyLogoCustomization,
        AllowWelcomeScreenCustomization,
        AllowWaitingLoungeImage,
        InitialViewingDirection,
        RemoteKeyboardCombinations,
        Lock,
        Scheduler,
        HideAccountRegistrationWindow,
        HideShareButton,
        AllowSessionLoginUrlCustomization,
        IntegrationPhoneService,
        IntegratedVoipService,
        PremiumSupport,
        ProfileManager,
        ITEM_COUNT
    };
    struct Item {
        bool on = false;
        QString value;
    };
    // The service's item names, indexed by ItemId.
    static const char* const NAMES[ITEM_COUNT];

    AccountFeatures() = default;

    bool isOn(ItemId id) const { return items[id].on; }
    const QString& value(ItemId id) const { return items[id].value; }

    // Every flag off, every value empty.
    void reset();
    // The item named exactly (case-sensitive) gets its flag on and the value; unknown names
    // change nothing.
    void setByName(const QString& name, const QString& value);
    // Reads a "features" element (exact name, or nothing changes): resets, then switches on
    // each listed item by its "name" and "data" children, later duplicates winning.
    void fromXml(const XMLItem& item);

    Item items[ITEM_COUNT];
};

// Limits the session settings by the account when a session is created: presenter and viewer
// features the account lacks go off, viewer RemoteKeys and the user features (all but
// SessionLoginData) become the account's flags. Notifications and ParticipantList stay as they are.
void restrictSessionSettings(SessionSettings& settings, const AccountFeatures& features);
