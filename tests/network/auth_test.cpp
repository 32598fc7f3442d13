/*
 * Checks how requests answer HTTP authentication challenges sent by a scripted raw server. The
 * schemes covered are Basic, Digest (with qop "auth" and "auth-int") and the two-step NTLM
 * handshake. Each server handler inspects the Authorization header and returns either a success
 * body or a 401 built by challenge(). digestMatches recomputes a Digest answer on the server side,
 * and the two delegates answer authentication prompts either at once or later when the test says
 * so. Across the tests, credentials come from the request, the URL, a delegate or the session
 * store, and every failure must carry RQAuthenticationErrorType.
 */
#include "NetTest.h"
#include "NtlmPeer.h"

#include "platform/net/HttpAuthentication.h"
#include "platform/net/Ntlm.h"

using namespace pw;
using namespace pw::test;
using fakesite::RawReply;
using fakesite::RawRequest;
using fakesite::RawServer;

namespace {

// Every refusal is a 401 with the given WWW-Authenticate value and the body "denied"; the last
// test reads that body back from a failed request.
RawReply challenge(const std::string& value) {
    return RawReply::bytes(fakesite::httpResponse(401, "Unauthorized", {{"WWW-Authenticate", value}}, "denied"));
}

// Checks a Digest answer the way a server does.
bool digestMatches(const RawRequest& req, const std::string& user, const std::string& password,
                   const std::string& realm, const std::string& nonce) {
    // A request without the header, or with another scheme, never matches; rfind at position 0 is
    // a prefix test.
    auto h = req.header("Authorization");
    if (!h || h->rfind("Digest ", 0) != 0)
        return false;
    // The Authorization value has the same "scheme key=value, ..." shape as a challenge, so the
    // challenge parser also reads the client's answer.
    auto parsed = net::HttpAuthentication::fromChallenge(*h);
    if (!parsed || parsed->parameter("username") != user || parsed->parameter("nonce") != nonce)
        return false;
    // HA1 = MD5(user:realm:password), HA2 = MD5(method:uri), response =
    // MD5(HA1:nonce:nc:cnonce:auth:HA2). The uri, nc and cnonce are taken from the client's own
    // header, and a missing one counts as empty.
    std::string ha1 = net::md5Hex(user + ":" + realm + ":" + password);
    std::string ha2 = net::md5Hex(req.method + ":" + parsed->parameter("uri").value_or(""));
    std::string expected = net::md5Hex(ha1 + ":" + nonce + ":" + parsed->parameter("nc").value_or("") + ":" +
                                       parsed->parameter("cnonce").value_or("") + ":auth:" + ha2);
    return parsed->parameter("response") == expected;
}

// The delegate answers inside the callback itself. With an empty user it cancels, otherwise it
// fills in the credentials and retries; asked counts the prompts.
struct AskingDelegate : RecordingDelegate {
    int asked = 0;
    std::string user, password;
    bool handlesAuthenticationNeeded() const override { return true; }
    void authenticationNeededForRequest(RQHTTPRequest& r) override {
        ++asked;
        if (user.empty()) {
            r.cancelAuthentication();
            return;
        }
        r.setUsername(user);
        r.setPassword(password);
        r.retryUsingSuppliedCredentials();
    }
};

// A delegate that keeps the request it is asked about and answers when the
// test says so.
struct DeferredAnswerDelegate : RecordingDelegate {
    // The request is kept through self(), so it stays alive after the callback returns. The test
    // later answers it with retryUsingSuppliedCredentials or cancelAuthentication.
    std::shared_ptr<RQHTTPRequest> waiting;
    // Captured inside the callback to show that the stream counts as in use while the request
    // waits for an answer.
    bool networkInUseWhenAsked = false;
    bool handlesAuthenticationNeeded() const override { return true; }
    void authenticationNeededForRequest(RQHTTPRequest& r) override {
        networkInUseWhenAsked = RQHTTPRequest::isNetworkInUse();
        waiting = r.self();
    }
};

} // namespace

class AuthTest : public NetTest {};

