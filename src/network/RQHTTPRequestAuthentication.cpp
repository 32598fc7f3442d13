/*
 * Handles authentication for a request. Before sending, it attaches Authorization and
 * Proxy-Authorization headers, taken from an explicit username and password or from the session
 * store. After a challenge head arrives, it reads the challenge into the server or proxy
 * RQAuthState and judges it. It then reapplies stored or found credentials and restarts, or hands
 * the question to the delegate, queue, block or dialog, or fails the request. Both attempt paths
 * run on the request loop holding m_cancelledLock, and take the process-wide prompt lock around
 * lookup and asking. retryUsingSuppliedCredentials and cancelAuthentication bring an answer back
 * onto the request loop.
 */
#include "network/RQHTTPRequest.h"

#include "network/RQAuthenticationDialog.h"
#include "network/RQDataDecompressor.h"
#include "platform/core/Assert.h"
#include "platform/net/NetworkLoop.h"

#include <mutex>

// Challenges: a server's (401, Authorization) and a proxy's (407,
// Proxy-Authorization) are each answered from the session store, from
// credentials found (RQHTTPRequestCredentials.cpp), from the delegate or from
// the dialog; else the request fails.

namespace pw {
namespace {

// One request at a time looks for credentials or asks for them, so that the
// others then find in the session store what the first was given.
std::recursive_mutex& authenticationPromptLock() {
    static auto* lock = new std::recursive_mutex(); // lives to the end of the process
    return *lock;
}

} // namespace

// Records Basic as the server scheme as well as setting the header, so that
// applyAuthorizationHeader's later scheme check accepts the explicit username and password. For
// example, user "a" and password "b" encode the text "a:b".
void RQHTTPRequest::addBasicAuthenticationHeaderWithUsername(const std::string& user, const std::string& password) {
    setHeader("Authorization", "Basic " + base64forData(user + ":" + password));
    m_serverAuth.scheme = net::kAuthenticationSchemeBasic;
}

// Does nothing unless credentials go out before any challenge and a URL exists. An Authorization
// header already set is left as it is, but the proxy header below is still considered.
void RQHTTPRequest::applyAuthorizationHeader() {
    if (!m_shouldPresentCredentialsBeforeChallenge || !m_url)
        return;
    if (!requestHeader("Authorization")) {
        // Explicit credentials are used only when both are non-empty and the scheme is already
        // Basic; an empty password falls through to the session store.
        if (!m_username.empty() && !m_password.empty() && m_serverAuth.scheme == net::kAuthenticationSchemeBasic) {
            addBasicAuthenticationHeaderWithUsername(m_username, m_password);
        } else if (m_useSessionPersistence) {
            if (auto found = findSessionAuthenticationCredentials()) {
                if (found->authentication) {
                    auto& auth = *found->authentication;
                    // The body hash passed here is empty unless the stored scheme covers the
                    // entity body; an empty optional means the value could not be built.
                    if (auto v = auth.authorizationValue(*found->credentials, m_requestMethod, *m_url,
                                                         entityBodyMD5(auth))) {
                        setHeader("Authorization", *v);
                        m_serverAuth.scheme = found->scheme;
                    } else {
                        // Credentials that can no longer be applied are no use to anyone.
                        removeAuthenticationCredentialsFromSessionStore(found->credentials);
                    }
                } else {
                    // A session entry with no challenge object is answered as Basic.
                    addBasicAuthenticationHeaderWithUsername(found->credentials->user, found->credentials->password);
                }
            }
        }
    }
    // The proxy lookup is independent of the server branch above. Unlike the server side, an entry
    // without an authentication object adds no header here.
    if (m_useSessionPersistence && !m_proxyHost.empty()) {
        auto found = findSessionProxyAuthenticationCredentials();
        if (found && found->authentication) {
            auto& auth = *found->authentication;
            if (auto v = auth.authorizationValue(*found->credentials, m_requestMethod, *m_url, entityBodyMD5(auth)))
                setHeader("Proxy-Authorization", *v);
            else
                removeProxyAuthenticationCredentialsFromSessionStore(found->credentials);
        }
    }
}

// Hashes exactly the bytes attachBody sends. That is the compressed file when its path is set and
// the body streams from disk, else the file itself. Otherwise it is the compressed in-memory body
// when compression is on and produced, else m_postBody.
std::string RQHTTPRequest::entityBodyMD5(const net::HttpAuthentication& auth) const {
    if (!auth.coversEntityBody())
        return {};
    if (m_shouldStreamPostDataFromDisk && !m_postBodyFilePath.empty()) {
        bool compressed = !m_compressedPostBodyFilePath.empty();
        return RQHelpers::md5HexOfFile(compressed ? m_compressedPostBodyFilePath : m_postBodyFilePath);
    }
    bool compressed = m_shouldCompressRequestBody && !m_compressedPostBody.empty();
    return net::md5Hex(compressed ? m_compressedPostBody : m_postBody);
}

bool RQHTTPRequest::takeChallenge(RQAuthState& state, bool proxy) {
    // With no pending head, or no challenge parsed from it, state is left untouched and false is
    // returned.
    auto challenge = m_pendingHead ? net::HttpAuthentication::fromResponse(*m_pendingHead, proxy) : std::nullopt;
    if (!challenge)
        return false;
    state.authentication = std::move(challenge);
    state.scheme = state.authentication->scheme();
    state.realm = state.authentication->requiresAccountDomain() ? std::string() : state.authentication->realm();
    return true;
}

// Basic and Digest are answered in one round: a challenge after credentials
// were applied turns them down, unless Digest only says its nonce went stale.
// NTLM takes two: a challenge carrying the server's token goes on with the
// handshake, and one after the client's answer is judged by the retry count;
// a bare one after the opening step means the handshake itself was refused.
RQHTTPRequest::ChallengeVerdict RQHTTPRequest::judgeChallenge(const RQAuthState& state) const {
    // Checks run in a fixed order. A challenge that cannot be answered is Unusable whatever else
    // holds. No credentials yet, or a stale nonce, gives Valid. Otherwise non-NTLM gives Rejected.
    // For NTLM after credentials, with a bare challenge: retryCount 1 gives Unusable and
    // retryCount 2 gives Valid.
    const auto& challenge = *state.authentication;
    if (!challenge.canAnswer())
        return ChallengeVerdict::Unusable;
    if (!state.credentials || challenge.isStale())
        return ChallengeVerdict::Valid;
    if (challenge.scheme() != net::kAuthenticationSchemeNTLM)
        return ChallengeVerdict::Rejected;
    if (challenge.continuesHandshake() || state.retryCount >= 2)
        return ChallengeVerdict::Valid;
    return ChallengeVerdict::Unusable;
}

// Drops this thread's hold on m_cancelledLock first, so startRequest runs holding only the lock it
// takes itself.
void RQHTTPRequest::startAfterCredentials(std::unique_lock<std::recursive_mutex>& lock) {
    lock.unlock();
    startRequest();
}

// The caller must be on the request loop. m_authenticationNeeded equal to 2 routes to the proxy
// path; any other value is treated as a server challenge.
void RQHTTPRequest::attemptToApplyCredentialsAndResume() {
    PW_ASSERT_MSG(requestLoop().isCurrent(), "a request's steps run on the thread that carries it");
    std::unique_lock lock(m_cancelledLock);
    if (m_error || m_cancelled)
        return;
    if (m_authenticationNeeded == 2) {
        attemptToApplyProxyCredentialsAndResume();
        return;
    }
    // A head with no usable challenge closes the stream and fails with an internal error, not an
    // authentication error.
    if (!takeChallenge(m_serverAuth, false)) {
        cancelLoad();
        failWithError(RQError::make(RQInternalErrorWhileApplyingCredentialsType,
                                    "Failed to get authentication object from response headers"));
        return;
    }
    // Valid with credentials reapplies them, and Valid without credentials looks for some or asks.
    // Rejected discards the credentials and tries again. Unusable falls through to the failure at
    // the end.
    const auto verdict = judgeChallenge(m_serverAuth);
    // Turned-down credentials keep the stream while someone is asked again:
    // the attempt with the new answer, or the request's end, closes it.
    if (verdict != ChallengeVerdict::Rejected)
        cancelLoad();
    if (verdict == ChallengeVerdict::Valid) {
        if (m_serverAuth.credentials) {
            // An NTLM handshake has one second step; a challenge after it is a refusal.
            bool ntlm = m_serverAuth.scheme == net::kAuthenticationSchemeNTLM;
            // For NTLM, retryCount 2 skips applying and fails with the authentication error. A
            // non-NTLM failure to apply gives the internal error instead.
            if (!(ntlm && m_serverAuth.retryCount > 1) && applyCredentials(m_serverAuth.credentials)) {
                startAfterCredentials(lock);
            } else if (ntlm && m_serverAuth.retryCount == 2) {
                failWithError(standardError(RQAuthenticationErrorType));
            } else {
                failWithError(RQError::make(RQInternalErrorWhileApplyingCredentialsType,
                                            "Failed to apply credentials to request"));
            }
            return;
        }
        if (!m_serverAuth.authentication->requiresUserNameAndPassword()) {
            // Nothing could ever be supplied: waiting would never end.
            failWithError(standardError(RQAuthenticationErrorType));
            return;
        }
        // Taken after m_cancelledLock and released on every return below, including after a
        // question is posted. The delegate's or dialog's answer therefore arrives with no prompt
        // lock held.
        std::unique_lock prompt(authenticationPromptLock());
        // Another request's dialog may have cancelled this one meanwhile.
        if (m_error || m_cancelled)
            return;
        // The session store is tried before anything else, so credentials that another request
        // stored while this one waited for the prompt lock are reused without asking.
        if (m_useSessionPersistence) {
            auto entry = findSessionAuthenticationCredentials();
            if (entry && applyCredentials(entry->credentials)) {
                prompt.unlock();
                startAfterCredentials(lock);
                return;
            }
        }
        // Whether or not applying succeeds, the prompt lock is let go before starting again or
        // failing.
        if (auto found = findCredentials()) {
            bool applied = applyCredentials(found);
            prompt.unlock();
            if (applied)
                startAfterCredentials(lock);
            else
                failWithError(RQError::make(RQInternalErrorWhileApplyingCredentialsType,
                                            "Failed to apply credentials to request"));
            return;
        }
        // The delegate, queue or block comes first, and the dialog only when none of them takes
        // the call. A true result means a call was posted and the request stays open for
        // retryUsingSuppliedCredentials or cancelAuthentication.
        if (willAskDelegateForCredentials() || showAuthenticationDialog())
            return; // the request waits for the answer
        prompt.unlock();
        failWithError(standardError(RQAuthenticationErrorType));
        return;
    }
    if (verdict == ChallengeVerdict::Rejected) {
        std::unique_lock prompt(authenticationPromptLock());
        // The turned-down credentials leave the session store before the lookup below, so that
        // lookup cannot hand them back.
        removeAuthenticationCredentialsFromSessionStore(m_serverAuth.credentials);
        m_serverAuth.credentials.reset();
        if (m_error || m_cancelled)
            return;
        if (m_useSessionPersistence) {
            // Other credentials kept for this server, answering the new challenge.
            auto entry = findSessionAuthenticationCredentials();
            if (entry && applyCredentials(entry->credentials)) {
                prompt.unlock();
                startAfterCredentials(lock);
                return;
            }
        }
        m_serverAuth.authentication.reset();
        // shouldTimeOut never fires while this is zero; startRequest stamps a fresh time for the
        // next attempt.
        m_lastActivityTime = 0; // no time-out while someone answers
        if (willAskDelegateForCredentials() || showAuthenticationDialog())
            return;
        prompt.unlock();
    }
    // Reached for an Unusable verdict, or for Rejected when nobody can be asked. The stream kept
    // open for Rejected is closed here.
    m_serverAuth.authentication.reset();
    cancelLoad();
    failWithError(standardError(RQAuthenticationErrorType));
}

// The proxy counterpart of the server path. It uses m_proxyAuth, the proxy session store, the
// proxy delegate hooks and the proxy dialog flag, with the same verdict handling and lock order.
void RQHTTPRequest::attemptToApplyProxyCredentialsAndResume() {
    PW_ASSERT_MSG(requestLoop().isCurrent(), "a request's steps run on the thread that carries it");
    std::unique_lock lock(m_cancelledLock);
    if (m_error || m_cancelled)
        return;
    if (!takeChallenge(m_proxyAuth, true)) {
        cancelLoad();
        failWithError(RQError::make(RQInternalErrorWhileApplyingCredentialsType,
                                    "Failed to get authentication object from response headers"));
        return;
    }
    const auto verdict = judgeChallenge(m_proxyAuth);
    // Turned-down credentials keep the stream while someone is asked again:
    // the attempt with the new answer, or the request's end, closes it.
    if (verdict != ChallengeVerdict::Rejected)
        cancelLoad();
    if (verdict == ChallengeVerdict::Valid) {
        if (m_proxyAuth.credentials) {
            bool ntlm = m_proxyAuth.scheme == net::kAuthenticationSchemeNTLM;
            // Same NTLM limit as for the server: a second retry is not applied.
            if (!(ntlm && m_proxyAuth.retryCount > 1) && applyProxyCredentials(m_proxyAuth.credentials)) {
                startAfterCredentials(lock);
            } else if (ntlm && m_proxyAuth.retryCount == 2) {
                failWithError(standardError(RQAuthenticationErrorType));
            } else {
                failWithError(RQError::make(RQInternalErrorWhileApplyingCredentialsType,
                                            "Failed to apply proxy credentials to request"));
            }
            return;
        }
        if (!m_proxyAuth.authentication->requiresUserNameAndPassword()) {
            failWithError(standardError(RQAuthenticationErrorType));
            return;
        }
        std::unique_lock prompt(authenticationPromptLock());
        if (m_error || m_cancelled)
            return;
        if (m_useSessionPersistence) {
            auto entry = findSessionProxyAuthenticationCredentials();
            if (entry && applyProxyCredentials(entry->credentials)) {
                prompt.unlock();
                startAfterCredentials(lock);
                return;
            }
        }
        if (auto found = findProxyCredentials()) {
            bool applied = applyProxyCredentials(found);
            prompt.unlock();
            if (applied)
                startAfterCredentials(lock);
            else
                failWithError(RQError::make(RQInternalErrorWhileApplyingCredentialsType,
                                            "Failed to apply proxy credentials to request"));
            return;
        }
        if (willAskDelegateForProxyCredentials() || showProxyAuthenticationDialog())
            return;
        prompt.unlock();
        failWithError(standardError(RQAuthenticationErrorType));
        return;
    }
    if (verdict == ChallengeVerdict::Rejected) {
        std::unique_lock prompt(authenticationPromptLock());
        // As on the server side, the refused proxy credentials go before any lookup for
        // replacements.
        removeProxyAuthenticationCredentialsFromSessionStore(m_proxyAuth.credentials);
        m_proxyAuth.credentials.reset();
        if (m_error || m_cancelled)
            return;
        if (m_useSessionPersistence) {
            auto entry = findSessionProxyAuthenticationCredentials();
            if (entry && applyProxyCredentials(entry->credentials)) {
                prompt.unlock();
                startAfterCredentials(lock);
                return;
            }
        }
        m_proxyAuth.authentication.reset();
        m_lastActivityTime = 0;
        if (willAskDelegateForProxyCredentials() || showProxyAuthenticationDialog())
            return;
        prompt.unlock();
    }
    m_proxyAuth.authentication.reset();
    cancelLoad();
    failWithError(standardError(RQAuthenticationErrorType));
}

// The delegate is asked when it answers, else the queue when there is no
// delegate; failing both, the block.
bool RQHTTPRequest::willAskDelegateForCredentials() {
    // Synchronous requests are never handed to a delegate. The dialog check refuses them too, so
    // they fail.
    if (m_isSynchronous)
        return false;
    // The queue stands in only when there is no delegate at all. A delegate that does not handle
    // the call is backed up by the block, not by the queue.
    std::shared_ptr<RQHTTPRequestDelegate> receiver = delegate();
    if (!receiver)
        receiver = queue();
    if (!(receiver && receiver->handlesAuthenticationNeeded()) && !currentBlock(m_blocks.authenticationNeededBlock))
        return false;
    // Posted through deliver, which runs inline for PAC file requests and otherwise goes to the
    // main thread or the waiting synchronous caller. The captured pointer keeps the request alive
    // until the call runs.
    deliver([keep = self()] { keep->askDelegateForCredentials(); });
    return true;
}

bool RQHTTPRequest::willAskDelegateForProxyCredentials() {
    if (m_isSynchronous)
        return false;
    std::shared_ptr<RQHTTPRequestDelegate> receiver = delegate();
    if (!receiver)
        receiver = queue();
    if (!(receiver && receiver->handlesProxyAuthenticationNeeded()) &&
        !currentBlock(m_blocks.proxyAuthenticationNeededBlock))
        return false;
    deliver([keep = self()] { keep->askDelegateForProxyCredentials(); });
    return true;
}

// Looks again at delivery time, because the delegate may have changed since the call was
// scheduled. If neither receiver nor block answers by then, nothing is called.
void RQHTTPRequest::askDelegateForCredentials() {
    std::shared_ptr<RQHTTPRequestDelegate> receiver = delegate();
    if (!receiver)
        receiver = queue();
    if (receiver && receiver->handlesAuthenticationNeeded())
        receiver->authenticationNeededForRequest(*this);
    else if (auto b = currentBlock(m_blocks.authenticationNeededBlock))
        b();
}

void RQHTTPRequest::askDelegateForProxyCredentials() {
    std::shared_ptr<RQHTTPRequestDelegate> receiver = delegate();
    if (!receiver)
        receiver = queue();
    if (receiver && receiver->handlesProxyAuthenticationNeeded())
        receiver->proxyAuthenticationNeededForRequest(*this);
    else if (auto b = currentBlock(m_blocks.proxyAuthenticationNeededBlock))
        b();
}

// All three conditions must allow it: an asynchronous request, the request's own flag and the
// dialog's global switch.
bool RQHTTPRequest::showAuthenticationDialog() {
    if (m_isSynchronous || !m_shouldPresentAuthenticationDialog || !RQAuthenticationDialog::presentationEnabled())
        return false;
    deliver([keep = self()] { RQAuthenticationDialog::presentAuthenticationDialogForRequest(keep); });
    return true;
}

bool RQHTTPRequest::showProxyAuthenticationDialog() {
    if (m_isSynchronous || !m_shouldPresentProxyAuthenticationDialog || !RQAuthenticationDialog::presentationEnabled())
        return false;
    // The same presentation call serves the server and proxy dialogs; only the flag checked above
    // differs.
    deliver([keep = self()] { RQAuthenticationDialog::presentAuthenticationDialogForRequest(keep); });
    return true;
}

// Runs on the request loop. With a pending head, the challenge is judged again using the supplied
// credentials; without one, the whole request is rebuilt from main().
void RQHTTPRequest::retryUsingSuppliedCredentials() {
    auto keep = self();
    requestLoop().post([keep] {
        if (keep->m_pendingHead)
            keep->attemptToApplyCredentialsAndResume();
        else
            keep->main();
    });
}

// The failure is posted so it runs on the request's thread, with the request kept alive until
// then.
void RQHTTPRequest::cancelAuthentication() {
    auto keep = self();
    requestLoop().post([keep] { keep->failAuthentication(); });
}

void RQHTTPRequest::failAuthentication() {
    failWithError(standardError(RQAuthenticationErrorType));
}

} // namespace pw
