/*
 * Runs regular-expression operations over UTF-16 text through ICU's uregex API and a shared cache
 * of compiled patterns: testing, finding, splitting, collecting matches with their groups,
 * building key-to-group dictionaries, and replacing. Every matching and replacing method of
 * RegexAdditions calls rxs_performRegexOp with a selector name for reports and an operation kind.
 * That function refuses missing arguments, then builds an Operation, which takes the cache lock
 * and the compiled pattern pointed at the range. It runs the kind's step and calls finish, which
 * releases the lock before raising anything held. Collecting kinds fill one flat list of ranges,
 * perMatch entries per match, and the result builders slice that list by perMatch. Validity and
 * capture-count queries take the lock only briefly, through rxs_isRegexValid.
 */
#include "reading/regex/RegexAdditions.h"

#include "reading/regex/RegexCache.h"
#include "reading/regex/RegexSupport.h"

#include <unicode/uregex.h>

#include <climits>
#include <memory>

namespace pw {

namespace {

using Kind = RXSRegexOp;
constexpr Kind KindSplit = RXSRegexOpSplit, KindStrings = RXSRegexOpStrings, KindCapturesAll = RXSRegexOpCapturesAll,
               KindCapturesFirst = RXSRegexOpCapturesFirst, KindDictionaryFirst = RXSRegexOpDictionaryFirst,
               KindDictionaries = RXSRegexOpDictionaries;

using rxs::raiseFor;
using rxs::rangeFits;
using rxs::resolveRange;
using rxs::rxs_handleDelayedAssert;
using rxs::textOf;

// One locked operation: takes the lock, finds the compiled pattern pointed at
// the range, checks the range, and keeps any exception until the lock is gone.
class Operation {
public:
    // The range is resolved against the text before the lock is taken, and the lookup happens
    // under the lock. The range checks run only once a pattern was found, so a pattern that fails
    // to compile is reported before a bad range.
    Operation(const char* method, std::u16string_view text, std::u16string_view regex, RXSRegexOptions options,
              TextRange range, RegexError* error)
        : m_method(method), m_text(text), m_range(resolveRange(range, text.size())), m_error(error) {
        // The lock stays held until finish: the cached slot and the ICU matcher state inside it
        // are shared, and every later step reads and moves them.
        m_lock.lock();
        if (error)
            *error = RegexError();
        // A null slot means the pattern could not be had for this text. The lookup has already
        // filled `error` or held an exception in m_held, and ok() stays false for the rest of the
        // operation.
        m_slot = RegexCache::shared().rxs_getCachedRegexSetToString(regex, options, text, m_range, error, m_held);
        if (!m_slot)
            return;
        if (!rangeFits(m_range, text.size())) {
            hold(RegexException::kRange, "Range or index out of bounds.");
        } else if (text.size() >= static_cast<size_t>(INT_MAX)) {
            // ICU's uregex calls take int32_t lengths and offsets, so a text of INT_MAX units or
            // more cannot be handed to it.
            hold(RegexException::kRange, "String length exceeds INT_MAX.");
        }
    }

    // Releases the lock and raises what was held. An operation that ended
    // without a result on an ICU warning reports it in the error object.
    void finish(bool gotResult = true) {
        // All four conditions must hold. An operation that produced a result, or that already
        // holds an exception, never turns a leftover warning into an error object.
        if (!gotResult && !m_held && m_warning < 0 && m_error)
            if (auto e = RegexError::unexpected(m_warning, userInfo(m_warning)))
                *m_error = std::move(*e);
        // The lock is released at most once, and only while this operation still owns it.
        if (m_lock.ownsLock())
            m_lock.unlock();
        // Raising only after the unlock means an exception thrown here leaves the cache unlocked
        // for other callers.
        if (m_held)
            rxs_handleDelayedAssert(m_method, *m_held);
    }

    // A replacement names its template, and its count once known, in what it reports.
    void setReplacement(std::u16string_view replacement) { m_replacement = replacement; }
    void setReplacedCount(uint64_t count) { m_replacedCount = count; }
    // The text a failed replacement had built, for what it reports.
    void setReplacedString(std::u16string replaced) { m_replaced = std::move(replaced); }

    // Every step checks this before touching slot(), which dereferences without a test.
    bool ok() const { return m_slot && !m_held; }
    RegexCache::RXSCachedRegex& slot() { return *m_slot; }
    TextRange range() const { return m_range; }
    std::u16string_view text() const { return m_text; }
    // Only the first reason is kept. A later failure in the same operation is dropped, so what is
    // raised is the earliest cause.
    void hold(const char* name, std::string reason) {
        if (!m_held)
            m_held.emplace(name, std::move(reason));
    }
    void rxs_NSExceptionForRegex(int32_t status) {
        if (m_held)
            return;
        // The message carries the numeric ICU status and its name. The report's user info is built
        // here, under the lock, while the pattern and range are still at hand.
        m_held.emplace(RegexException::kICURegex,
                       "ICU regular expression error #" + std::to_string(status) + ", " +
                           u_errorName(static_cast<UErrorCode>(status)) + ".",
                       userInfo(status));
    }
    // An ICU status after a step: an error is held (true), a warning is kept
    // for the report of an operation that ends without a result.
    bool failed(int32_t status) {
        // ICU statuses are positive for errors, negative for warnings, and zero for success. Only
        // the last warning seen survives, for finish to report.
        if (status > U_ZERO_ERROR) {
            rxs_NSExceptionForRegex(status);
            return true;
        }
        if (status < U_ZERO_ERROR)
            m_warning = status;
        return false;
    }