// The first request carries no Authorization header and gets the 401. The retry with reader/s3cret
// succeeds, which makes two server requests.
TEST_F(AuthTest, BasicChallengeIsAnsweredWithTheRequestsCredentials) {
    RawServer server([](const RawRequest& req) {
        if (req.header("Authorization") == net::HttpAuthentication::basicValue("reader", "s3cret"))
            return ok("welcome");
        return challenge("Basic realm=\"Members\"");
    });
    auto r = RQHTTPRequest::requestWithURL(server.url("/private"));
    r->setUsername("reader");
    r->setPassword("s3cret");
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription;
    EXPECT_EQ(r->responseString(), "welcome");
    EXPECT_EQ(r->authenticationRealm(), "Members");
    EXPECT_EQ(server.requestCount(), 2u);
    ASSERT_TRUE(r->requestCredentials());
    EXPECT_EQ(r->requestCredentials()->user, "reader");
    // Only server credentials were used, so no proxy credentials are recorded.
    EXPECT_FALSE(r->proxyCredentials());

    // The session remembers them: the next request sends them at once.
    auto again = RQHTTPRequest::requestWithURL(server.url("/private"));
    // No credentials are set here. The session store supplies reader/s3cret before any challenge,
    // so this adds one request, not two, giving a total of 3.
    again->startSynchronous();
    EXPECT_EQ(again->responseString(), "welcome");
    EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(AuthTest, CredentialsInTheUrlComeFirst) {
    RawServer server([](const RawRequest& req) {
        if (req.header("Authorization") == net::HttpAuthentication::basicValue("url user", "pw"))
            return ok("yes");
        return challenge("Basic realm=\"r\"");
    });
    // The user info "url%20user" is percent-decoded to "url user" and wins over the
    // setUsername/setPassword values below.
    auto r = RQHTTPRequest::requestWithURL("http://url%20user:pw@127.0.0.1:" + std::to_string(server.port()) + "/");
    r->setUsername("other");
    r->setPassword("other");
    r->startSynchronous();
    EXPECT_EQ(r->responseString(), "yes");
}

TEST_F(AuthTest, DigestChallengeIsAnswered) {
    RawServer server([](const RawRequest& req) {
        if (digestMatches(req, "Mufasa", "Circle Of Life", "books@site", "abc123"))
            return ok("digest ok");
        return challenge("Digest realm=\"books@site\", nonce=\"abc123\", qop=\"auth\", opaque=\"xyz\"");
    });
    // The query string is part of the uri parameter hashed into HA2, and digestMatches uses
    // whatever uri the client sent.
    auto r = RQHTTPRequest::requestWithURL(server.url("/dir/index.html?q=1"));
    r->setUsername("Mufasa");
    r->setPassword("Circle Of Life");
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription;
    EXPECT_EQ(r->responseString(), "digest ok");
    // The scheme recorded on the request is the one from the challenge it answered.
    EXPECT_EQ(r->authenticationScheme(), "Digest");
}

TEST_F(AuthTest, ChallengesNobodyCanAnswerFailWithCodeThree) {
    struct Case {
        const char* challenge;
        bool haveCredentials;
    };
    // The first case has no credentials, and the plain RecordingDelegate does not add the
    // prompting overrides that the test's own delegates add. The other cases send credentials that
    // this server refuses no matter what.
    const Case cases[] = {
        {"Basic realm=\"r\"", false}, // nothing to send, no delegate
        {"Basic realm=\"r\"", true},  // sent and turned down
        {"NTLM", true},               // the handshake opened and refused
        {"Negotiate", true},
        {"Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"", true}, // answered and turned down
    };
    for (const auto& c : cases) {
        // Each case gets a new server that refuses every request, so c is captured by reference
        // only for that server's lifetime.
        RawServer server([&](const RawRequest&) { return challenge(c.challenge); });
        auto r = RQHTTPRequest::requestWithURL(server.url("/"));
        if (c.haveCredentials) {
            r->setUsername("u");
            r->setPassword("wrong");
        }
        auto delegate = std::make_shared<RecordingDelegate>();
        r->setDelegate(delegate);
        r->startAsynchronous();
        ASSERT_TRUE(waitFor([&] { return delegate->failed == 1; })) << c.challenge;
        EXPECT_EQ(r->error()->code, RQAuthenticationErrorType) << c.challenge;
        EXPECT_EQ(r->error()->localizedDescription, "Authentication needed");
        // At most the bare first request plus one answered attempt. A refused answer must not lead
        // to further retries.
        EXPECT_LE(server.requestCount(), 2u);
    }
}

TEST_F(AuthTest, TheDelegateIsAskedAndCanSupplyOrRefuse) {
    RawServer server([](const RawRequest& req) {
        if (req.header("Authorization") == net::HttpAuthentication::basicValue("asked", "given"))
            return ok("in");
        return challenge("Basic realm=\"r\"");
    });
    auto delegate = std::make_shared<AskingDelegate>();
    delegate->user = "asked";
    delegate->password = "given";
    auto r = RQHTTPRequest::requestWithURL(server.url("/"));
    r->setDelegate(delegate);
    r->startAsynchronous();
    ASSERT_TRUE(waitFor([&] { return delegate->finished == 1; }));
    EXPECT_EQ(delegate->asked, 1);
    EXPECT_EQ(r->responseString(), "in");

    // Without clearing, the second request would be sent with asked/given from the session store
    // and would never reach the refusing delegate.
    RQHTTPRequest::clearSessionCredentials();
    // Its user stays empty, so it calls cancelAuthentication and the request fails.
    auto refusing = std::make_shared<AskingDelegate>();
    auto r2 = RQHTTPRequest::requestWithURL(server.url("/other"));
    r2->setDelegate(refusing);
    r2->startAsynchronous();
    ASSERT_TRUE(waitFor([&] { return refusing->failed == 1; }));
    EXPECT_EQ(r2->error()->code, RQAuthenticationErrorType);
}

TEST_F(AuthTest, ATurnedDownStreamIsKeptWhileAskingAgainAndEndsWithTheRequest) {
    RawServer server([](const RawRequest& req) {
        if (req.header("Authorization") == net::HttpAuthentication::basicValue("late", "answer"))
            return ok("in");
        return challenge("Basic realm=\"r\"");
    });
    // The request's own credentials are turned down: the stream stays while
    // the delegate is asked, and the attempt with its answer replaces it.
    auto delegate = std::make_shared<DeferredAnswerDelegate>();
    auto r = RQHTTPRequest::requestWithURL(server.url("/"));
    r->setUsername("late");
    r->setPassword("wrong");
    r->setDelegate(delegate);
    r->startAsynchronous();
    // Two requests have been sent: the bare one and the one carrying late/wrong. Only after that
    // second refusal is the delegate asked.
    ASSERT_TRUE(waitFor([&] { return delegate->waiting != nullptr; }));
    EXPECT_EQ(server.requestCount(), 2u);
    // The network counts as in use both inside the callback and after it returns, because the
    // refused stream is held while the answer is pending.
    EXPECT_TRUE(delegate->networkInUseWhenAsked);
    EXPECT_TRUE(RQHTTPRequest::isNetworkInUse());
    r->setPassword("answer");
    // The retry with late/answer replaces the held stream. Once it finishes, nothing is left in
    // use.
    r->retryUsingSuppliedCredentials();
    ASSERT_TRUE(waitFor([&] { return delegate->finished == 1; }));
    EXPECT_EQ(r->responseString(), "in");
    EXPECT_FALSE(RQHTTPRequest::isNetworkInUse());

    // Refused when asked again: the request fails and lets its stream go,
    // though the request object lives on.
    RQHTTPRequest::clearSessionCredentials();
    auto refusing = std::make_shared<DeferredAnswerDelegate>();
    auto r2 = RQHTTPRequest::requestWithURL(server.url("/other"));
    r2->setUsername("late");
    r2->setPassword("wrong");
    r2->setDelegate(refusing);
    r2->startAsynchronous();
    ASSERT_TRUE(waitFor([&] { return refusing->waiting != nullptr; }));
    EXPECT_TRUE(RQHTTPRequest::isNetworkInUse());
    r2->cancelAuthentication();
    ASSERT_TRUE(waitFor([&] { return refusing->failed == 1; }));
    EXPECT_EQ(r2->error()->code, RQAuthenticationErrorType);
    // The request object r2 is still alive, but cancelling has released its stream.
    EXPECT_FALSE(RQHTTPRequest::isNetworkInUse());
}

// A synchronous request fails straight away on the challenge. The delegate, which would supply
// "x", is never called.
TEST_F(AuthTest, ASynchronousRequestNeverWaitsForSomeoneToAsk) {
    RawServer server([](const RawRequest&) { return challenge("Basic realm=\"r\""); });
    auto delegate = std::make_shared<AskingDelegate>();
    delegate->user = "x";
    auto r = RQHTTPRequest::requestWithURL(server.url("/"));
    r->setDelegate(delegate);
    r->startSynchronous();
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, RQAuthenticationErrorType);
    EXPECT_EQ(delegate->asked, 0);
}

TEST_F(AuthTest, AnNtlmServerIsAnsweredInTwoStepsOnOneConnection) {
    NtlmPeer peer("User", "Password", "Domain");
    RawServer server([&](const RawRequest& req) {
        // NtlmPeer decides from the Authorization header which step a request is at. The reply is
        // the type-2 challenge for a negotiate message, success for a valid authenticate message,
        // and a bare "NTLM" for anything else.
        auto step = peer.read(req.header("Authorization").value_or(""));
        if (step == NtlmPeer::Step::Negotiate)
            return challenge(peer.challenge());
        if (step == NtlmPeer::Step::Authenticated)
            return ok("ntlm ok");
        return challenge("NTLM");
    });
    auto r = RQHTTPRequest::requestWithURL(server.url("/intranet"));
    r->setUsername("Domain\\User"); // the domain before the backslash
    r->setPassword("Password");
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription;
    EXPECT_EQ(r->responseString(), "ntlm ok");
    auto reqs = server.requests();
    // The three requests are the bare one, the negotiate and the authenticate.
    ASSERT_EQ(reqs.size(), 3u);
    // The negotiate and the authenticate must arrive on the same connection, because the server
    // ties the challenge to that connection.
    EXPECT_EQ(reqs[1].connection, reqs[2].connection); // the handshake belongs to its connection

    r = RQHTTPRequest::requestWithURL(server.url("/intranet"));
    r->setUsername("Domain\\User");
    // A wrong password makes the peer reject the authenticate message, and the request ends with
    // the authentication error.
    r->setPassword("wrong");
    r->startSynchronous();
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, RQAuthenticationErrorType);
}

