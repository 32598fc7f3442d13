#pragma once
// The account kit's own minimal HTTP client: one GET of one URL, blocking or
// with its answer on the calling thread's run loop, with a time-out and the
// service's charset rule ("gb2312" answers are GB18030).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pw {
namespace net {
class UrlConnection;
}

class ZELHttpRequest : public std::enable_shared_from_this<ZELHttpRequest> {
public:
    // An operation of the delegate taking the request as its one argument.
    using Selector = std::function<void(ZELHttpRequest&)>;

    static std::shared_ptr<ZELHttpRequest> initWithURL(std::string url);
    explicit ZELHttpRequest(std::string url) : m_url(std::move(url)) {}

    // The most an answer of the account service may hold: its answers are
    // short JSON texts (a login's result, a code, a name's check, a few
    // hundred bytes); a longer one is a failure, refused as it arrives.
    static constexpr uint64_t kMaxAnswerBytes = 1ull << 20;

    void setTimeOutSeconds(unsigned seconds) { m_timeOutSeconds = seconds; }
    // On by default; off, the request leaves the activity indicator alone.
    void setShowsNetworkActivity(bool shows) { m_showsNetworkActivity = shows; }
    unsigned timeOutSeconds() const { return m_timeOutSeconds; }
    // The delegate is not kept alive by the request: once it has gone its
    // operations are not called. A request given no delegate calls them as
    // they are (the operation holds what it acts on).
    void setDelegate(std::weak_ptr<void> delegate) {
        m_delegate = std::move(delegate);
        m_hasDelegate = true;
    }
    const std::weak_ptr<void>& delegate() const { return m_delegate; }
    void setDidFinishSelector(Selector op) { m_finish = std::move(op); }
    void setDidFailSelector(Selector op) { m_fail = std::move(op); }

    // The answer is read as UTF-8, whatever the charset.
    void startSynchronous();
    // A time-out of 0 becomes 12 seconds. The request keeps itself alive
    // until its handler has run.
    void startAsynchronous();
    void cancel();
    // The platform's network activity indicator, on and off.
    static void showNetStatus();
    static void hiddenNetStatus();

    const std::string& url() const { return m_url; }
    const std::string& responseData() const { return m_responseData; }
    // nullopt when the bytes do not decode in the answer's encoding.
    const std::optional<std::string>& responseString() const { return m_responseString; }
    const std::string& responseEncoding() const { return m_responseEncoding; }
    // The transport failure's text and code; nullopt when an answer came.
    const std::optional<std::string>& error() const { return m_error; }
    int errorCode() const { return m_errorCode; }

private:
    std::string m_url;
    unsigned m_timeOutSeconds = 0;
    bool m_showsNetworkActivity = true;
    std::string m_responseData;
    std::optional<std::string> m_responseString;
    std::string m_responseEncoding = "UTF-8";
    std::optional<std::string> m_error;
    int m_errorCode = 0;
    // Calls op with this request when it is set and the delegate, if any, lives.
    void perform(const Selector& op);

    std::weak_ptr<void> m_delegate;
    bool m_hasDelegate = false;
    Selector m_finish, m_fail;
    std::shared_ptr<net::UrlConnection> m_connection;
};

} // namespace pw