    // Group ranges (0 = whole match) of the match ICU holds now.
    void appendGroups(std::vector<TextRange>& out, int from, int32_t& status) {
        RegexCache::RXSCachedRegex& s = *m_slot;
        for (int g = from; g <= s.captureCount; ++g) {
            // Each group gets its own status, so one group's failure neither hides the others nor
            // leaves the list short. Its entry becomes notFound and the failure is passed out
            // through `status`.
            UErrorCode st = U_ZERO_ERROR;
            const int32_t a = uregex_start(s.regex, g, &st);
            const int32_t b = uregex_end(s.regex, g, &st);
            if (U_FAILURE(st)) {
                status = st;
                out.push_back(TextRange::notFound());
            } else if (a < 0) {
                out.push_back(TextRange::notFound());
            } else {
                // ICU offsets count from the start of the subject range it was given. For a
                // subject starting at 100 and a group at ICU 3..7, the stored range is {103, 4}.
                out.push_back({s.subjectRange.location + static_cast<uint64_t>(a), static_cast<uint64_t>(b - a)});
            }
        }
    }

private:
    // Made only when something is reported: the subject may be a whole book.
    RegexError::UserInfo userInfo(int32_t status) const {
        // With no compiled pattern the report shows an empty pattern and options 0.
        const std::u16string pattern = m_slot ? m_slot->pattern : std::u16string();
        RegexError::Subject subject;
        subject.string = std::u16string(m_text);
        subject.range = std::make_pair(m_range.location, m_range.length);
        // The replacement fields appear only for an operation that was given a replacement
        // template.
        if (m_replacement) {
            subject.replacement = std::u16string(*m_replacement);
            subject.replaced = m_replaced;
            subject.replacedCount = m_replacedCount;
        }
        return RegexError::rxs_userInfoDictionary(&pattern, m_slot ? m_slot->options : 0, status, nullptr, {},
                                                  &subject);
    }

    const char* m_method;
    std::u16string_view m_text;
    TextRange m_range;
    RegexError* m_error;
    std::optional<std::u16string_view> m_replacement;
    uint64_t m_replacedCount = 0;
    std::optional<std::u16string> m_replaced;
    // Overwritten by each warning; read only by finish when the operation ends without a result.
    int32_t m_warning = U_ZERO_ERROR;
    RegexCache::LockStatus m_lock;
    RegexCache::RXSCachedRegex* m_slot = nullptr;
    // The first exception of the operation, raised by finish after the lock is gone.
    std::optional<RegexException> m_held;
};

// The matches found so far by a collecting operation. Ranges start with room
// for 2048; near the end of the room it grows towards an estimate of what
// the rest of the text will need.
struct RXSFindAll {
    static constexpr size_t kInitialCapacity = 2048;

    RXSFindAll() { ranges.reserve(capacity); }

    // Room for one more match with all its groups.
    void makeRoom(size_t textLength, uint64_t walkPosition) {
        // The margin is room for a full match block of 1 + captureCount ranges several times over.
        // With 2 groups it is 20 entries, so growth starts once the list reaches 2028 of 2048.
        const size_t margin = 4 * static_cast<size_t>(std::max(captureCount, 0)) + 12;
        if (ranges.size() + margin < capacity)
            return;
        const double larger = 1.5 * static_cast<double>(capacity);
        // Extrapolates the matches seen so far over the whole text. With a text of 100000 units, a
        // walk at 9999 and 999 found, one match falls per 10 units, so the estimate is 10000.
        const double estimate = static_cast<double>(textLength) /
                                ((static_cast<double>(walkPosition) + 1) / (static_cast<double>(found) + 1));
        // Averages 1.5 times the old capacity with the larger of that and the estimate, then adds
        // the margin. Continuing the example: (3072 + 10000) / 2 + 20 = 6556. Capacity therefore
        // grows by at least half each time.
        capacity = static_cast<size_t>((larger + std::max(larger, estimate)) / 2) + margin;
        ranges.reserve(capacity);
    }

