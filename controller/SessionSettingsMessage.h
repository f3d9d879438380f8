// A received session-settings message (sub-type 21 or 22) on its way from a session listener to
// the GUI thread in event 29: the payload copied to its exact length, its sender, and the roles
// the receiving session had announced when it came, by which the GUI thread judges it. The event
// owns it until the handler takes it.
#pragma once

#include "config/SessionSettings.h"

#include <string>

struct SessionSettingsMessage {
    int subType = 0;
    int senderId = 0;
    SessionRoles roles;
    std::string payload;
};
