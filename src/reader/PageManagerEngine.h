/*
 * Adapts a PageManager to the ReaderEngine interface so the reader can drive paging through the
 * interface alone. The engine does not own the manager: it holds a raw pointer that starts null.
 * The owner must clear it with setManager(nullptr) before the manager goes away, since nothing
 * here notices that.
 */
#pragma once

#include "reader/ReaderEngine.h"

namespace pw {

class PageManager;

class PageManagerEngine : public ReaderEngine {
public:
    PageManagerEngine() = default;
    explicit PageManagerEngine(PageManager* manager) : m_manager(manager) {}
    // This can be called at any time. Later calls go to the new manager, and a null manager turns
    // them into no-ops.
    void setManager(PageManager* manager) { m_manager = manager; }
    void setChapterId(int64_t id) override;
    void setData(std::u16string text) override;
    void setData(std::u16string text, TextMarks marks) override;
    void setTitle(std::string title) override;
    void setChapterWeights(std::vector<int64_t> weights) override;
    void setTextContinues(bool continues) override;
    TextPaging textPaging() const override;
    void setTextPages(TextPages pages) override;
    void getPageFromPosition(int64_t p) override;
    void getPageToPosition(int64_t p) override;
    std::optional<int64_t> shownPageStart() const override;
    std::optional<int64_t> shownPageEnd() const override;

private:
    PageManager* m_manager = nullptr;
};

} // namespace pw
