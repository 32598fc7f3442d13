// The block forms of the regular-expression operations: each walks a private
// clone of the compiled pattern over a private copy of the text, so the block
// runs without the cache lock and may call any operation, this class included.

#include "reading/regex/RegexAdditions.h"
#include "reading/regex/RegexCache.h"
#include "reading/regex/RegexSupport.h"

#include <unicode/uregex.h>

#include <climits>

namespace pw {

namespace {

using rxs::raiseFor;
using rxs::rangeFits;
using rxs::resolveRange;
using rxs::rxs_handleDelayedAssert;
using rxs::textOf;

// The block forms walk a private clone of the compiled pattern over a private
// copy of the text, so the block may call anything, including this class.
class RXSBlockEnumerationHelper {
public:
    // Validates the enumeration options and range, copies the text and pattern, then clones the
    // cached compiled pattern under the cache lock and points the clone at the copy's sub-range.
    // Bad options or ranges raise before the cache is touched. If the pattern does not compile or
    // ICU fails, the clone stays null, so ok() is false and the caller must check it before
    // calling next().
    RXSBlockEnumerationHelper(const char* method, std::u16string_view text, std::u16string_view regex,
                              RXSRegexOptions options, TextRange range, RegexError* error,
                              RXSRegexEnumerationOptions enumerationOptions, bool replacing) {
        m_selector = method;
        // Reset first, so a caller's error holds only what this call reports.
        if (error)
            *error = RegexError();
        const RXSRegexEnumerationOptions known = RegexEnumerationCapturedStringsNotRequired |
                                                 RegexEnumerationReleaseStringReturnedByReplacementBlock |
                                                 RegexEnumerationFastCapturedStringsXXX;
        // Rejected: any bit outside the three known ones, CapturedStringsNotRequired together with
        // FastCapturedStringsXXX (for example 0x200|0x800), and the release flag on a walk that
        // does not replace.
        const bool bad = (enumerationOptions & ~known) != 0 ||
                         ((enumerationOptions & RegexEnumerationCapturedStringsNotRequired) &&
                          (enumerationOptions & RegexEnumerationFastCapturedStringsXXX)) ||
                         (!replacing && (enumerationOptions & RegexEnumerationReleaseStringReturnedByReplacementBlock));
        if (bad)
            raiseFor(RegexException::kInvalidArgument, method, "The RXSRegexEnumerationOptions argument is not valid.");
        m_range = resolveRange(range, text.size());
        if (!rangeFits(m_range, text.size()))
            raiseFor(RegexException::kRange, method, "Range or index out of bounds.");
        // ICU takes int32_t lengths and offsets. The whole text is checked, not just the range,
        // because every reported position is a position in the whole text.
        if (text.size() >= static_cast<size_t>(INT_MAX))
            raiseFor(RegexException::kRange, method, "String length exceeds INT_MAX.");
        // Strings are built for each block call only when wanted; otherwise the block gets a null
        // pointer and only the ranges.
        m_wantStrings = !(enumerationOptions & RegexEnumerationCapturedStringsNotRequired);
        cachedRegex.pattern.assign(regex);
        cachedRegex.options = options;
        m_enumerationOptions = enumerationOptions;
        // The walk runs over this private copy, so the memory ICU points into stays valid for the
        // whole walk even if the block changes the caller's text.
        m_text.assign(text);
        // An exception from the cache lookup is kept here and reported through
        // rxs_handleDelayedAssert only after the lock is released, so the report never happens
        // while the lock is held.
        std::optional<RegexException> held;
        {
            // The lock covers only the lookup and the clone. The clone has its own matching state,
            // so the walk and the block calls run unlocked.
            RegexCache::LockStatus lockStatus;
            lockStatus.lock();
            // A null slot means the pattern did not compile; the cache fills `error` in that case.
            RegexCache::RXSCachedRegex* slot = RegexCache::shared().rxs_getCachedRegex(regex, options, error, held);
            if (slot) {
                UErrorCode st = U_ZERO_ERROR;
                cachedRegex.regex = uregex_clone(slot->regex, &st);
                if (U_FAILURE(st)) {
                    if (cachedRegex.regex)
                        uregex_close(cachedRegex.regex);
                    cachedRegex.regex = nullptr;
                    if (error)
                        *error = RegexError::rxs_makeNSError(st, "The ICU library returned an unexpected error.",
                                                             userInfo(st));
                }
                cachedRegex.captureCount = slot->captureCount;
            }
            lockStatus.unlock();
        }
        if (held)
            rxs_handleDelayedAssert(method, *held);
        // No clone: the walk never starts and ok() reports false.
        if (!cachedRegex.regex)
            return;
        UErrorCode st = U_ZERO_ERROR;
        // An empty text still gets a non-null buffer; the length passed is then 0.
        static const UChar empty[1] = {0};
        // ICU sees only the range, so its offsets start at m_range.location; next() adds that
        // location back.
        const UChar* start = m_text.empty() ? empty : reinterpret_cast<const UChar*>(m_text.data()) + m_range.location;
        uregex_setText(cachedRegex.regex, start, static_cast<int32_t>(m_range.length), &st);
        // A failed setText closes the clone, so ok() turns false.
        if (U_FAILURE(st)) {
            uregex_close(cachedRegex.regex);
            cachedRegex.regex = nullptr;
        } else {
            cachedRegex.subject = m_text.data();
            cachedRegex.subjectLength = m_text.size();
            cachedRegex.subjectRange = m_range;
        }
        m_error = error;
    }
    // Owns the clone. Copying is deleted because two copies would close the same ICU handle.
    ~RXSBlockEnumerationHelper() {
        if (cachedRegex.regex)
            uregex_close(cachedRegex.regex);
    }
    RXSBlockEnumerationHelper(const RXSBlockEnumerationHelper&) = delete;
    RXSBlockEnumerationHelper& operator=(const RXSBlockEnumerationHelper&) = delete;

