/*
 * Keeps one mark per book whose whole-book download ended short, as a map cached in memory and
 * saved in the settings table under one key. books() reads and parses the stored text the first
 * time it is called, and again whenever the home folder changes. of, record and clear answer from
 * that cache or change it, and every change writes the whole map back through save(). noteEnd
 * turns an end notice's lost, asked and boughtUnchecked values into a record, a clear, or nothing
 * at all.
 */
#include "site/WholeBookShortfall.h"

#include "foundation/db/SettingTB.h"
#include "foundation/paths/AppPaths.h"
#include "platform/core/Notification.h"
#include "site/SiteAnswer.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace pw {

namespace {
constexpr const char* kKey = "k_WholeBookShort";
constexpr const char* kFailedNotice = "NSNotificationCenter_BookAllDownFailed";

// Empty text fails. from_chars reads a leading number and stops at the first character that is not
// a digit without failing, so "12x" reads as 12.
bool readNumber(std::string_view text, int64_t& out) {
    return !text.empty() && std::from_chars(text.data(), text.data() + text.size(), out).ec == std::errc();
}

// "id:missing/asked;..." (an entry "id:permille", as kept before the number
// was, is a mark whose number is not known).
std::map<int64_t, WholeBookShortfall::Mark> parse(const std::string& text) {
    std::map<int64_t, WholeBookShortfall::Mark> out;
    size_t start = 0;
    // Entries with no colon, an unreadable id or unreadable counts are skipped, and a later entry
    // for the same id replaces an earlier one. For example, "12:3/40;7:500;x:1" gives 12 → {3, 40}
    // and 7 → {0, 0}.
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view entry(text.data() + start, end - start);
        start = end + 1;
        const size_t colon = entry.find(':');
        int64_t id = 0;
        if (colon == std::string_view::npos || !readNumber(entry.substr(0, colon), id))
            continue;
        const std::string_view rest = entry.substr(colon + 1);
        const size_t slash = rest.find('/');
        WholeBookShortfall::Mark mark;
        if (slash == std::string_view::npos) {
            int64_t permille = 0;
            if (!readNumber(rest, permille))
                continue;
        } else if (!readNumber(rest.substr(0, slash), mark.missing) || !readNumber(rest.substr(slash + 1), mark.asked)) {
            continue;
        }
        // The marks are clamped as in record, so "5:-2/1" reads as {0, 1} and "5:9/4" as {9, 9}.
        mark.missing = std::max<int64_t>(mark.missing, 0);
        mark.asked = std::max(mark.asked, mark.missing);
        out[id] = mark;
    }
    return out;
}
} // namespace

// The cache is static and tied to the folder it was read for. A different AppPaths::mainFolder
// replaces the whole map with that folder's stored text.
std::map<int64_t, WholeBookShortfall::Mark>& WholeBookShortfall::books() {
    static std::map<int64_t, Mark> cache;
    static std::filesystem::path readFor;
    const std::filesystem::path home = AppPaths::mainFolder();
    if (home != readFor) {
        readFor = home;
        cache = parse(SettingTB::readSettingWithKey(kKey).value_or(""));
    }
    return cache;
}

// Entries are written in ascending id order, which is the map's order. An empty map deletes the
// key rather than storing empty text.
void WholeBookShortfall::save() {
    std::string text;
    for (const auto& [id, mark] : books())
        text += (text.empty() ? "" : ";") + std::to_string(id) + ":" + std::to_string(mark.missing) + "/" +
                std::to_string(mark.asked);
    if (text.empty())
        SettingTB::deleteSettingWithKey(kKey);
    else
        SettingTB::saveSettingWithKey(kKey, text);
}

std::optional<WholeBookShortfall::Mark> WholeBookShortfall::of(int64_t rzBookId) {
    const auto& all = books();
    auto it = all.find(rzBookId);
    if (it == all.end())
        return std::nullopt;
    return it->second;
}

// The mark is normalised the same way parse normalises, so it compares equal to what a later read
// would give. An unchanged mark skips the write.
void WholeBookShortfall::record(int64_t rzBookId, Mark mark) {
    mark.missing = std::max<int64_t>(mark.missing, 0);
    mark.asked = std::max(mark.asked, mark.missing);
    auto& all = books();
    if (auto it = all.find(rzBookId); it != all.end() && it->second == mark)
        return;
    all[rzBookId] = mark;
    save();
}

// Writes only when an entry was actually removed.
void WholeBookShortfall::clear(int64_t rzBookId) {
    if (books().erase(rzBookId))
        save();
}

std::optional<WholeBookShortfall::Mark> WholeBookShortfall::noteEnd(const core::Notification& notice) {
    const core::Value& info = notice.payload;
    const int64_t id = SiteAnswer::intValue(info["rzbid"]);
    // failed decides only the last case. When the bought chapters were checked and lost is 0, a
    // failed book keeps its old mark and a finished book loses it.
    const bool failed = notice.name == kFailedNotice;
    const int64_t lost = SiteAnswer::intValue(info["lost"]);
    // Bought chapters not checked: how many are missing is not known, only
    // that some may be.
    if (info["boughtUnchecked"].asBool().value_or(false))
        record(id, {0, SiteAnswer::intValue(info["asked"])});
    else if (lost > 0)
        record(id, {lost, SiteAnswer::intValue(info["asked"])});
    else if (!failed)
        clear(id);
    return of(id);
}

std::string WholeBookShortfall::text(const Mark& mark) {
    return mark.missing > 0 ? "缺" + std::to_string(mark.missing) + "章" : "缺章";
}

} // namespace pw
