/*
 * Forwards ReaderEngine calls to a PageManager held by a raw pointer, which the owner sets,
 * replaces or clears. While no manager is set, every setter does nothing and the text is dropped.
 * textPaging then returns a default TextPaging, and the shown page bounds return nullopt. Callers
 * must treat an empty result as "nothing on screen", not as position 0.
 */
#include "reader/PageManagerEngine.h"

#include "reading/turn/PageManager.h"

namespace pw {

// Chapter loading may still answer after the screen let its page manager go (or
// before it made one): there is nothing to show the text on, so it is dropped.

void PageManagerEngine::setChapterId(int64_t id) {
    if (m_manager)
        m_manager->setChapterId(id);
}
void PageManagerEngine::setData(std::u16string text) {
    if (m_manager)
        m_manager->setData(std::move(text));
}
void PageManagerEngine::setData(std::u16string text, TextMarks marks) {
    // The marks are moved into a shared const object, the form the manager takes them in.
    if (m_manager)
        m_manager->setData(std::move(text), std::make_shared<const TextMarks>(std::move(marks)));
}
void PageManagerEngine::setTitle(std::string title) {
    if (m_manager)
        m_manager->setTitle(std::move(title));
}
void PageManagerEngine::setChapterWeights(std::vector<int64_t> weights) {
    if (m_manager)
        m_manager->setChapterWeights(std::move(weights));
}
void PageManagerEngine::setTextContinues(bool continues) {
    if (m_manager)
        m_manager->setTextContinues(continues);
}
TextPaging PageManagerEngine::textPaging() const {
    return m_manager ? m_manager->textPaging() : TextPaging{};
}
void PageManagerEngine::setTextPages(TextPages pages) {
    if (m_manager)
        m_manager->setTextPages(std::move(pages));
}
void PageManagerEngine::getPageFromPosition(int64_t p) {
    if (m_manager)
        m_manager->getPageFromPosition(p);
}
void PageManagerEngine::getPageToPosition(int64_t p) {
    if (m_manager)
        m_manager->getPageToPosition(p);
}
std::optional<int64_t> PageManagerEngine::shownPageStart() const {
    // This returns nullopt both with no manager and before the manager has a current page.
    if (!m_manager || !m_manager->currPage())
        return std::nullopt;
    return m_manager->currPage()->start;
}

std::optional<int64_t> PageManagerEngine::shownPageEnd() const {
    if (!m_manager || !m_manager->currPage())
        return std::nullopt;
    return m_manager->currPage()->end;
}

} // namespace pw
