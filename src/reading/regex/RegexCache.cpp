/*
 * Keeps a process-wide store of compiled ICU regular expressions and runs searches through it. A
 * lookup tries the last slot used, then a 64-entry lookaside table of slot numbers, then the four
 * slots of the pattern's hash set, and on a miss compiles into that set's least recently used
 * slot. rxs_getCachedRegexSetToString then points the slot at a caller's text, and rxs_search
 * finds matches while reusing ICU's position between calls. The whole store shares one lock: the
 * rxs_ methods expect it held, while the public clear and flush methods take it themselves. A
 * memory-warning observer, registered at load, empties the store, retrying while the lock is busy.
 */
#include "reading/regex/RegexCache.h"
#include "reading/regex/RegexSupport.h"

#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"

#include <unicode/uregex.h>

#include <climits>
#include <functional>
#include <mutex>

namespace pw {

namespace {
// A one-unit zero buffer gives ICU a non-null text of length 0 when a slot is detached or the
// subject is empty.
const UChar rxs_emptyUniCharString[1] = {0};
}

// A function-local static, built on the first call; C++ makes that first construction happen once
// even across threads.
RegexCache& RegexCache::shared() {
    static RegexCache store;
    return store;
}

void RXSLowMemoryWarningObserver::lowMemoryWarning(const core::Notification& notification) {
    // Returns only once the store is emptied; the copy of the notification captured in the lambda
    // keeps it alive until the retry runs.
    if (RegexCache::shared().lowMemoryWarning())
        return;
    // Busy: the same notification again a little later, until the lock is free.
    core::RunLoop::current().postAfter(0.1, [notification] { lowMemoryWarning(notification); });
}

namespace {
std::atomic<bool> rxsRegisteredForLowMemory{false};
core::ObserverToken& rxsLowMemoryObserverToken() {
    // Made after the center, so it goes before the center at exit.
    static core::ObserverToken token;
    return token;
}
} // namespace

void rxs_RegisterForLowMemoryNotifications() {
    bool expected = false;
    // The exchange lets only the first caller register, even when calls race or repeat.
    if (!rxsRegisteredForLowMemory.compare_exchange_strong(expected, true))
        return;
    core::NotificationCenter& center = core::NotificationCenter::defaultCenter();
    // The token is stored so the observation lasts for the life of the program.
    rxsLowMemoryObserverToken() =
        center.addObserver(RegexCache::kMemoryWarningNotification, &RXSLowMemoryWarningObserver::lowMemoryWarning);
}

namespace {
// The store listens for memory warnings from the moment the program is loaded.
[[maybe_unused]] const bool rxsLowMemoryRegisteredAtLoad = (rxs_RegisterForLowMemoryNotifications(), true);
} // namespace

std::atomic<uint64_t> RegexCache::rxs_debugCacheSpinLockCount{0};

void RegexCache::rxs_debugCacheSpinLock() {
    rxs_debugCacheSpinLockCount.fetch_add(1);
}

void RegexCache::rxs_cleanup_cacheSpinLockStatus(int status) {
    // Nothing to repair unless bit 0 (locked) is set and bit 1 (unlocked) is not, i.e. the holder
    // left without unlocking.
    if ((status & 1) == 0 || (status & 2) != 0)
        return;
    static std::atomic<bool> heldWarned{false}, freeWarned{false};
    if (shared().rxs_cacheSpinLock.isLocked()) {
        // exchange returns the old flag, so each of the two warnings prints at most once, while
        // every occurrence still reaches the counter.
        if (!heldWarned.exchange(true))
            core::Log::warning("%s",
                               "[RegexStrings] Unusual condition detected: Recorded that rxs_cacheSpinLock was locked, "
                               "but for some reason it was not unlocked.  Forcibly unlocking rxs_cacheSpinLock. Set a "
                               "breakpoint at rxs_debugCacheSpinLock to debug. This warning is only printed once.");
        rxs_debugCacheSpinLock();
        shared().rxs_cacheSpinLock.unlock();
    } else {
        if (!freeWarned.exchange(true))
            core::Log::warning("%s", "[RegexStrings] Unusual condition detected: Recorded that rxs_cacheSpinLock was "
                                     "locked, but for some reason it was not unlocked, yet rxs_cacheSpinLock is "
                                     "currently not locked? Set a breakpoint at rxs_debugCacheSpinLock to debug. This "
                                     "warning is only printed once.");
        rxs_debugCacheSpinLock();
    }
}

RegexCache::~RegexCache() {
    // Closes every slot's compiled ICU object when the store is destroyed.
    for (auto& slot : m_slots)
        rxs_clearCachedRegex(slot);
}

// The platform's string hash, as for the texts searched.
uint32_t RegexCache::patternHash(std::u16string_view pattern) {
    const size_t h = subjectHash(pattern);
    // Folds the upper half of the size_t hash into the 32 bits stored per slot.
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// Like the platform's string hash: the length and at most 96 units (the
// first, middle and last 32), so checking a long text again stays cheap.
size_t RegexCache::subjectHash(std::u16string_view text) {
    constexpr size_t kPart = 32;
    if (text.size() <= 3 * kPart)
        return std::hash<std::u16string_view>{}(text) ^ text.size();
    // For a 200-unit text: middle = 100 - 16 = 84, so units 0-31, 84-115 and 168-199 are hashed,
    // seeded with the length 200.
    const size_t middle = text.size() / 2 - kPart / 2;
    size_t h = text.size();
    for (std::u16string_view part :
         {text.substr(0, kPart), text.substr(middle, kPart), text.substr(text.size() - kPart)})
        h = h * 1000003u ^ std::hash<std::u16string_view>{}(part);
    return h;
}

int RegexCache::setIndexFor(std::u16string_view pattern, uint32_t options) {
    // The same set choice the lookup makes, so inspection sees where a pattern would live.
    return static_cast<int>((patternHash(pattern) ^ options) % kSets);
}

int RegexCache::lookasideIndex(const void* identity, uint32_t options) {
    const auto address = reinterpret_cast<uintptr_t>(identity);
    // The low 4 address bits are dropped before mixing with the options; the result picks one of
    // 64 entries.
    return static_cast<int>((options + (options >> 4) + (address >> 4)) % kLookaside);
}

void RegexCache::rxs_clearCachedRegexSetTo(RXSCachedRegex& slot) {
    // ICU is detached from the text only when one was set, so a slot without a compiled pattern or
    // text is just reset.
    if (slot.regex && slot.subject) {
        UErrorCode status = U_ZERO_ERROR;
        uregex_setText(slot.regex, rxs_emptyUniCharString, 0, &status);
    }
    slot.subject = nullptr;
    slot.subjectHash = 0;
    slot.subjectLength = 0;
    slot.subjectRange = TextRange::notFound();
    slot.lastSearchRange = TextRange::notFound();
    slot.lastMatch = TextRange::notFound();
}

void RegexCache::rxs_clearCachedRegex(RXSCachedRegex& slot) {
    rxs_clearCachedRegexSetTo(slot);
    // The last-used shortcut must never keep pointing at a slot that is being emptied.
    if (m_lastUsed == &slot)
        m_lastUsed = nullptr;
    if (slot.regex)
        uregex_close(slot.regex);
    slot.regex = nullptr;
    // -1 marks the group count as unknown until a pattern compiles.
    slot.captureCount = -1;
    slot.pattern.clear();
    slot.patternHash = 0;
    slot.options = 0;
}

// One nibble per slot: using slot k fills nibble k and clears bit (3 - k) of
// every nibble, so the slot with an all-zero nibble is the oldest.
void RegexCache::touch(int slotIndex) {
    const int set = slotIndex / kSlotsPerSet;
    const int k = slotIndex % kSlotsPerSet;
    uint16_t order = m_setOrder[set];
    // Example: from 0x0000, touch(0) sets nibble 0 to F, then clearing bit 3 of every nibble
    // leaves 0x0007; touch(1) then gives 0x00F7 and, clearing bit 2, 0x00B3.
    order |= static_cast<uint16_t>(0xF << (4 * k));
    const uint16_t clear = static_cast<uint16_t>(0x1111u << (3 - k));
    order &= static_cast<uint16_t>(~clear);
    m_setOrder[set] = order;
}

int RegexCache::leastRecentlyUsed(int set) const {
    const uint16_t order = m_setOrder[set];
    // Scans from slot 3 down; with 0x00B3, nibble 3 is zero, so slot 3 is chosen, and never-used
    // slots go first.
    for (int k = kSlotsPerSet - 1; k >= 0; --k)
        if (((order >> (4 * k)) & 0xF) == 0)
            return set * kSlotsPerSet + k;
    // Fallback when no nibble is zero.
    return set * kSlotsPerSet + kSlotsPerSet - 1;
}

RegexCache::RXSCachedRegex* RegexCache::rxs_getCachedRegex(std::u16string_view pattern, uint32_t options,
                                                           RegexError* error, std::optional<RegexException>& held) {
    // The address of the caller's pattern characters serves as a cheap identity; the content is
    // still compared, so a different pattern at the same address does not match.
    const void* identity = pattern.data();
    if (m_lastUsed && m_lastUsed->regex && m_lastUsedIdentity == identity && m_lastUsed->options == options &&
        m_lastUsed->pattern == pattern)
        return m_lastUsed;
    m_lastUsed = nullptr;

    const int look = lookasideIndex(identity, options);
    int hit = -1;
    {
        // Entries start at 0 and may be stale; pointing at any slot is allowed because the slot's
        // contents are rechecked.
        RXSCachedRegex& s = m_slots[rxs_regexLookasideCache[look]];
        if (s.regex && s.options == options && s.pattern == pattern)
            hit = rxs_regexLookasideCache[look];
    }
    uint32_t hash = 0;
    int set = 0;
    // On a lookaside hit set stays 0, but that path returns before set is used.
    if (hit < 0) {
        hash = patternHash(pattern);
        set = static_cast<int>((hash ^ options) % kSets);
        for (int k = 0; k < kSlotsPerSet; ++k) {
            RXSCachedRegex& s = m_slots[set * kSlotsPerSet + k];
            if (s.regex && s.patternHash == hash && s.options == options && s.pattern == pattern) {
                hit = set * kSlotsPerSet + k;
                break;
            }
        }
    }
    if (hit >= 0) {
        m_lastUsed = &m_slots[hit];
        m_lastUsedIdentity = identity;
        // Records the hit so the next lookup with the same address and options finds it without
        // scanning the set.
        rxs_regexLookasideCache[look] = static_cast<uint8_t>(hit);
        touch(hit);
        return m_lastUsed;
    }

    // uregex_open takes an int32_t length, so longer patterns are refused before compiling.
    if (pattern.size() >= static_cast<size_t>(INT_MAX)) {
        held.emplace(RegexException::kRange, "Regex string length exceeds INT_MAX");
        return nullptr;
    }

    const int index = leastRecentlyUsed(set);
    RXSCachedRegex& slot = m_slots[index];
    // Eviction closes the old compiled object and detaches its text before reuse.
    rxs_clearCachedRegex(slot);
    // The slot keeps its own copy, which later lookups compare against.
    slot.pattern.assign(pattern);
    slot.patternHash = hash;
    slot.options = options;

    UParseError parseError{};
    // Starting at -1 means a failure that leaves these fields untouched reports no position.
    parseError.line = -1;
    parseError.offset = -1;
    UErrorCode status = U_ZERO_ERROR;
    slot.regex = uregex_open(reinterpret_cast<const UChar*>(slot.pattern.data()),
                             static_cast<int32_t>(slot.pattern.size()), options, &parseError, &status);
    // The group count is asked only of a successfully compiled object; a failure there also sends
    // the slot down the error path.
    if (U_SUCCESS(status) && slot.regex)
        slot.captureCount = uregex_groupCount(slot.regex, &status);
    if (U_FAILURE(status) || !slot.regex) {
        if (error) {
            RegexError::ParsePosition position;
            position.line = parseError.line;
            position.offset = parseError.offset;
            position.preContext = reinterpret_cast<const char16_t*>(parseError.preContext);
            position.postContext = reinterpret_cast<const char16_t*>(parseError.postContext);
            const std::u16string patternCopy(pattern);
            *error = RegexError::rxs_makeNSError(
                status, "There was an error compiling the regular expression.",
                RegexError::rxs_userInfoDictionary(&patternCopy, options, status, &position));
        }
        // A failed slot is emptied so it can never be returned by a later lookup.
        rxs_clearCachedRegex(slot);
        m_lastUsed = nullptr;
        return nullptr;
    }
    m_lastUsed = &slot;
    m_lastUsedIdentity = identity;
    rxs_regexLookasideCache[look] = static_cast<uint8_t>(index);
    touch(index);
    return &slot;
}

RegexCache::RXSCachedRegex* RegexCache::rxs_getCachedRegexSetToString(std::u16string_view pattern, uint32_t options,
                                                                      std::u16string_view subject, TextRange range,
                                                                      RegexError* error,
                                                                      std::optional<RegexException>& held) {
    RXSCachedRegex* slot = rxs_getCachedRegex(pattern, options, error, held);
    if (!slot)
        return nullptr;
    // The hash is taken anew every time: a text changed in place since the
    // last search must not be matched through stale state.
    const size_t hash = subjectHash(subject);
    // Any change of address, length or hash means a different text: cached text state is dropped
    // and the slot re-pointed.
    if (slot->subject != subject.data() || slot->subjectLength != subject.size() || slot->subjectHash != hash) {
        rxs_clearCachedRegexSetTo(*slot);
        slot->subject = subject.data();
        slot->subjectLength = subject.size();
        slot->subjectHash = hash;
    }
    // The text is not owned: another text may live at the same address now,
    // so a match remembered by an earlier call is never trusted again. ICU
    // reads the characters where they are, so pointing it at the same
    // address and range again is not needed.
    slot->lastSearchRange = TextRange::notFound();
    slot->lastMatch = TextRange::notFound();
    // An out-of-range request leaves ICU untouched; checking length first prevents the subtraction
    // from wrapping.
    if (range.location > subject.size() || range.length > subject.size() - range.location)
        return slot; // the caller reports the range
    // For the same range only ICU's match position is rewound to 0, avoiding a new setText.
    if (slot->subjectRange == range) {
        UErrorCode status = U_ZERO_ERROR;
        uregex_reset(slot->regex, 0, &status);
        return slot;
    }
    slot->subjectRange = range;
    UErrorCode status = U_ZERO_ERROR;
    // ICU sees only the range, so its indices count from range.location and must be shifted back.
    const UChar* text =
        subject.empty() ? rxs_emptyUniCharString : reinterpret_cast<const UChar*>(subject.data()) + range.location;
    uregex_setText(slot->regex, text, static_cast<int32_t>(range.length), &status);
    if (U_FAILURE(status)) {
        rxs_clearCachedRegexSetTo(*slot);
        held = rxs::rxs_makeAssertDictionary(__func__, __LINE__, "Failed to set up UTF16 buffer.");
        return nullptr;
    }
    return slot;
}

TextRange RegexCache::rxs_search(RXSCachedRegex& slot, TextRange& searchRange, bool advance, int32_t& icuStatus) {
    TextRange match = TextRange::notFound();
    const TextRange& subjectRange = slot.subjectRange;
    // A repeated search of the same range returns the remembered non-empty match without asking
    // ICU.
    if (searchRange == slot.lastSearchRange && slot.lastMatch.found() && slot.lastMatch.length > 0) {
        match = slot.lastMatch;
    } else {
        slot.lastSearchRange = searchRange;
        UErrorCode status = U_ZERO_ERROR;
        bool found = false;
        const TextRange last = slot.lastMatch;
        // Example: after an empty match at {5,0}, a search starting at 6 continues with
        // uregex_findNext, letting ICU step past the empty match itself; after {5,3}, a start of 8
        // continues likewise.
        const bool continues =
            last.found() &&
            ((last.length > 0 && searchRange.location == last.end()) ||
             (last.length == 0 && searchRange.location == last.end() + 1 && last.end() < subjectRange.end()));
        // A start outside the text ICU holds is a miss without calling ICU.
        if (searchRange.location > subjectRange.end() || searchRange.location < subjectRange.location) {
            found = false;
        } else if (continues) {
            found = uregex_findNext(slot.regex, &status);
        } else {
            found =
                uregex_find(slot.regex, static_cast<int32_t>(searchRange.location - subjectRange.location), &status);
        }
        if (found && U_SUCCESS(status)) {
            const int32_t start = uregex_start(slot.regex, 0, &status);
            const int32_t end = uregex_end(slot.regex, 0, &status);
            if (U_SUCCESS(status)) {
                // Example: subjectRange.location 10, ICU start 2 and end 5 give the match {12,3}.
                match = {subjectRange.location + static_cast<uint64_t>(start), static_cast<uint64_t>(end - start)};
                // A match past the search range (ICU sees the whole subject
                // range) does not count.
                if (match.end() > searchRange.end())
                    match = TextRange::notFound();
            }
        }
        // Only failures are reported; the caller's status is left as it was on success.
        if (U_FAILURE(status))
            icuStatus = status;
        slot.lastMatch = match;
        // Forgetting the range after a miss makes the next call with that range search again.
        if (!match.found())
            slot.lastSearchRange = TextRange::notFound();
    }
    if (advance) {
        const uint64_t rangeEnd = searchRange.end();
        if (match.found()) {
            // Example: an empty match {12,0} moves the range to start at 13, clamped to its end; a
            // miss leaves an empty range at the end, which ends a caller's loop.
            uint64_t next = match.end() + (match.length == 0 ? 1 : 0);
            if (next > rangeEnd)
                next = rangeEnd;
            searchRange = {next, rangeEnd - next};
        } else {
            searchRange = {rangeEnd, 0};
        }
    }
    return match;
}

void RegexCache::rxs_clearStringCache() {
    m_lastUsed = nullptr;
    m_lastUsedIdentity = nullptr;
    for (auto& slot : m_slots)
        rxs_clearCachedRegex(slot);
    // All-zero nibbles make every slot equally old; lookaside entries may stay, as their targets
    // are rechecked.
    m_setOrder.fill(0);
}

void RegexCache::clearStringCache() {
    // If clearing throws, the LockStatus destructor sees bit 0 without bit 1 and releases the
    // lock.
    LockStatus status;
    status.lock();
    rxs_clearStringCache();
    status.unlock();
}

void RegexCache::flushCachedRegexData(std::u16string_view text) {
    // Hashed before locking so the cost is not paid while holding the lock.
    const size_t hash = subjectHash(text);
    LockStatus status;
    status.lock();
    for (auto& slot : m_slots) {
        if (!slot.subject)
            continue;
        // A slot is treated as this text by address, or by equal length and hash; only its text
        // state is dropped and the compiled pattern stays.
        if (slot.subject == text.data() || (slot.subjectLength == text.size() && slot.subjectHash == hash))
            rxs_clearCachedRegexSetTo(slot);
    }
    status.unlock();
}

bool RegexCache::lowMemoryWarning() {
    // try_lock keeps the notification handler from blocking; false makes the observer post a
    // retry.
    if (!rxs_cacheSpinLock.try_lock())
        return false;
    rxs_clearStringCache();
    rxs_cacheSpinLock.unlock();
    return true;
}

int RegexCache::slotIndexOf(std::u16string_view pattern, uint32_t options) {
    // Takes the lock itself, unlike the rxs_ methods, and scans all 52 slots, not just the
    // pattern's set.
    std::lock_guard<core::SpinThenSleepMutex> guard(rxs_cacheSpinLock);
    for (int i = 0; i < kSlots; ++i) {
        const RXSCachedRegex& s = m_slots[i];
        if (s.regex && s.options == options && s.pattern == pattern)
            return i;
    }
    return -1;
}

} // namespace pw