    std::vector<TextRange> ranges;
    TextRange findInRange = TextRange::notFound();
    TextRange remainingRange = TextRange::notFound();
    size_t capacity = kInitialCapacity;
    size_t found = 0;
    size_t findUpTo = SIZE_MAX;
    int capture = 0;
    int captureCount = 0;
    // Counts the trailing piece a split appends after its last match.
    size_t addedSplitRanges = 0;
};

// Every match in the range (or the first only), each as the whole match
// followed by its groups; for a split, the pieces between matches instead.
// Returns false on an ICU error (held in the operation).
bool collect(Operation& op, Kind kind, bool firstOnly, RXSFindAll& findAll, size_t& perMatch) {
    std::vector<TextRange>& out = findAll.ranges;
    findAll.findInRange = op.range();
    findAll.captureCount = op.slot().captureCount;
    RegexCache::RXSCachedRegex& slot = op.slot();
    const TextRange range = op.range();
    // Each match becomes one block of perMatch ranges. For a split the block is the piece before
    // the match followed by groups 1..n, otherwise the whole match followed by groups 1..n. The
    // result builders rely on this fixed stride.
    const size_t groups = static_cast<size_t>(slot.captureCount);
    perMatch = groups + 1;
    int32_t status = U_ZERO_ERROR;
    TextRange searchRange = range;
    uint64_t pieceStart = range.location;
    bool lastMatchAtEnd = false;
    bool any = false;
    for (;;) {
        // The loop itself never moves searchRange. Progress from one match to the next rests on
        // what rxs_search leaves in it and in the slot.
        const TextRange match = RegexCache::shared().rxs_search(slot, searchRange, true, status);
        if (op.failed(status))
            return false;
        if (!match.found())
            break;
        if (kind == KindSplit) {
            // An empty match at the start of the current piece would make an empty piece, so it is
            // skipped. Once it lies at or past the end of the range, no further piece can follow.
            if (match.length == 0 && match.location == pieceStart) {
                if (match.location >= range.end())
                    break;
                continue;
            }
            findAll.makeRoom(op.text().size(), searchRange.location);
            out.push_back({pieceStart, match.location - pieceStart});
            op.appendGroups(out, 1, status);
            pieceStart = match.end();
            // Remembers whether the text ends right at a separator; that decides below whether a
            // trailing piece is added or trailing empty pieces are trimmed.
            lastMatchAtEnd = match.end() == range.end();
        } else {
            findAll.makeRoom(op.text().size(), searchRange.location);
            op.appendGroups(out, 0, status);
        }
        ++findAll.found;
        findAll.remainingRange = searchRange;
        // Catches a failure reported while reading the groups. The ranges gathered so far stay in
        // findAll, but the caller discards them when this returns false.
        if (op.failed(status))
            return false;
        any = true;
        if (firstOnly)
            break;
        // An empty match at the very end is the last one there can be.
        if (match.length == 0 && match.location >= range.end())
            break;
    }
    if (kind == KindSplit) {
        // No match at all yields no pieces.
        if (!lastMatchAtEnd) {
            if (any) {
                out.push_back({pieceStart, range.end() - pieceStart});
                ++findAll.addedSplitRanges;
            }
        } else {
            // Drops whole blocks whose piece is empty, from the end back. For "a,," split on ",",
            // the pieces are "a" and an empty piece at 2; the empty one goes, leaving ["a"].
            while (out.size() >= perMatch && out[out.size() - perMatch].length == 0)
                out.resize(out.size() - perMatch);
        }
    }
    return true;
}

void checkKeys(Operation& op, const RegexAdditions::KeysAndCaptures& keys) {
    const size_t count = keys.size();
    for (size_t i = 0; i < count; ++i) {
        const int capture = keys[i].second;
        // Captures run from 0 (whole match) to captureCount, and each key's capture becomes an
        // offset into a match block. Only the first bad pair is reported; the message numbers it
        // from 1.
        if (capture < 0 || capture > op.slot().captureCount) {
            op.hold(RegexException::kInvalidArgument,
                    "The capture argument " + std::to_string(capture) + " (capture " + std::to_string(i + 1) + " of " +
                        std::to_string(count) + ") for key '" + RegexError::utf8(keys[i].first) + "' is not valid.");
            return;
        }
    }
}

std::vector<RegexAdditions::Dictionary> dictionaries(std::u16string_view text, const std::vector<TextRange>& ranges,
                                                     size_t perMatch, const RegexAdditions::KeysAndCaptures& keys) {
    const size_t count = keys.size();
    std::vector<RegexAdditions::Dictionary> out;
    // Steps one match block at a time. A group that did not match leaves its key out of that
    // match's dictionary rather than mapping it to an empty string.
    for (size_t m = 0; m + perMatch <= ranges.size(); m += perMatch) {
        RegexAdditions::Dictionary d;
        for (size_t k = 0; k < count; ++k) {
            const TextRange r = ranges[m + static_cast<size_t>(keys[k].second)];
            if (r.found())
                d[keys[k].first] = textOf(text, r);
        }
        out.push_back(std::move(d));
    }
    return out;
}

RegexAdditions::Strings stringsOf(std::u16string_view text, const std::vector<TextRange>& ranges) {
    RegexAdditions::Strings out;
    for (const auto& r : ranges)
        out.push_back(textOf(text, r));
    return out;
}

struct ReplaceResult {
    bool ok = false;
    std::u16string text;
    uint64_t count = 0;
};

// Overflow is the status that said the buffer was too small (an error of the
// replacement step or a warning of the tail), 0 when it was large enough.
int32_t replaceInto(RegexCache::RXSCachedRegex& slot, std::u16string_view tmpl, UChar* buffer, int32_t capacity,
                    uint64_t& count, int32_t& overflow, int32_t& status, int32_t& written) {
    written = 0;
    UErrorCode st = U_ZERO_ERROR;
    // Restarts ICU's matcher at the start of its subject for every pass, so the second, exactly
    // sized pass sees the same matches as the first. An empty subject reports an index error here
    // that is not a failure.
    uregex_reset(slot.regex, 0, &st);
    if (st == U_INDEX_OUTOFBOUNDS_ERROR && slot.subjectRange.length == 0)
        st = U_ZERO_ERROR;
    if (U_FAILURE(st)) {
        status = st;
        return 0;
    }
    UChar* dest = buffer;
    int32_t destCapacity = capacity;
    int64_t total = 0;
    count = 0;
    overflow = U_ZERO_ERROR;
    for (;;) {
        st = U_ZERO_ERROR;
        const bool found = uregex_findNext(slot.regex, &st);
        // Units written so far, kept current before each possible return so a failed replacement
        // can report the text it had built.
        written = capacity - destCapacity;
        if (U_FAILURE(st)) {
            status = st;
            return 0;
        }
        if (!found)
            break;
        ++count;
        st = U_ZERO_ERROR;
        // The returned lengths are summed even after the buffer overflows. That keeps `total` as
        // the size the output needs, which the caller uses for its second pass.
        total += uregex_appendReplacement(slot.regex, reinterpret_cast<const UChar*>(tmpl.data()),
                                          static_cast<int32_t>(tmpl.size()), &dest, &destCapacity, &st);
        written = capacity - destCapacity;
        if (st == U_BUFFER_OVERFLOW_ERROR) {
            overflow = st;
        } else if (U_FAILURE(st)) {
            status = st;
            return 0;
        }
        // Matching stops once the output length nears int32_t's limit. The INT_MAX returned then
        // makes the caller refuse the result as too long.
        if (total >= INT_MAX - 4)
            break;
    }
    st = U_ZERO_ERROR;
    total += uregex_appendTail(slot.regex, &dest, &destCapacity, &st);
    written = capacity - destCapacity;
    // A tail that exactly fills the buffer, leaving no room for a terminator, is treated as too
    // small as well. The first overflow status seen is the one kept.
    if (st == U_BUFFER_OVERFLOW_ERROR || st == U_STRING_NOT_TERMINATED_WARNING)
        overflow = overflow != U_ZERO_ERROR ? overflow : st;
    else if (U_FAILURE(st)) {
        status = st;
        return 0;
    }
    // ICU's state is no longer the cache's last match.
    slot.lastMatch = TextRange::notFound();
    slot.lastSearchRange = TextRange::notFound();
    return total >= INT_MAX - 4 ? INT_MAX : static_cast<int32_t>(total);
}

ReplaceResult rxs_replaceAll(Operation& op, std::u16string_view tmpl) {
    ReplaceResult result;
    const size_t length = op.text().size();
    // Refuses a template or text whose replaced output could not fit the int32_t sizes ICU works
    // in.
    if (tmpl.size() >= static_cast<size_t>(INT_MAX - 1) ||
        tmpl.size() * 2 + length / 2 >= static_cast<size_t>(INT_MAX)) {
        op.hold(RegexException::kRange, "Replacement string length exceeds INT_MAX.");
        return result;
    }
    RegexCache::RXSCachedRegex& slot = op.slot();
    int32_t status = U_ZERO_ERROR;
    int32_t overflow = U_ZERO_ERROR;
    // Guesses room for half as much text again plus two templates. For a text of 1000 units and a
    // template of 5, that is 1000 + 500 + 10 + 16 = 1526 units.
    size_t capacity = length + length / 2 + 2 * tmpl.size() + 16;
    if (capacity >= static_cast<size_t>(INT_MAX))
        capacity = INT_MAX - 1;
    std::u16string out(capacity, u'\0');
    int32_t written = 0;
    // What was built before a failure goes into its report.
    auto builtSoFar = [&] { return std::u16string(out.data(), static_cast<size_t>(std::max(written, 0))); };
    int32_t needed = replaceInto(slot, tmpl, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(capacity),
                                 result.count, overflow, status, written);
    op.setReplacedCount(result.count);
    // The partial output is stored for the report before failed() builds the held exception, since
    // the report is built at that moment.
    if (status > U_ZERO_ERROR)
        op.setReplacedString(builtSoFar());
    if (op.failed(status))
        return result;
    if (overflow != U_ZERO_ERROR) {
        if (needed >= INT_MAX - 4) {
            op.hold(RegexException::kInternalInconsistency, "Replaced string length exceeds INT_MAX.");
            return result;
        }
        // The second pass gets exactly what the first reported it needs, plus 8 units of slack.
        out.assign(static_cast<size_t>(needed) + 8, u'\0');
        needed = replaceInto(slot, tmpl, reinterpret_cast<UChar*>(out.data()), needed + 8, result.count, overflow,
                             status, written);
        op.setReplacedCount(result.count);
        if (status != U_ZERO_ERROR || overflow != U_ZERO_ERROR)
            op.setReplacedString(builtSoFar());
        // The exact size cannot be too small; if ICU says so all the same, it is
        // reported as what it is, an error or a warning.
        if (op.failed(status != U_ZERO_ERROR ? status : overflow))
            return result;
        if (overflow != U_ZERO_ERROR)
            return result;
    }
    // Trims the zero-filled tail of the buffer to the units the replacement produced.
    out.resize(static_cast<size_t>(needed));
    result.text = std::move(out);
    result.ok = true;
    return result;
}

// Missing arrays give an empty list. keyCount is taken as the length of both arrays.
RegexAdditions::KeysAndCaptures pairsOf(size_t keyCount, const std::u16string* keys, const int* captures) {
    RegexAdditions::KeysAndCaptures pairs;
    if (!keys || !captures)
        return pairs;
    for (size_t i = 0; i < keyCount; ++i)
        pairs.emplace_back(keys[i], captures[i]);
    return pairs;
}

} // namespace

RXSRegexOpResult rxs_performRegexOp(const char* selector, RXSRegexOp regexOp, std::u16string_view regex,
                                    RXSRegexOptions options, int capture, std::u16string_view text,
                                    const TextRange* range, const std::u16string_view* replacement, RegexError* error,
                                    TextRange* resultRange, uint64_t* resultCount, size_t keyCount,
                                    const std::u16string* keys, const int* captures, std::u16string* receiver) {
    if (error)
        *error = RegexError();
    // The low bits name the kind; flag bits such as RXSRegexOpMutable and
    // RXSRegexOpArrayOfCaptures are tested on regexOp itself.
    const RXSRegexOp kind = regexOp & RXSRegexOpKindMask;
    // Missing arguments are refused at once, before the lock.
    if (!range)
        raiseFor(RegexException::kInternalInconsistency, selector, "The match range argument is NULL.");
    if (kind == RXSRegexOpReplace && !replacement)
        raiseFor(RegexException::kInvalidArgument, selector, "The replacement string argument is NULL.");
    if (kind == RXSRegexOpDictionaryFirst || kind == RXSRegexOpDictionaries) {
        if (!keys)
            raiseFor(RegexException::kInvalidArgument, selector, "The keys argument is NULL.");
        if (!captures)
            raiseFor(RegexException::kInvalidArgument, selector, "The captures argument is NULL.");
    }
    if (kind < RXSRegexOpSplit || kind > RXSRegexOpDictionaries)
        rxs_handleDelayedAssert(selector, rxs::rxs_makeAssertDictionary(__func__, __LINE__, "Unknown regexOp code."));
    // The key and capture pairs are copied before the lock is taken, keeping the locked section to
    // the ICU work.
    const RegexAdditions::KeysAndCaptures pairs = pairsOf(keyCount, keys, captures);

    RXSRegexOpResult result;
    Operation op(selector, text, regex, options, *range, error);
    // A single-range or strings operation reads one capture from each match, so it must lie within
    // 0..captureCount of the compiled pattern.
    if (op.ok() && (kind == RXSRegexOpRange || kind == RXSRegexOpStrings) &&
        (capture < 0 || capture > op.slot().captureCount))
        op.hold(RegexException::kInvalidArgument, "The capture argument is not valid.");
    if (op.ok() && (kind == RXSRegexOpDictionaryFirst || kind == RXSRegexOpDictionaries))
        checkKeys(op, pairs);
    if (replacement)
        op.setReplacement(*replacement);

    const TextRange resolved = op.range();
    RXSFindAll findAll;
    findAll.capture = capture;
    size_t perMatch = 1;
    ReplaceResult replaced;
    TextRange found = TextRange::notFound();
    if (op.ok()) {
        switch (kind) {
        case RXSRegexOpRange: {
            int32_t status = U_ZERO_ERROR;
            TextRange searchRange = op.range();
            // Unlike collect, this asks for one match and then reads only the requested group from
            // the matcher state.
            const TextRange match = RegexCache::shared().rxs_search(op.slot(), searchRange, false, status);
            if (!op.failed(status) && match.found()) {
                if (capture == 0) {
                    found = match;
                } else {
                    std::vector<TextRange> groups;
                    // Reads groups from `capture` through the last; only the first of them, the
                    // requested one, is used.
                    op.appendGroups(groups, capture, status);
                    if (!groups.empty() && status <= U_ZERO_ERROR && groups.front().found())
                        found = groups.front();
                }
            }
            // No match counts as no result. finish(false) may then put a pending ICU warning into
            // the error object.
            result.ok = found.found();
            break;
        }
        case RXSRegexOpReplace:
            replaced = rxs_replaceAll(op, *replacement);
            result.ok = replaced.ok;
            // The receiver's text is about to change, so the cached pattern set to the old text is
            // cleared while the lock is still held.
            if (replaced.ok && (regexOp & RXSRegexOpMutable) && replaced.count > 0)
                RegexCache::rxs_clearCachedRegexSetTo(op.slot());
            break;
        default:
            result.ok = collect(op, kind, kind == RXSRegexOpCapturesFirst || kind == RXSRegexOpDictionaryFirst, findAll,
                                perMatch);
            break;
        }
    }
    op.finish(result.ok);

    if (kind == RXSRegexOpRange) {
        if (resultRange)
            *resultRange = found;
        return result;
    }
    if (kind == RXSRegexOpReplace) {
        if (resultCount)
            *resultCount = replaced.ok ? replaced.count : RegexAdditions::kReplaceFailed;
        if (!replaced.ok)
            return result;
        if ((regexOp & RXSRegexOpMutable) && receiver && replaced.count > 0) {
            RegexAdditions::flushCachedRegexData(*receiver);
            // The output was built from the resolved range alone, so it replaces just that range
            // of the receiver and the rest stays as it was.
            rxs::replaceCharactersInRange(*receiver, resolved, replaced.text);
        }
        result.text = std::move(replaced.text);
        return result;
    }
    // A failed collecting operation returns an empty result with ok false.
    if (!result.ok)
        return result;
    const std::vector<TextRange>& ranges = findAll.ranges;
    switch (kind) {
    case RXSRegexOpSplit:
    case RXSRegexOpCapturesFirst:
        result.strings = stringsOf(text, ranges);
        break;
    case RXSRegexOpStrings:
        // Takes one entry per block at the capture's offset. With 2 groups, perMatch is 3, and
        // capture 2 reads entries 2, 5, 8 and so on.
        for (size_t m = 0; m + perMatch <= ranges.size(); m += perMatch)
            result.strings.push_back(textOf(text, ranges[m + static_cast<size_t>(capture)]));
        break;
    case RXSRegexOpCapturesAll:
        if (regexOp & RXSRegexOpArrayOfCaptures) {
            for (size_t m = 0; m + perMatch <= ranges.size(); m += perMatch)
                result.arrays.push_back(stringsOf(
                    text, std::vector<TextRange>(ranges.begin() + static_cast<std::ptrdiff_t>(m),
                                                 ranges.begin() + static_cast<std::ptrdiff_t>(m + perMatch))));
        } else {
            result.strings = stringsOf(text, ranges);
        }
        break;
    case RXSRegexOpDictionaryFirst:
    case RXSRegexOpDictionaries:
        result.dictionaries = dictionaries(text, ranges, perMatch, pairs);
        // collect ran with firstOnly here, so at most one block exists; this keeps the result to a
        // single dictionary all the same.
        if (kind == RXSRegexOpDictionaryFirst && result.dictionaries.size() > 1)
            result.dictionaries.resize(1);
        break;
    default:
        rxs_handleDelayedAssert(selector, rxs::rxs_makeAssertDictionary(__func__, __LINE__, "Unknown regexOp."));
    }
    return result;
}

namespace {

// The arguments of the short forms and of the kinds that take no keys.
constexpr std::u16string_view* kNoReplacement = nullptr;

} // namespace

bool rxs_isRegexValid(const char* selector, bool classLevel, std::u16string_view regex, RXSRegexOptions options,
                      int* captureCountOut, RegexError* error) {
    if (error)
        *error = RegexError();
    std::optional<RegexException> held;
    int count = -1;
    {
        RegexCache::LockStatus lockStatus;
        lockStatus.lock();
        if (RegexCache::RXSCachedRegex* slot = RegexCache::shared().rxs_getCachedRegex(regex, options, error, held))
            count = slot->captureCount;
        lockStatus.unlock();
    }
    if (held)
        rxs_handleDelayedAssert(selector, *held, classLevel);
    if (captureCountOut)
        *captureCountOut = count;
    // A capture count of -1 means no compiled pattern was obtained, which is what makes the
    // pattern count as invalid.
    return count >= 0;
}

int RegexAdditions::captureCountForRegex(std::u16string_view regex, RXSRegexOptions options, RegexError* error) {
    int count = -1;
    // The only caller that passes classLevel true to the report.
    rxs_isRegexValid("captureCountForRegex:options:error:", true, regex, options, &count, error);
    return count;
}

int RegexAdditions::captureCount(std::u16string_view regex) {
    return captureCountWithOptions(regex, 0, nullptr);
}

int RegexAdditions::captureCountWithOptions(std::u16string_view regex, RXSRegexOptions options, RegexError* error) {
    int count = -1;
    rxs_isRegexValid("captureCountWithOptions:error:", false, regex, options, &count, error);
    return count;
}

bool RegexAdditions::isRegexValid(std::u16string_view regex) {
    return isRegexValidWithOptions(regex, 0, nullptr);
}

bool RegexAdditions::isRegexValidWithOptions(std::u16string_view regex, RXSRegexOptions options, RegexError* error) {
    return rxs_isRegexValid("isRegexValidWithOptions:error:", false, regex, options, nullptr, error);
}

std::optional<RegexAdditions::Strings> RegexAdditions::componentsSeparatedByRegex(std::u16string_view text,
                                                                                  std::u16string_view regex,
                                                                                  RXSRegexOptions options,
                                                                                  TextRange range, RegexError* error) {
    auto r = rxs_performRegexOp("componentsSeparatedByRegex:options:range:error:", RXSRegexOpSplit, regex, options, 0,
                                text, &range, kNoReplacement, error, nullptr, nullptr, 0, nullptr, nullptr);
    if (!r.ok)
        return std::nullopt;
    return std::move(r.strings);
}

bool RegexAdditions::isMatchedByRegex(std::u16string_view text, std::u16string_view regex, RXSRegexOptions options,
                                      TextRange range, RegexError* error) {
    TextRange found = TextRange::notFound();
    // The result's ok flag is not consulted: a found range is the answer. Capture 0 asks for the
    // whole match.
    rxs_performRegexOp("isMatchedByRegex:options:inRange:error:", RXSRegexOpRange, regex, options, 0, text, &range,
                       kNoReplacement, error, &found, nullptr, 0, nullptr, nullptr);
    return found.found();
}

TextRange RegexAdditions::rangeOfRegex(std::u16string_view text, std::u16string_view regex, RXSRegexOptions options,
                                       TextRange range, int capture, RegexError* error) {
    TextRange found = TextRange::notFound();
    rxs_performRegexOp("rangeOfRegex:options:inRange:capture:error:", RXSRegexOpRange, regex, options, capture, text,
                       &range, kNoReplacement, error, &found, nullptr, 0, nullptr, nullptr);
    return found;
}

std::optional<std::u16string> RegexAdditions::stringByMatching(std::u16string_view text, std::u16string_view regex,
                                                               RXSRegexOptions options, TextRange range, int capture,
                                                               RegexError* error) {
    TextRange found = TextRange::notFound();
    rxs_performRegexOp("stringByMatching:options:inRange:capture:error:", RXSRegexOpRange, regex, options, capture,
                       text, &range, kNoReplacement, error, &found, nullptr, 0, nullptr, nullptr);
    // No match and a failed operation both give nullopt; the error object, when given, tells them
    // apart.
    if (!found.found())
        return std::nullopt;
    return textOf(text, found);
}

std::optional<std::u16string> RegexAdditions::stringByReplacingOccurrencesOfRegex(std::u16string_view text,
                                                                                  std::u16string_view regex,
                                                                                  std::u16string_view replacement,
                                                                                  RXSRegexOptions options,
                                                                                  TextRange range, RegexError* error) {
    auto r =
        rxs_performRegexOp("stringByReplacingOccurrencesOfRegex:withString:options:range:error:", RXSRegexOpReplace,
                           regex, options, 0, text, &range, &replacement, error, nullptr, nullptr, 0, nullptr, nullptr);
    if (!r.ok)
        return std::nullopt;
    return std::move(r.text);
}

uint64_t RegexAdditions::replaceOccurrencesOfRegex(std::u16string& text, std::u16string_view regex,
                                                   std::u16string_view replacement, RXSRegexOptions options,
                                                   TextRange range, RegexError* error) {
    // Starts as kReplaceFailed; the replace path overwrites it with the real count or
    // kReplaceFailed again. The same string serves as the subject and as the receiver that is
    // rewritten after the lock is released.
    uint64_t count = kReplaceFailed;
    rxs_performRegexOp(
        "replaceOccurrencesOfRegex:withString:options:range:error:", RXSRegexOpReplace | RXSRegexOpMutable, regex,
        options, 0, text, &range, &replacement, error, nullptr, &count, 0, nullptr, nullptr, &text);
    return count;
}

std::optional<RegexAdditions::Strings>
RegexAdditions::componentsMatchedByRegex(std::u16string_view text, std::u16string_view regex, RXSRegexOptions options,
                                         TextRange range, int capture, RegexError* error) {
    auto r =
        rxs_performRegexOp("componentsMatchedByRegex:options:range:capture:error:", RXSRegexOpStrings, regex, options,
                           capture, text, &range, kNoReplacement, error, nullptr, nullptr, 0, nullptr, nullptr);
    if (!r.ok)
        return std::nullopt;
    return std::move(r.strings);
}

std::optional<RegexAdditions::Strings>
RegexAdditions::captureComponentsMatchedByRegex(std::u16string_view text, std::u16string_view regex,
                                                RXSRegexOptions options, TextRange range, RegexError* error) {
    auto r = rxs_performRegexOp("captureComponentsMatchedByRegex:options:range:error:", RXSRegexOpCapturesFirst, regex,
                                options, 0, text, &range, kNoReplacement, error, nullptr, nullptr, 0, nullptr, nullptr);
    if (!r.ok)
        return std::nullopt;
    return std::move(r.strings);
}

std::optional<std::vector<RegexAdditions::Strings>>
RegexAdditions::arrayOfCaptureComponentsMatchedByRegex(std::u16string_view text, std::u16string_view regex,
                                                       RXSRegexOptions options, TextRange range, RegexError* error) {
    auto r = rxs_performRegexOp("arrayOfCaptureComponentsMatchedByRegex:options:range:error:",
                                RXSRegexOpCapturesAll | RXSRegexOpArrayOfCaptures, regex, options, 0, text, &range,
                                kNoReplacement, error, nullptr, nullptr, 0, nullptr, nullptr);
    if (!r.ok)
        return std::nullopt;
    return std::move(r.arrays);
}

namespace {

// The pairs read from a list: at most kMaxKeys, later ones are not read.
RegexAdditions::KeysAndCaptures listedPairs(const RegexAdditions::KeysAndCaptures& pairs) {
    // Keeps the first kMaxKeys pairs in order and drops the rest.
    return RegexAdditions::KeysAndCaptures(
        pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(std::min(pairs.size(), RegexAdditions::kMaxKeys)));
}

RegexAdditions::KeysAndCaptures keysFromFirstKey(const std::u16string& firstKey, int firstCapture,
                                                 const RegexAdditions::KeysAndCaptures& arguments) {
    // The first key leads the list, so any truncation drops pairs from the end of `arguments`.
    RegexAdditions::KeysAndCaptures pairs{{firstKey, firstCapture}};
    pairs.insert(pairs.end(), arguments.begin(), arguments.end());
    return listedPairs(pairs);
}

// Kinds 7 and 8 over two arrays of `count` keys and captures. A list that
// ended at once is an empty pair of arrays, not a missing one.
RXSRegexOpResult dictionaryOp(const char* selector, RXSRegexOp kind, std::u16string_view text,
                              std::u16string_view regex, RXSRegexOptions options, TextRange range, RegexError* error,
                              const std::u16string* keys, const int* captures, size_t count) {
    return rxs_performRegexOp(selector, kind, regex, options, 0, text, &range, kNoReplacement, error, nullptr, nullptr,
                              count, keys, captures);
}

RXSRegexOpResult dictionaryOp(const char* selector, RXSRegexOp kind, std::u16string_view text,
                              std::u16string_view regex, RXSRegexOptions options, TextRange range, RegexError* error,
                              const RegexAdditions::KeysAndCaptures& pairs) {
    // An empty list still passes non-null arrays with a count of 0, so rxs_performRegexOp does not
    // refuse it as missing keys.
    static const std::u16string kNoKey;
    static const int kNoCapture = 0;
    std::vector<std::u16string> keys;
    std::vector<int> captures;
    for (const auto& [key, capture] : pairs) {
        keys.push_back(key);
        captures.push_back(capture);
    }
    return dictionaryOp(selector, kind, text, regex, options, range, error, keys.empty() ? &kNoKey : keys.data(),
                        captures.empty() ? &kNoCapture : captures.data(), keys.size());
}

std::optional<RegexAdditions::Dictionary> firstDictionary(RXSRegexOpResult r) {
    if (!r.ok)
        return std::nullopt;
    // A successful search with no match gives an empty dictionary; nullopt means the operation
    // failed.
    return r.dictionaries.empty() ? RegexAdditions::Dictionary{} : std::move(r.dictionaries.front());
}

std::optional<std::vector<RegexAdditions::Dictionary>> allDictionaries(RXSRegexOpResult r) {
    if (!r.ok)
        return std::nullopt;
    // No match gives an empty vector rather than nullopt.
    return std::move(r.dictionaries);
}

} // namespace

std::optional<RegexAdditions::Dictionary>
RegexAdditions::dictionaryByMatchingRegex(std::u16string_view text, std::u16string_view regex,
                                          const KeysAndCaptures& keysAndCaptures, RXSRegexOptions options,
                                          TextRange range, RegexError* error) {
    return firstDictionary(
        dictionaryOp("dictionaryByMatchingRegex:options:range:error:withKeysAndCaptures:", RXSRegexOpDictionaryFirst,
                     text, regex, options, range, error, listedPairs(keysAndCaptures)));
}

std::optional<std::vector<RegexAdditions::Dictionary>>
RegexAdditions::arrayOfDictionariesByMatchingRegex(std::u16string_view text, std::u16string_view regex,
                                                   const KeysAndCaptures& keysAndCaptures, RXSRegexOptions options,
                                                   TextRange range, RegexError* error) {
    return allDictionaries(dictionaryOp(
        "arrayOfDictionariesByMatchingRegex:options:range:error:withKeysAndCaptures:", RXSRegexOpDictionaries, text,
        regex, options, range, error, listedPairs(keysAndCaptures)));
}

std::optional<RegexAdditions::Dictionary> RegexAdditions::dictionaryByMatchingRegexWithFirstKey(
    std::u16string_view text, std::u16string_view regex, RXSRegexOptions options, TextRange range, RegexError* error,
    const std::u16string& firstKey, int firstCapture, const KeysAndCaptures& arguments) {
    return firstDictionary(
        dictionaryOp("dictionaryByMatchingRegex:options:range:error:withFirstKey:arguments:", RXSRegexOpDictionaryFirst,
                     text, regex, options, range, error, keysFromFirstKey(firstKey, firstCapture, arguments)));
}

std::optional<RegexAdditions::Dictionary>
RegexAdditions::dictionaryByMatchingRegexWithKeys(std::u16string_view text, std::u16string_view regex,
                                                  RXSRegexOptions options, TextRange range, RegexError* error,
                                                  const std::u16string* keys, const int* captures, size_t count) {
    // The caller's arrays go straight through without the kMaxKeys cut the pair forms apply. Null
    // arrays are refused by rxs_performRegexOp as invalid arguments.
    return firstDictionary(dictionaryOp(
        "dictionaryByMatchingRegex:options:range:error:withKeys:forCaptures:count:", RXSRegexOpDictionaryFirst, text,
        regex, options, range, error, keys, captures, count));
}

std::optional<std::vector<RegexAdditions::Dictionary>> RegexAdditions::arrayOfDictionariesByMatchingRegexWithFirstKey(
    std::u16string_view text, std::u16string_view regex, RXSRegexOptions options, TextRange range, RegexError* error,
    const std::u16string& firstKey, int firstCapture, const KeysAndCaptures& arguments) {
    return allDictionaries(dictionaryOp(
        "arrayOfDictionariesByMatchingRegex:options:range:error:withFirstKey:arguments:", RXSRegexOpDictionaries, text,
        regex, options, range, error, keysFromFirstKey(firstKey, firstCapture, arguments)));
}

std::optional<std::vector<RegexAdditions::Dictionary>> RegexAdditions::arrayOfDictionariesByMatchingRegexWithKeys(
    std::u16string_view text, std::u16string_view regex, RXSRegexOptions options, TextRange range, RegexError* error,
    const std::u16string* keys, const int* captures, size_t count) {
    return allDictionaries(dictionaryOp(
        "arrayOfDictionariesByMatchingRegex:options:range:error:withKeys:forCaptures:count:", RXSRegexOpDictionaries,
        text, regex, options, range, error, keys, captures, count));
}

void RegexAdditions::clearStringCache() {
    RegexCache::shared().clearStringCache();
}

void RegexAdditions::flushCachedRegexData(std::u16string_view text) {
    // Drops whatever the shared cache holds for this text; replaceOccurrences calls it before
    // rewriting its receiver.
    RegexCache::shared().flushCachedRegexData(text);
}

} // namespace pw
