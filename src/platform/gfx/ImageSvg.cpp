#include "platform/gfx/ImageDecode.h"
#include "platform/gfx/OutsidePictures.h"
#include "platform/gfx/SvgCheck.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace pw::gfx::detail {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Past the end of `close` from `from` on in s, or npos.
size_t skipPast(std::string_view s, std::string_view close, size_t from = 0) {
    const size_t at = s.find(close, from);
    return at == std::string_view::npos ? at : at + close.size();
}

// Past the end of the doctype that starts s, or npos. An internal subset
// ends with "]" and, after spaces, ">".
size_t pastDoctype(std::string_view s) {
    size_t at = s.find_first_of("[>");
    if (at == std::string_view::npos || s[at] == '>')
        return at == std::string_view::npos ? at : at + 1;
    for (at = s.find(']', at); at != std::string_view::npos; at = s.find(']', at)) {
        const size_t close = s.find_first_not_of(" \t\r\n", at + 1);
        if (close == std::string_view::npos)
            return close;
        if (s[close] == '>')
            return close + 1;
        at = close;
    }
    return at;
}

} // namespace

bool isSVG(std::span<const uint8_t> bytes) {
    // The whole prolog, however long (a drawing may open with comments of
    // many kilobytes): each of its bytes is looked at once, so the sniff
    // costs no more than the bytes a decoder reads anyway.
    std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (startsWith(s, "\xEF\xBB\xBF"))
        s.remove_prefix(3);
    for (;;) {
        const size_t first = s.find_first_not_of(" \t\r\n");
        s.remove_prefix(first == std::string_view::npos ? s.size() : first);
        size_t next = std::string_view::npos;
        if (startsWith(s, "<?"))
            next = skipPast(s, "?>", 2);
        else if (startsWith(s, "<!--"))
            next = skipPast(s, "-->", 4);
        else if (startsWith(s, "<!DOCTYPE") || startsWith(s, "<!doctype"))
            next = pastDoctype(s);
        else
            break;
        if (next == std::string_view::npos)
            return false;
        s.remove_prefix(next);
    }
    for (std::string_view root : {"<svg", "<svg:svg"}) {
        if (startsWith(s, root) && s.size() > root.size()) {
            const char c = s[root.size()];
            if (std::isspace(static_cast<unsigned char>(c)) || c == '>' || c == '/')
                return true;
        }
    }
    return false;
}

namespace {

std::atomic<SvgDrawer> g_svgDrawer{nullptr};

} // namespace

int shownBandRows(const ShownPicture& shown, const DecodeLimits& limits) {
    const int from = std::min(shown.fromRow, shown.height);
    const int to = shown.toRow > 0 ? std::min(shown.toRow, shown.height) : shown.height;
    if (shown.width <= 0 || static_cast<uint64_t>(shown.width) > limits.maxSide || to - from <= 0 ||
        static_cast<uint64_t>(shown.width) * static_cast<uint64_t>(to - from) > limits.maxShownPixels)
        return 0;
    return to - from;
}

SvgDrawer svgDrawer() {
    return g_svgDrawer.load(std::memory_order_acquire);
}

// Read whole (it is drawn whole), then drawn by this process's own drawer
// (a confined worker's), else by the confined decoder this process
// installed, else refused: librsvg never runs in a process that did not
// ask for it. Bytes that do not begin as markup are told
// apart at once, unread.
void decodeSVG(DecodeJob& job) {
    std::span<const uint8_t> head = job.in.head(8);
    size_t at = head.size() >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF ? 3 : 0;
    while (at < head.size() && std::isspace(head[at]))
        ++at;
    if (at >= head.size() || head[at] != '<')
        return refuse(job.out, Refusal::NotAPicture, "no format known");
    std::vector<uint8_t> document;
    uint8_t piece[65536];
    for (;;) {
        const size_t n = job.in.read(piece, sizeof piece);
        if (n == 0)
            break;
        document.insert(document.end(), piece, piece + n);
    }
    if (job.in.stoppedAtLimit())
        return refuse(job.out, Refusal::TooManyBytes,
                      "an SVG of more than " + std::to_string(job.limits.maxSourceBytes) + " bytes");
    if (!isSVG(document))
        return refuse(job.out, Refusal::NotAPicture, "markup, but no SVG");
    const ShownPicture& shown = job.shown;
    if (shown.width < 0 || shown.height < 0 || shown.fromRow < 0 || shown.toRow < 0 ||
        (shown.width > 0 && shown.height > 0 && shownBandRows(shown, job.limits) == 0))
        return refuse(job.out, Refusal::TooLarge, "SVG: asked for a band past the limits, or none");
    if (const SvgDrawer drawer = svgDrawer()) {
        // The look at the markup is libxml2's, a C parser: it runs only in
        // a process that draws, itself confined.
        const std::string why = svgAbortRefusal(document);
        if (!why.empty())
            return refuse(job.out, Refusal::SvgAbortsDrawing, "SVG: " + why);
        drawer(document, shown, job.limits, job.out);
        return;
    }
    ConfinedDecode ask;
    ask.shown = shown;
    ask.limits = job.limits;
    Decoded elsewhere = decodeConfined(document, ask);
    // What this process read is its own count; what was made, elsewhere.
    job.out.image = std::move(elsewhere.image);
    job.out.pixelsDecoded = elsewhere.pixelsDecoded;
    job.out.naturalWidth = elsewhere.naturalWidth;
    job.out.naturalHeight = elsewhere.naturalHeight;
    job.out.refusal = elsewhere.refusal;
    job.out.why = std::move(elsewhere.why);
}

} // namespace pw::gfx::detail

namespace pw::gfx {

void setSvgDrawer(SvgDrawer drawer) {
    detail::g_svgDrawer.store(drawer, std::memory_order_release);
}

} // namespace pw::gfx
