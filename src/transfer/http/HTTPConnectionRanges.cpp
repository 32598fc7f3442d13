// Byte-range replies: parsing the Range field, the 206 heads and the bodies of one
// or several ranges.
#include "transfer/http/HTTPConnectionInternal.h"

#include "platform/core/RandomId.h"
#include "transfer/http/WSNumber.h"

#include <algorithm>

namespace pw {

using namespace http_detail;

// On failure m_ranges is left as it was. On success the multi-range cursor goes back to the first
// range.
bool HTTPConnection::parseRangeRequest(const std::string& rangeHeader, uint64_t contentLength) {
    auto ranges = parseRanges(rangeHeader, contentLength);
    if (!ranges)
        return false;
    m_ranges = std::move(*ranges);
    m_rangeIndex = 0;
    return true;
}

std::optional<std::vector<WSRange>> HTTPConnection::parseRanges(const std::string& rangeHeader,
                                                                uint64_t contentLength) {
    auto eq = rangeHeader.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    auto unit = trim(std::string_view(rangeHeader).substr(0, eq));
    auto set = trim(std::string_view(rangeHeader).substr(eq + 1));
    // The unit is everything before the first '=', trimmed, and must be "bytes" in any letter
    // case. "items=0-5" is rejected.
    if (unit.size() != 5 || ::strncasecmp(unit.data(), "bytes", 5) != 0)
        return std::nullopt;
    std::vector<WSRange> ranges;
    size_t i = 0;
    while (i <= set.size()) {
        size_t j = set.find(',', i);
        if (j == std::string_view::npos)
            j = set.size();
        auto piece = trim(set.substr(i, j - i));
        i = j + 1;
        // The count is checked before each piece is added, so a 33rd piece rejects the whole
        // field.
        if (ranges.size() >= kMaxRanges)
            return std::nullopt; // a flood of ranges is served whole
        auto dash = piece.find('-');
        uint64_t a = 0, b = 0;
        // A piece without a dash asks for a single byte: "7" gives {7,1}.
        if (dash == std::string_view::npos) {
            if (!WSNumber::parseStringIntoUInt64(std::string(piece), &a) || a >= contentLength)
                return std::nullopt;
            ranges.push_back({a, 1});
            continue;
        }
        // Numbers as the lenient parser reads them: "5-abc" is from 5 to the
        // end, "x-5" the last 5 bytes.
        bool haveA = WSNumber::parseStringIntoUInt64(std::string(piece.substr(0, dash)), &a);
        bool haveB = WSNumber::parseStringIntoUInt64(std::string(piece.substr(dash + 1)), &b);
        // For a body of 100 bytes, "10-19" gives {10,10} and "90-" gives {90,10}. An end past the
        // body rejects the whole field instead of being clamped, so "0-100" fails.
        if (haveA && haveB) {
            if (a > b || b >= contentLength)
                return std::nullopt;
            ranges.push_back({a, b - a + 1});
        } else if (haveA) {
            if (a >= contentLength)
                return std::nullopt;
            ranges.push_back({a, contentLength - a});
        } else if (haveB) {
            // A suffix length must be between 1 and the body length: "-5" on 100 bytes gives
            // {95,5}.
            if (b < 1 || b > contentLength)
                return std::nullopt;
            ranges.push_back({contentLength - b, b});
        } else {
            return std::nullopt;
        }
    }
    if (ranges.empty())
        return std::nullopt;
    // Any pair that overlaps rejects the field. This pairwise check is bounded by kMaxRanges.
    for (size_t x = 0; x < ranges.size(); ++x)
        for (size_t y = x + 1; y < ranges.size(); ++y)
            if (WSIntersectionRange(ranges[x], ranges[y]).length > 0)
                return std::nullopt;
    // The part heads are built in this order, and m_rangeIndex walks it, so heads and ranges stay
    // matched.
    std::sort(ranges.begin(), ranges.end(), [](const WSRange& l, const WSRange& r) { return l.wsrangeCompare(r) < 0; });
    return ranges;
}

namespace {
std::string contentRange(const WSRange& r, uint64_t total) {
    // The end is shown inclusive: {10,10} of a 100-byte body gives "bytes 10-19/100".
    return "bytes " + std::to_string(r.location) + "-" + std::to_string(r.end() - 1) + "/" + std::to_string(total);
}
} // namespace

HTTPMessage HTTPConnection::newUniRangeResponse(uint64_t contentLength) {
    auto head = HTTPMessage::response(206, {}, HTTPMessage::kVersion11);
    const WSRange& r = m_ranges[0];
    head.setHeaderField("Content-Length", std::to_string(r.length));
    head.setHeaderField("Content-Range", contentRange(r, contentLength));
    return head;
}

HTTPMessage HTTPConnection::newMultiRangeResponse(uint64_t contentLength) {
    auto head = HTTPMessage::response(206, {}, HTTPMessage::kVersion11);
    // A fresh boundary is made for each response. Each part head is kept, by index, for the
    // sending methods.
    m_ranges_boundry = core::RandomId::uuidString();
    m_ranges_headers.clear();
    uint64_t total = 0;
    for (auto& r : m_ranges) {
        std::string part =
            "\r\n--" + m_ranges_boundry + "\r\nContent-Range: " + contentRange(r, contentLength) + "\r\n\r\n";
        // Content-Length must equal the bytes actually written: every part head, every range and
        // the closing boundary. Two 10-byte ranges with 80-byte heads and a 44-byte closing line
        // give 80+10+80+10+44 = 224.
        total += part.size() + r.length;
        m_ranges_headers.push_back(std::move(part));
    }
    total += ("\r\n--" + m_ranges_boundry + "--\r\n").size();
    head.setHeaderField("Content-Length", std::to_string(total));
    head.setHeaderField("Content-Type", "multipart/byteranges; boundary=" + m_ranges_boundry);
    return head;
}

void HTTPConnection::startSendingRanges() {
    const WSRange& r = m_ranges[0];
    // With several ranges, the first part head goes out before the first range's bytes.
    if (m_ranges.size() > 1)
        m_asyncSocket->writeData(m_ranges_headers[0], kWriteTimeout, TagWriteHead);
    m_httpResponse->setOffset(r.location);
    std::string data =
        m_httpResponse->readDataOfLength(static_cast<uint32_t>(std::min<uint64_t>(r.length, kMaxResponsePiece)));
    // An empty read means the response has nothing yet, so nothing is written now.
    if (data.empty())
        return;
    // A single range that arrives whole in the first read ends with TagFinal. A 1000-byte range
    // does, since it fits in one 131072-byte read.
    long tag = m_ranges.size() > 1 ? TagWriteMultiRange : data.size() == r.length ? TagFinal : TagWriteSingleRange;
    writeBodyPiece(std::move(data), tag);
}

void HTTPConnection::continueSendingSingleRangeResponseBody() {
    uint32_t budget = pieceBudget();
    // A budget of zero writes nothing.
    if (budget == 0 || m_ranges.empty())
        return;
    const WSRange& r = m_ranges[0];
    uint64_t offset = m_httpResponse->offset();
    if (offset >= r.end())
        return;
    // The bytes still due are counted from the response's current offset. For a range {100,500} at
    // offset 400, left is 200, and 200 bytes arriving complete the range with TagFinal.
    uint64_t left = r.end() - offset;
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, budget));
    std::string data = m_httpResponse->readDataOfLength(n);
    if (data.empty())
        return;
    // A short read keeps TagWriteSingleRange so sending goes on.
    bool last = data.size() == left;
    writeBodyPiece(std::move(data), last ? TagFinal : TagWriteSingleRange);
}

