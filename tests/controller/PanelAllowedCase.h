// The cases of a panel that is offered only for a feature of the account, not
// to the built-in account and outside a session: each case sets up the running
// controller's account, features and session mode.
#pragma once

#include "ClientApplication.h"
#include "RunningController.h"

#include "controller/Application.h"
#include "controller/Dlv.h"

#include "base/MD5.h"
#include "config/ConfigurationManager.h"
#include "config/SettingsKeys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

struct AllowedCase {
    const char* name;
    bool feature;
    bool builtIn;
    int mode;
    bool allowed;
};

inline void PrintTo(const AllowedCase& c, std::ostream* os)
{
    *os << c.name;
}

// The account ("builtin" with "secret", or "alice" with "pw"), the feature
// granted or not, and the session mode of the case. The mode goes back to
// NO_SESSION with resetAllowedCase.
inline void applyAllowedCase(const AllowedCase& c, const char* feature)
{
    store().setTopLevelString(SettingsKeys::DEFAULT_ACCOUNT_USER, "builtin");
    store().setTopLevelString(SettingsKeys::DEFAULT_ACCOUNT_PASSWORD, "secret");
    store().setAccountUsername(c.builtIn ? "builtin" : "alice");
    store().setAccountPassword(
        QString::fromLatin1(MD5::digestText(c.builtIn ? "secret" : "pw", true).c_str()).toUpper());
    clientApplication().controller().reloadAccountCache();
    store().accountFeatures.reset();
    if (c.feature)
        store().accountFeatures.setByName(feature, "1");
    clientApplication().setSessionMode(c.mode);
}

inline void resetAllowedCase()
{
    clientApplication().setSessionMode(NO_SESSION);
}

inline const auto ALLOWED_CASES = testing::Values(
    AllowedCase{"granted", true, false, NO_SESSION, true}, AllowedCase{"notGranted", false, false, NO_SESSION, false},
    AllowedCase{"builtInAccount", true, true, NO_SESSION, false},
    AllowedCase{"presenting", true, false, PRESENTING, false}, AllowedCase{"viewing", true, false, VIEWING, false});

inline std::string allowedCaseName(const testing::TestParamInfo<AllowedCase>& info)
{
    return info.param.name;
}
