#pragma once
// What the application hears from the account kit. Every operation is
// optional: one left empty is simply not called.
#include "platform/core/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pw {

// The record of an answer: "errorCode" and "errorMsg" (with "kParamCode" and
// "kParamMsg" when taken from the error table), and the operation's own keys.
using ZelResultDictionary = core::Value;
// The record the application hands back after validating with its site:
// "type" and "token".
using ZelCallBackInfo = core::Value;

struct zelDelegate {
    std::function<void()> mobileSendSMSLoginBefore;
    std::function<void(int code, const std::string& msg)> mobileSendSMSLoginResult;
    std::function<void(int code, const std::string& msg)> mobileReceiveSMSLoginResult;
    std::function<void(int code, const std::string& msg)> checkVerificationCodeResult;
    std::function<void(const std::string& answer)> validateResponse;
    std::function<void(int operation, const ZelResultDictionary& result)> onSuccess;
    std::function<void(int operation, const ZelResultDictionary& result)> onFail;
    // Whether the kit's requests made for this delegate turn the status
    // bar's activity indicator. A login nobody waits for (the silent one at
    // start, whose failure is told to no one) leaves it still: on a site
    // that hangs it would turn for the whole wait and stop with nothing said.
    bool showsNetworkActivity = true;
};

// Whether a request the kit makes now turns the indicator: as its delegate
// wants, and as ever when it has none.
inline bool showsNetworkActivityFor(const std::shared_ptr<zelDelegate>& delegate) {
    return !delegate || delegate->showsNetworkActivity;
}

// How the engine and the requests reach the application's delegate: always
// through the facade, at the moment of the report.
class zelCallBackDelegate {
public:
    virtual ~zelCallBackDelegate() = default;
    virtual std::shared_ptr<zelDelegate> getZelDelegate() const = 0;
    virtual uint32_t getAppId() const = 0;
    virtual uint32_t getAreaId() const = 0;
};

// Operation codes of onSuccess and onFail.
enum ZelOperationCode : int {
    ZelOpInit = 101,
    ZelOpAutoLogin = 102,
    ZelOpPassportLogin = 103,
    ZelOpSecondFactor = 104,
    ZelOpUserNameCheck = 106,
    ZelOpRegister = 107,
    ZelOpCallBack = 108,
    ZelOpExLogin = 109,
    ZelOpExAutoLogin = 110,
};

// The passport login's "loginType": logged in, or the second factor it asks for.
enum ZelLoginType : int {
    ZelLoginDone = 200,
    ZelLoginRandomNum = 201,
    ZelLoginChallenge = 202,
    ZelLoginECard = 203,
};

} // namespace pw
