/*
 * Asks the site's interface to delete one or more books from the user's favourites. It posts the
 * ids as the form field "bids", then passes the reply to the target's selector through the
 * request's answer.
 */
#include "site/BookFavorite.h"

#include "foundation/codec/JSONCodec.h"
#include "foundation/hosts/SiteHosts.h"
#include "site/AnswerBounds.h"
#include "site/RZFormDataRequest.h"

namespace pw {

BookFavorite::~BookFavorite() {
    if (m_requestForm)
        m_requestForm->clearDelegatesAndCancel();
}

void BookFavorite::deleteSiteBookFavoriteWithTarget(std::weak_ptr<void> target, SiteSelector selector,
                                                    const std::string& rzBookIds) {
    auto request = RZFormDataRequest::requestWithURL(SiteHosts::baseUrl(SiteHosts::Service::Interface) +
                                                     "/api/DeleteMultiFavoriteBooks.ashx");
    // Only the most recent request is kept. A second call overwrites it, and the destructor
    // cancels just that one.
    m_requestForm = request;
    request->setPostValue(rzBookIds, "bids");
    request->setTarget(std::move(target));
    request->setASelector(std::move(selector));
    request->setDelegate(weak_from_this());
    request->setTimeOutSeconds(30);
    request->setMaxResponseBytes(AnswerBounds::kShort);
    request->startAsynchronous();
}

void BookFavorite::requestFinished(RQHTTPRequest& r) {
    auto& request = static_cast<RZFormDataRequest&>(r);
    std::optional<core::Value> reply;
    if (request.responseStatusCode() == 200)
        if (auto text = request.responseString())
            reply = mutableObjectFromJSONStringWithParseOptions(*text, 4);
    // A status other than 200, a missing body or JSON that does not parse all answer with a null
    // Value, the same as requestFailed, so the caller cannot tell them apart.
    request.answer(reply ? *reply : core::Value());
}

void BookFavorite::requestFailed(RQHTTPRequest& r) {
    static_cast<RZFormDataRequest&>(r).answer(core::Value());
}

} // namespace pw
