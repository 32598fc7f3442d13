/*
 * Converts a selected book to and from a keyed value, and keeps edit mode's selection as a map
 * from book id to that info, so a book is held at most once and take() yields the books in id
 * order.
 */
#include "shelf/BookSelection.h"

#include "platform/core/Value.h"

namespace pw {

core::Value BookSelectionInfo::toValue() const {
    return core::Value(core::Value::Map{{"rzid", core::Value(rzid)},
                                        {"status", core::Value(static_cast<int>(status))},
                                        {"file", core::Value(file)},
                                        {"bid", core::Value(bid)}});
}

// Missing or mistyped keys fall back to 0, BookStatusChapterListStored and an empty file, so a
// payload with no keys yields a blank info.
BookSelectionInfo BookSelectionInfo::fromValue(const core::Value& v) {
    return {v["rzid"].asInt().value_or(0),
            static_cast<BookStatus>(v["status"].asInt().value_or(BookStatusChapterListStored)),
            v["file"].asString().value_or(std::string()), v["bid"].asInt().value_or(0)};
}

void BookSelection::selectAllBooks(const std::vector<BookRecord>& allBooks) {
    m_dictBookChoose.clear();
    for (const BookRecord& b : allBooks)
        m_dictBookChoose[b.bid] = infoOf(b);
}

void BookSelection::toggle(const BookSelectionInfo& info) {
    auto it = m_dictBookChoose.find(info.bid);
    if (it != m_dictBookChoose.end())
        m_dictBookChoose.erase(it);
    else
        m_dictBookChoose[info.bid] = info;
}

void BookSelection::selectOnly(const BookSelectionInfo& info) {
    clear();
    m_dictBookChoose[info.bid] = info;
}

void BookSelection::clear() {
    m_dictBookChoose.clear();
}

} // namespace pw