    bool ok() const { return cachedRegex.regex != nullptr; }
    const std::u16string& text() const { return m_text; }
    TextRange range() const { return m_range; }

    // The next match: its whole range and groups. False at the end or on error.
    bool next(std::vector<TextRange>& ranges) {
        UErrorCode st = U_ZERO_ERROR;
        // findNext continues after the previous match. A false answer without a failure status is
        // the normal end; a failure also sets failed(), which lets callers tell an error apart
        // from the end.
        if (!uregex_findNext(cachedRegex.regex, &st) || U_FAILURE(st)) {
            if (U_FAILURE(st))
                fail(st);
            return false;
        }
        ranges.clear();
        // Runs over group 0 (the whole match) through captureCount, giving captureCount+1 ranges.
        // For example, with the range at 10 and ICU reporting 3..7, the range is {13,4}. A group
        // that did not take part has start -1 and becomes notFound().
        for (int g = 0; g <= cachedRegex.captureCount; ++g) {
            const int32_t a = uregex_start(cachedRegex.regex, g, &st);
            const int32_t b = uregex_end(cachedRegex.regex, g, &st);
            if (U_FAILURE(st)) {
                fail(st);
                return false;
            }
            ranges.push_back(
                a < 0 ? TextRange::notFound()
                      : TextRange{m_range.location + static_cast<uint64_t>(a), static_cast<uint64_t>(b - a)});
        }
        return true;
    }

    // Returns false once the block sets stop, which the callers use to end the walk.
    bool call(const RegexAdditions::MatchBlock& block, const std::vector<TextRange>& ranges) {
        bool stop = false;
        requireCaptureCount(ranges.size());
        if (m_wantStrings) {
            // The strings live only for this call; the pointer handed to the block is not valid
            // afterwards.
            const RegexAdditions::Strings strings = capturedStrings(ranges);
            block(ranges.size(), &strings, ranges, stop);
        } else {
            block(ranges.size(), nullptr, ranges, stop);
        }
        return !stop;
    }

