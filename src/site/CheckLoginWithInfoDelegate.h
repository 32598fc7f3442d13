#pragma once
#include "site/SiteRecords.h"

#include <string>

namespace pw {

// The answer of a login check.
class CheckLoginWithInfoDelegate {
public:
    virtual ~CheckLoginWithInfoDelegate() = default;
    // Logged in or not; the site's user id ("0" when not); the caller's pack, unchanged.
    virtual void checkLoginWithInfoResult(bool isLogin, const std::string& userId, const LoginCheckPack& userPack) = 0;
    // The user closed the login screen with its close button (store stack only).
    virtual void checkLoginWithInfoManualClose() {}
    // The site gave the first check no answer at all (no connection, or its
    // time-out) while a user is logged in on this device: the check has told
    // the user that the site cannot be reached and shows no login screen.
    // The action is dropped, the user stays where they are; a caller that
    // does not say otherwise hears "not logged in".
    virtual void checkLoginWithInfoSiteUnreachable(const LoginCheckPack& userPack) {
        checkLoginWithInfoResult(false, "0", userPack);
    }
};

} // namespace pw
