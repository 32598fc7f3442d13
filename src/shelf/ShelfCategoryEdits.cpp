/*
 * Checks the category menu's input before writing to the category table. Names are cut through
 * UTF-16 to kNameLength units. Empty text and negative ids are refused, and a rename equal to the
 * stored name writes nothing.
 */
#include "shelf/ShelfCategoryEdits.h"

#include "foundation/db/BookTB.h"
#include "foundation/db/CategoryTB.h"
#include "platform/core/Text.h"
#include "platform/core/TextCut.h"

namespace pw {

std::string ShelfCategoryEdits::cutName(std::string_view name) {
    const std::u16string u16 = core::text::toUtf16Lenient(name);
    return core::text::toUtf8Lenient(core::text::cutToLength(u16, kNameLength));
}

bool ShelfCategoryEdits::addCategory(std::string_view text) {
    if (text.empty())
        return false;
    return CategoryTB::addCategory(cutName(text));
}

bool ShelfCategoryEdits::renameCategory(std::string_view text, int64_t categoryId, std::string_view storedName) {
    if (text.empty() || categoryId < 0)
        return false;
    const std::string name = cutName(text);
    // The comparison is made after cutting, so a long text whose first 15 units match the stored
    // name counts as unchanged.
    if (name == storedName)
        return false;
    return CategoryTB::changeCategoryName(name, categoryId);
}

bool ShelfCategoryEdits::deleteCategory(int64_t categoryId) {
    if (categoryId < 0)
        return false;
    // The books go to no category first, then the category goes; the answer
    // is the delete's.
    (void)BookTB::updateBooksFromCategory(categoryId, -1);
    return CategoryTB::deleteCategory(categoryId);
}

} // namespace pw
