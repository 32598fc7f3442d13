#pragma once

// The engine calls the reader's chapter loading makes. The page manager answers
// them through PageManagerEngine; tests record them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reading/page/TextMarks.h"
#include "reading/page/TextPages.h"

namespace pw {

class ReaderEngine {
public:
    virtual ~ReaderEngine() = default;
    virtual void setChapterId(int64_t id) = 0;
    virtual void setData(std::u16string text) = 0;
    // A text with its marks (a chapter of an EPUB book); the text alone
    // where the engine lays out none.
    virtual void setData(std::u16string text, TextMarks /*marks*/) { setData(std::move(text)); }
    virtual void setTitle(std::string title) = 0;
    // Each chapter's share of the book, as a book read from a file weighs
    // them now (an EPUB item found cut weighs what it shows), also once a
    // book opened late gives them.
    virtual void setChapterWeights(std::vector<int64_t> /*weights*/) {}
    // The text handed over next is its chapter's first pages only
    // (LocalBookText::continues).
    virtual void setTextContinues(bool /*continues*/) {}
    // Finds a text's pages off the main thread, as the engine lays them out
    // now (TextPages); none where the engine finds none.
    virtual TextPaging textPaging() const { return {}; }
    // The pages of the text just handed over, found ahead: a chapter entered
    // going back shows them.
    virtual void setTextPages(TextPages /*pages*/) {}
    virtual void getPageFromPosition(int64_t p) = 0;
    virtual void getPageToPosition(int64_t p) = 0;
    // Where the page shown begins; nullopt when none is shown (or the
    // engine does not say). A read that arrives after the page changed is
    // not shown over the user's own turn.
    virtual std::optional<int64_t> shownPageStart() const { return std::nullopt; }
    // Where it ends (its last character); nullopt as above.
    virtual std::optional<int64_t> shownPageEnd() const { return std::nullopt; }
};

} // namespace pw