void HTTPConnection::continueSendingMultiRangeResponseBody() {
    uint32_t budget = pieceBudget();
    // Past the last range the closing boundary is on its way: a response's
    // later news of data has nothing left to add.
    if (budget == 0 || m_rangeIndex >= static_cast<int>(m_ranges.size()))
        return;
    const WSRange* r = &m_ranges[static_cast<size_t>(m_rangeIndex)];
    uint64_t offset = m_httpResponse->offset();
    // A left of zero means the current range is done and the next one starts here.
    uint64_t left = r->end() > offset ? r->end() - offset : 0;
    uint32_t n;
    if (left > 0) {
        n = static_cast<uint32_t>(std::min<uint64_t>(left, budget));
    } else {
        // Once the index passes the last range, the closing boundary goes out with TagFinal. The
        // raised index then makes every later call return early.
        if (++m_rangeIndex >= static_cast<int>(m_ranges.size())) {
            m_asyncSocket->writeData("\r\n--" + m_ranges_boundry + "--\r\n", kWriteTimeout, TagFinal);
            return;
        }
        m_asyncSocket->writeData(m_ranges_headers[static_cast<size_t>(m_rangeIndex)], kWriteTimeout, TagWriteHead);
        r = &m_ranges[static_cast<size_t>(m_rangeIndex)];
        // The response is moved to the new range's start after that range's part head is queued.
        m_httpResponse->setOffset(r->location);
        n = static_cast<uint32_t>(std::min<uint64_t>(r->length, budget));
    }
    std::string data = m_httpResponse->readDataOfLength(n);
    if (!data.empty())
        writeBodyPiece(std::move(data), TagWriteMultiRange);
}

} // namespace pw