TEST_F(AuthTest, DigestAuthIntCoversThePostedBody) {
    RawServer server([](const RawRequest& req) {
        auto h = req.header("Authorization");
        auto parsed = h ? net::HttpAuthentication::fromChallenge(*h) : std::nullopt;
        // Only an answer using qop "auth-int" is checked. Anything else, including plain "auth",
        // gets the challenge again.
        if (parsed && parsed->parameter("qop") == "auth-int") {
            // HA1 hashes user "u", realm "r" and password "p". HA2 also includes MD5 of the raw
            // request body, so the response depends on the posted form data.
            std::string ha1 = net::md5Hex("u:r:p");
            std::string ha2 =
                net::md5Hex("POST:" + parsed->parameter("uri").value_or("") + ":" + net::md5Hex(req.body));
            std::string expected = net::md5Hex(ha1 + ":n:" + parsed->parameter("nc").value_or("") + ":" +
                                               parsed->parameter("cnonce").value_or("") + ":auth-int:" + ha2);
            if (parsed->parameter("response") == expected)
                return ok("body protected");
        }
        return challenge("Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"");
    });
    auto r = RQHTTPRequest::requestWithURL(server.url("/form"));
    r->setUsername("u");
    r->setPassword("p");
    r->appendPostData("title=chapter+one");
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription;
    EXPECT_EQ(r->responseString(), "body protected");
}

// A session entry whose credentials can no longer be applied is dropped from
// the session store; the request goes out without them.
TEST_F(AuthTest, SessionCredentialsThatCannotBeAppliedAreRemovedFromTheStore) {
    RawServer server([](const RawRequest&) { return ok("open"); });
    auto url = server.url("/book");
    // The challenge parses, but no NTLM answer can be built from it.
    auto broken = net::HttpAuthentication::fromChallenge("NTLM AAAA"); // a challenge no answer can be made for
    ASSERT_TRUE(broken);
    RQSessionCredentialsEntry entry;
    entry.authentication = broken;
    entry.credentials = std::make_shared<const net::AuthenticationCredentials>(
        net::AuthenticationCredentials{"ann", "secret", {}});
    entry.url = url;
    entry.scheme = net::kAuthenticationSchemeNTLM;
    // The entry is stored directly, so the first request to url finds it without a challenge.
    RQHTTPRequest::storeAuthenticationCredentialsInSessionStore(entry);
    ASSERT_EQ(RQHTTPRequest::sessionCredentialsStore().size(), 1u);
    auto r = RQHTTPRequest::requestWithURL(url);
    r->startSynchronous();
    ASSERT_FALSE(r->error());
    // The server accepts without authentication. The request goes out with no Authorization
    // header, and the unusable entry is gone afterwards.
    EXPECT_FALSE(server.requests().at(0).header("Authorization"));
    EXPECT_TRUE(RQHTTPRequest::sessionCredentialsStore().empty());
}

// The page a refusing server sends stays readable on the failed request.
TEST_F(AuthTest, TheRefusalPageIsKeptWhenNobodyCanAnswer) {
    // With no credentials and no delegate, the first 401 is final.
    RawServer server([](const RawRequest&) { return challenge("Basic realm=\"shelf\""); });
    auto r = RQHTTPRequest::requestWithURL(server.url("/private"));
    r->startSynchronous();
    ASSERT_TRUE(r->error());
    // 3 is the value the earlier test name gives to RQAuthenticationErrorType.
    EXPECT_EQ(r->error()->code, 3);
    EXPECT_EQ(r->responseStatusCode(), 401);
    // The status and body of the 401 stay on the request alongside the error.
    EXPECT_EQ(r->responseString(), "denied");
}
