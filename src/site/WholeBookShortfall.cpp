#include "site/WholeBookShortfall.h"

#include "foundation/db/SettingTB.h"
#include "foundation/paths/AppPaths.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string>

namespace pw {

namespace {
constexpr const char* kKey = "k_WholeBookShort";

// "id:permille;id:permille"
std::map<int64_t, double> parse(const std::string& text) {
    std::map<int64_t, double> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view entry(text.data() + start, end - start);
        const size_t colon = entry.find(':');
        int64_t id = 0, permille = 0;
        if (colon != std::string_view::npos &&
            std::from_chars(entry.data(), entry.data() + colon, id).ec == std::errc() &&
            std::from_chars(entry.data() + colon + 1, entry.data() + entry.size(), permille).ec == std::errc())
            out[id] = static_cast<double>(std::clamp<int64_t>(permille, 0, 999)) / 1000.0;
        start = end + 1;
    }
    return out;
}
} // namespace

std::map<int64_t, double>& WholeBookShortfall::books() {
    static std::map<int64_t, double> cache;
    static std::filesystem::path readFor;
    const std::filesystem::path home = AppPaths::mainFolder();
    if (home != readFor) {
        readFor = home;
        cache = parse(SettingTB::readSettingWithKey(kKey).value_or(""));
    }
    return cache;
}

void WholeBookShortfall::save() {
    std::string text;
    for (const auto& [id, share] : books())
        text += (text.empty() ? "" : ";") + std::to_string(id) + ":" + std::to_string(static_cast<int>(share * 1000));
    if (text.empty())
        SettingTB::deleteSettingWithKey(kKey);
    else
        SettingTB::saveSettingWithKey(kKey, text);
}

std::optional<double> WholeBookShortfall::of(int64_t rzBookId) {
    const auto& all = books();
    auto it = all.find(rzBookId);
    if (it == all.end())
        return std::nullopt;
    return it->second;
}

void WholeBookShortfall::record(int64_t rzBookId, double storedShare) {
    books()[rzBookId] = std::clamp(storedShare, 0.0, 0.999);
    save();
}

void WholeBookShortfall::clear(int64_t rzBookId) {
    if (books().erase(rzBookId))
        save();
}

} // namespace pw
