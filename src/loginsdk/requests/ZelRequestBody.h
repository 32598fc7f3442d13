#pragma once
// The base of the account kit's request classes: the request session
// identifier, the result records and the guid fetch some requests run first.
#include "loginsdk/zelDelegate.h"

#include <memory>
#include <optional>
#include <string>

namespace pw {

class ZELHttpRequest;

class ZelRequestBody : public std::enable_shared_from_this<ZelRequestBody> {
public:
    virtual ~ZelRequestBody() = default;

    virtual void startRequest() {}
    std::string buildSessionId() const;
    // Fetches a guid and key, then getGuidFinish(); a failure is reported
    // under optCmd and ends the request.
    void getGuid();
    // The guid fetch's ends.
    void guidRequestSuccess(ZELHttpRequest& request);
    void guidRequestFail(ZELHttpRequest& request);
    virtual void getGuidFinish() {}
    virtual void getGuidFail() {}

    // {errorCode, errorMsg} with the error table's text; unlike the engine's
    // operation of the same name it adds no kParamCode and kParamMsg.
    core::Value getResDicWithErrorCode(int code) const;
    // {errorCode, errorMsg}; a missing text reads "未知错误信息".
    core::Value buildResDicWithErrorCode(int code, const std::optional<std::string>& msg) const;
    // A self-check record named "callback" with dict as its arguments; it sends nothing.
    void callBackMethodWith(const core::Value& dict) const;

    int type = 0;
    std::optional<std::string> verfiCode;
    std::string url;
    std::weak_ptr<zelCallBackDelegate> delegate{}; // the facade, which may go first
    std::string guid;
    std::string key;
    unsigned optCmd = 0;

protected:
    std::shared_ptr<zelDelegate> appDelegate() const;
    // The application's ids, 0 once the facade is gone.
    uint32_t delegateAppId() const;
    uint32_t delegateAreaId() const;
    // The self-check content of a result, logged as "code:%d msg:%@".
    core::Value buildCallBackDicWith(int code, const std::optional<std::string>& msg) const;
    // onFail/onSuccess under optCmd when the application listens for it.
    void reportFail(const core::Value& result) const;
    void reportSuccess(const core::Value& result) const;
    // Sends a GET; the handler gets the answer text (nullopt for a network
    // failure, whose text is then in error) on this thread's run loop, with
    // the request kept alive until it returns.
    using AnswerHandler =
        std::function<void(ZelRequestBody& self, const std::optional<std::string>& answer, const std::string& error)>;
    void send(const std::string& address, AnswerHandler handler);
    // Tells the engine the request is over.
    void postDestroy();
    // Runs fn on this thread's run loop half a second later.
    static void later(std::function<void()> fn);

private:
    std::shared_ptr<ZELHttpRequest> m_http;
};

} // namespace pw
