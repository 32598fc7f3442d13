/*
 * Holds the base address of each service in one mutex-guarded table. The table is loaded lazily
 * from the bundle's property list, then from the Library copy, which wins entry by entry. The
 * set() call can replace single entries afterwards, and reset() forgets everything so the next
 * read loads the files again.
 */
#include "foundation/hosts/SiteHosts.h"

#include "platform/core/Paths.h"
#include "platform/core/PropertyList.h"

#include <array>
#include <mutex>
#include <optional>

namespace pw {
namespace {

// The entries are indexed by the Service value, so they must stay in the enum's order.
constexpr std::array<std::string_view, SiteHosts::kServiceCount> kKeys = {
    "interface", "file", "image", "interaction", "store", "statistics", "account", "mobile", "accountTest"};

struct State {
    std::mutex mutex;
    bool loaded = false;
    std::array<std::string, SiteHosts::kServiceCount> urls;
};

State& state() {
    static State s;
    return s;
}

void readInto(std::array<std::string, SiteHosts::kServiceCount>& urls, const std::filesystem::path& file) {
    auto list = core::PropertyList::readFile(file);
    if (!list)
        return;
    for (size_t i = 0; i < kKeys.size(); ++i)
        if (auto url = (*list)[kKeys[i]].asString(); url && !url->empty()) {
            while (!url->empty() && url->back() == '/')
                url->pop_back();
            urls[i] = *url;
        }
}

} // namespace

std::string_view SiteHosts::key(Service service) {
    return kKeys[static_cast<size_t>(service)];
}

std::string SiteHosts::baseUrl(Service service) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.loaded) {
        // The bundle file is read before the Library one, so any entry present in both ends up
        // with the Library's value.
        readInto(s.urls, core::Paths::resource("SiteHosts.plist"));
        readInto(s.urls, core::Paths::library() / "SiteHosts.plist");
        s.loaded = true;
    }
    return s.urls[static_cast<size_t>(service)];
}

void SiteHosts::set(Service service, std::string baseUrl) {
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.loaded) {
            s.urls[static_cast<size_t>(service)] = std::move(baseUrl);
            return;
        }
    }
    // Loading first marks the table as loaded, so the files are never read again over the value
    // set below. The other entries keep their file values.
    SiteHosts::baseUrl(service); // load the files first, so the rest keeps its values
    std::lock_guard lock(s.mutex);
    s.urls[static_cast<size_t>(service)] = std::move(baseUrl);
}

void SiteHosts::reset() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.loaded = false;
    s.urls = {};
}

} // namespace pw