    // The block's answer is the replacement text. replaceWithBlock inserts nothing for a nullopt
    // answer, so that match is simply removed.
    std::optional<std::u16string> call(const RegexAdditions::ReplaceBlock& block, const std::vector<TextRange>& ranges,
                                       bool& stop) {
        requireCaptureCount(ranges.size());
        if (m_wantStrings) {
            const RegexAdditions::Strings strings = capturedStrings(ranges);
            return block(ranges.size(), &strings, ranges, stop);
        }
        return block(ranges.size(), nullptr, ranges, stop);
    }

    bool failed() const { return m_failed; }
    int captureCount() const { return cachedRegex.captureCount; }

private:
    // A block is never handed more captures than the pattern has.
    void requireCaptureCount(size_t passed) const {
        // The +1 accounts for group 0. Split pieces are padded to exactly this size.
        if (passed > static_cast<size_t>(cachedRegex.captureCount) + 1)
            rxs_handleDelayedAssert(m_selector, rxs::rxs_makeAssertDictionary(__func__, __LINE__,
                                                                              "Invalid parameter not satisfying: "
                                                                              "passCaptureCountBlockArgument <= "
                                                                              "captureCountBlockArgument"));
    }
    RegexAdditions::Strings capturedStrings(const std::vector<TextRange>& ranges) const {
        RegexAdditions::Strings strings;
        for (size_t capturedStringsIdx = 0; capturedStringsIdx < ranges.size(); ++capturedStringsIdx) {
            if (capturedStringsIdx > static_cast<size_t>(cachedRegex.captureCount))
                rxs_handleDelayedAssert(
                    m_selector, rxs::rxs_makeAssertDictionary(__func__, __LINE__,
                                                              "Invalid parameter not satisfying: capturedStringsIdx < "
                                                              "captureCountBlockArgument"));
            strings.push_back(textOf(m_text, ranges[capturedStringsIdx]));
        }
        return strings;
    }
    void fail(UErrorCode st) {
        // Sticky: the walkers check failed() after next() returns false to tell a failure from the
        // end of the matches.
        m_failed = true;
        if (m_error)
            *m_error = RegexError::rxs_makeNSError(st, "An unexpected error occurred.", userInfo(st));
    }
    // Error details carry the pattern, its options, the ICU status, and the copied text with its
    // range and enumeration options.
    RegexError::UserInfo userInfo(int32_t status) const {
        RegexError::Subject subject;
        subject.string = m_text;
        subject.range = std::make_pair(m_range.location, m_range.length);
        subject.enumerationOptions = m_enumerationOptions;
        return RegexError::rxs_userInfoDictionary(&cachedRegex.pattern, cachedRegex.options, status, nullptr, {},
                                                  &subject);
    }

    const char* m_selector = nullptr;
    RXSRegexEnumerationOptions m_enumerationOptions = 0;

