#pragma once
// What every download of a picture from outside shares (the store's pictures
// and covers, a site book's cover, the head picture): its answer is held to
// the bytes the picture's decode may take, and its whole fetch to a total
// time; an address refused for either, or whose bytes the decoder refused,
// is not asked for again while the process lives, by any of them.
#include "network/RQHTTPRequest.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pw {

class PictureFetch {
public:
    // A picture's whole fetch, from its start to its last byte. The store's
    // pictures come one at a time (its queue runs one operation at a time),
    // so one that never ends would hold every picture after it; a cover or
    // an icon is tens of kilobytes, which the slowest link the app serves
    // carries in a second or two.
    static constexpr double kTotalSeconds = 10;
    // The most a picture's answer may hold: what its decode may read
    // (gfx::outsidePictureLimits()), 16 MB.
    static uint64_t maxBytes();
    // Sets both on a request for a picture.
    static void bound(RQHTTPRequest& request);

    // Whether the address was refused in this run: for its size, its time or
    // what its bytes held.
    static bool wasRefused(const std::string& address);
    // After the request has ended: when it failed for its size or its total
    // time, the address it was asked for is kept as refused. Answers whether
    // it was.
    static bool noteRefusal(const RQHTTPRequest& request);
    // After the decoder refused what the address answered (no picture, one
    // past the bounds, damaged, or one that cost its worker): the same bytes
    // would be refused again, so the address is kept as refused.
    static void noteUndecodable(const std::string& address);
    // The addresses kept at most (the oldest is let go first): a store
    // shows a few hundred pictures, and each kept costs a digest.
    static constexpr size_t kMostKept = 4096;
};

} // namespace pw
