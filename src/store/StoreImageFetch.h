#pragma once
// The one fetch both store picture downloaders make: the picture's bytes when
// the image host answers 200 whole, nothing otherwise. Its answer is held to a
// picture's bytes and its whole fetch to a picture's total time; an address
// refused for either is not asked for again (PictureFetch).
#include "site/PictureFetch.h"
#include "site/RZHTTPRequest.h"

#include <string>

namespace pw {

inline std::string fetchStoreImage(const std::string& address) {
    if (PictureFetch::wasRefused(address))
        return {};
    auto request = RZHTTPRequest::requestWithURL(address);
    request->setShouldContinueWhenAppEntersBackground(true);
    request->setShowAccurateProgress(false);
    request->setTimeOutSeconds(20);
    PictureFetch::bound(*request);
    request->startSynchronous();
    PictureFetch::noteRefusal(*request);
    if (request->error() || request->responseStatusCode() != 200)
        return {};
    return request->responseData().value_or("");
}

} // namespace pw