    // Its own record: a clone of the cached pattern, pointed at its own copy
    // of the text.
    RegexCache::RXSCachedRegex cachedRegex;
    std::u16string m_text;
    TextRange m_range;
    bool m_wantStrings = true;
    bool m_failed = false;
    RegexError* m_error = nullptr;
};

// Builds only the range's text, with each match replaced, and returns it with the number of
// matches. For example, "a1b22c" with \d+ and a block answering "#" gives ("a#b#c", 2). Text
// outside the range is not part of the output.
std::optional<std::pair<std::u16string, uint64_t>> replaceWithBlock(RXSBlockEnumerationHelper& walker,
                                                                    const RegexAdditions::ReplaceBlock& block) {
    std::u16string out;
    uint64_t count = 0;
    uint64_t pos = walker.range().location;
    std::vector<TextRange> ranges;
    bool stop = false;
    // Stop is checked after the piece is appended, so the match where the block stops is still
    // replaced and the rest of the range is copied unchanged.
    while (!stop && walker.next(ranges)) {
        out.append(walker.text(), pos, ranges[0].location - pos);
        // Counts every match given to the block, including one whose block answered nullopt.
        ++count;
        if (auto piece = walker.call(block, ranges, stop))
            out += *piece;
        pos = ranges[0].end();
    }
    // An ICU failure discards the partial output.
    if (walker.failed())
        return std::nullopt;
    out.append(walker.text(), pos, walker.range().end() - pos);
    return std::make_pair(std::move(out), count);
}

// The separated pieces of a walk: each the piece's range followed by the
// ranges of the groups of the match that ends it.
std::vector<std::vector<TextRange>> separatedPieces(RXSBlockEnumerationHelper& walker) {
    // Each piece runs from the end of the previous match to the start of this one. All pieces are
    // gathered before any block runs.
    const TextRange whole = walker.range();
    uint64_t pieceStart = whole.location;
    bool lastAtEnd = false;
    std::vector<TextRange> ranges;
    std::vector<std::vector<TextRange>> pieces;
    while (walker.next(ranges)) {
        // An empty match at the piece start would give an empty piece, so it is skipped.
        if (ranges[0].length == 0 && ranges[0].location == pieceStart)
            continue;
        std::vector<TextRange> piece{{pieceStart, ranges[0].location - pieceStart}};
        piece.insert(piece.end(), ranges.begin() + 1, ranges.end());
        pieces.push_back(std::move(piece));
        pieceStart = ranges[0].end();
        // Only the last match decides whether the range ends on a separator.
        lastAtEnd = pieceStart == whole.end();
    }
    if (!lastAtEnd) {
        // No match at all yields no pieces.
        if (!pieces.empty()) {
            std::vector<TextRange> piece{{pieceStart, whole.end() - pieceStart}};
            // A trailing piece has no separating match, so its groups are all notFound(), padded
            // to the pattern's capture count.
            piece.resize(static_cast<size_t>(walker.captureCount()) + 1, TextRange::notFound());
            pieces.push_back(std::move(piece));
        }
    } else {
        // Trailing empty pieces are dropped. For example, "a,," split on "," gives {0,1} and
        // {2,0}, and only "a" remains.
        while (!pieces.empty() && pieces.back()[0].length == 0)
            pieces.pop_back();
    }
    return pieces;
}

} // namespace

RXSBlockEnumerationResult rxs_performEnumerationUsingBlock(const char* selector, RXSRegexOp blockEnumerationOp,
                                                           std::u16string_view regex, RXSRegexOptions options,
                                                           std::u16string_view text, TextRange range, RegexError* error,
                                                           RXSRegexEnumerationOptions enumerationOptions,
                                                           const RegexAdditions::MatchBlock* matchBlock,
                                                           const RegexAdditions::ReplaceBlock* replaceBlock,
                                                           std::u16string* receiver) {
    // Only the kind bits choose the walk; RXSRegexOpMutable is read separately for in-place
    // replacement.
    const RXSRegexOp kind = blockEnumerationOp & RXSRegexOpKindMask;
    const bool replacing = replaceBlock != nullptr;
    // Only match and split kinds are accepted. A split cannot replace, and at least one block must
    // be given.
    if ((kind != RXSRegexOpCapturesFirst && kind != RXSRegexOpSplit) || (kind == RXSRegexOpSplit && replacing) ||
        (!matchBlock && !replaceBlock))
        rxs_handleDelayedAssert(selector,
                                rxs::rxs_makeAssertDictionary(__func__, __LINE__, "Unknown blockEnumerationOp code."));
    RXSBlockEnumerationResult result;
    // May raise for bad options, ranges or length before any block runs.
    RXSBlockEnumerationHelper walker(selector, text, regex, options, range, error, enumerationOptions, replacing);
    // A pattern or ICU failure returns the result untouched, and its ok field is what the public
    // forms report.
    if (!walker.ok())
        return result;
    if (replacing) {
        auto replaced = replaceWithBlock(walker, *replaceBlock);
        if (!replaced)
            return result;
        result.ok = true;
        result.text = std::move(replaced->first);
        result.count = replaced->second;
        // The receiver changes only for the mutable form and only when at least one match was
        // replaced. The cached data for it is flushed before the change, as flushCachedRegexData
        // requires.
        if ((blockEnumerationOp & RXSRegexOpMutable) && receiver && result.count > 0) {
            RegexAdditions::flushCachedRegexData(*receiver);
            // result.text holds only the rewritten range, so it replaces exactly that range of the
            // receiver.
            rxs::replaceCharactersInRange(*receiver, walker.range(), result.text);
        }
        return result;
    }
    if (kind == RXSRegexOpSplit) {
        // A failure while gathering pieces means the block never runs. A block that stops early
        // still leaves ok true.
        const auto pieces = separatedPieces(walker);
        if (walker.failed())
            return result;
        for (const auto& piece : pieces)
            if (!walker.call(*matchBlock, piece))
                break;
        result.ok = true;
        return result;
    }
    // Each match goes to the block as it is found. ok is false only when ICU fails, not when the
    // block stops.
    std::vector<TextRange> ranges;
    while (walker.next(ranges))
        if (!walker.call(*matchBlock, ranges))
            break;
    result.ok = !walker.failed();
    return result;
}

// The selector string names the operation in raised exceptions and assertions.
bool RegexAdditions::enumerateStringsMatchedByRegex(std::u16string_view text, std::u16string_view regex,
                                                    const MatchBlock& block, RXSRegexOptions options, TextRange range,
                                                    RegexError* error, RXSRegexEnumerationOptions enumerationOptions) {
    return rxs_performEnumerationUsingBlock(
               "enumerateStringsMatchedByRegex:options:inRange:error:enumerationOptions:usingBlock:",
               RXSRegexOpCapturesFirst, regex, options, text, range, error, enumerationOptions, &block, nullptr)
        .ok;
}

bool RegexAdditions::enumerateStringsSeparatedByRegex(std::u16string_view text, std::u16string_view regex,
                                                      const MatchBlock& block, RXSRegexOptions options, TextRange range,
                                                      RegexError* error,
                                                      RXSRegexEnumerationOptions enumerationOptions) {
    return rxs_performEnumerationUsingBlock(
               "enumerateStringsSeparatedByRegex:options:inRange:error:enumerationOptions:usingBlock:", RXSRegexOpSplit,
               regex, options, text, range, error, enumerationOptions, &block, nullptr)
        .ok;
}

// nullopt when the pattern or ICU failed; otherwise the range's text with each match replaced by
// the block's answer.
std::optional<std::u16string>
RegexAdditions::stringByReplacingOccurrencesOfRegex(std::u16string_view text, std::u16string_view regex,
                                                    const ReplaceBlock& block, RXSRegexOptions options, TextRange range,
                                                    RegexError* error, RXSRegexEnumerationOptions enumerationOptions) {
    auto r = rxs_performEnumerationUsingBlock(
        "stringByReplacingOccurrencesOfRegex:options:inRange:error:enumerationOptions:usingBlock:",
        RXSRegexOpCapturesFirst, regex, options, text, range, error, enumerationOptions, nullptr, &block);
    if (!r.ok)
        return std::nullopt;
    return std::move(r.text);
}

// Returns the number of matches given to the block, or kReplaceFailed. A count of 0 leaves `text`
// unchanged.
uint64_t RegexAdditions::replaceOccurrencesOfRegex(std::u16string& text, std::u16string_view regex,
                                                   const ReplaceBlock& block, RXSRegexOptions options, TextRange range,
                                                   RegexError* error, RXSRegexEnumerationOptions enumerationOptions) {
    auto r = rxs_performEnumerationUsingBlock(
        "replaceOccurrencesOfRegex:options:inRange:error:enumerationOptions:usingBlock:",
        RXSRegexOpCapturesFirst | RXSRegexOpMutable, regex, options, text, range, error, enumerationOptions, nullptr,
        &block, &text);
    return r.ok ? r.count : kReplaceFailed;
}

} // namespace pw
