/*
 * Counts how often archives look up names and open entries, through one watcher installed on first
 * use, and how many bytes were inflated since the last reset. Archives on any thread may report at
 * once, so each query and reset takes the watcher's mutex. reset clears both counts and records
 * the current inflated total, which bytesInflated subtracts.
 */
#include "ZipReads.h"

#include "reading/epub/EpubArchive.h"

#include <mutex>

namespace {

// Each callback locks before counting, because reports may come from several threads; a name's
// first report starts its count at one.
class Counting final : public pw::epub::EpubArchive::Watcher {
public:
    void lookedUp(std::string_view name) override {
        std::lock_guard lock(mutex);
        ++lookups[std::string(name)];
    }
    void opened(std::string_view entry) override {
        std::lock_guard lock(mutex);
        ++opens[std::string(entry)];
    }

    std::mutex mutex;
    std::map<std::string, int> opens;
    std::map<std::string, int> lookups;
    uint64_t inflatedAtReset = 0;
};

// Installed on first use and never let go: the archives of any thread may
// tell it until the program ends.
Counting& counting() {
    // A function-local static is set up once even under concurrent first calls, so only one
    // watcher is made and installed.
    static Counting* c = [] {
        auto* made = new Counting;
        pw::epub::EpubArchive::setWatcher(made);
        return made;
    }();
    return *c;
}

} // namespace

namespace pw::test {

void ZipReads::reset() {
    Counting& c = counting();
    std::lock_guard lock(c.mutex);
    c.opens.clear();
    c.lookups.clear();
    c.inflatedAtReset = epub::ZipWork::now().bytesInflated;
}

std::map<std::string, int> ZipReads::opensByEntry() {
    Counting& c = counting();
    std::lock_guard lock(c.mutex);
    return c.opens;
}

int ZipReads::opens(const std::string& entry) {
    Counting& c = counting();
    std::lock_guard lock(c.mutex);
    const auto found = c.opens.find(entry);
    return found == c.opens.end() ? 0 : found->second;
}

int ZipReads::lookups(const std::string& name) {
    Counting& c = counting();
    std::lock_guard lock(c.mutex);
    const auto found = c.lookups.find(name);
    return found == c.lookups.end() ? 0 : found->second;
}

uint64_t ZipReads::bytesInflated() {
    Counting& c = counting();
    std::lock_guard lock(c.mutex);
    // With a total of 5000 at reset and 7000 now, this gives 2000; before any reset it subtracts
    // zero.
    return epub::ZipWork::now().bytesInflated - c.inflatedAtReset;
}

} // namespace pw::test
