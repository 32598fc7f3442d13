/*
 * Turns the edit mode's selection into id lists and delete statements. A file name's extension,
 * passed to getBookFormatByType, sorts the file into a local book file, a site book (BookFormatRZ)
 * or neither, and rowsToDelete in the header switches on that kind. The ids are joined into comma
 * lists that fill the IN clauses of the two statements.
 */
#include "shelf/ShelfDeleteLists.h"

#include "foundation/db/BookTB.h"
#include "foundation/util/Utils.h"

namespace pw {

namespace {

// The text after the last dot of the file's name; empty without one.
std::string_view extensionOfName(std::string_view file) {
    // A dot before the last slash lies in a folder's name, so "a.b/book" has no extension while
    // "dir/book.txt" gives "txt".
    const size_t dot = file.rfind('.');
    const size_t slash = file.find_last_of('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    return file.substr(dot + 1);
}

} // namespace

int ShelfDeleteLists::localBookFormat(std::string_view file) {
    const int format = getBookFormatByType(extensionOfName(file));
    // A site book's format counts here as no local format, like an unknown one.
    return format == BookFormatRZ ? 0 : format;
}

ShelfDeleteLists::FileKind ShelfDeleteLists::fileKind(std::string_view file) {
    const int format = getBookFormatByType(extensionOfName(file));
    if (format == BookFormatRZ)
        return FileKind::Rz;
    return format == 0 ? FileKind::Other : FileKind::Local;
}

std::string ShelfDeleteLists::idList(const std::vector<int64_t>& ids) {
    std::string out;
    for (int64_t id : ids) {
        out += std::to_string(id);
        out += ',';
    }
    return out;
}

std::string ShelfDeleteLists::trimmedIdList(const std::vector<int64_t>& ids) {
    std::string out = idList(ids);
    // Only a nonempty list ends in a comma: {3,5} gives "3,5," and then "3,5"; no ids give an
    // empty string.
    if (!out.empty())
        out.pop_back();
    return out;
}

std::vector<std::string> ShelfDeleteLists::deleteStatements(const std::vector<int64_t>& bookIds) {
    // An empty list would leave nothing between the parentheses of in().
    if (bookIds.empty())
        return {};
    // The list holds only integers we formatted, so it is safe inside the text.
    const std::string list = trimmedIdList(bookIds);
    return {"delete from book where BookId in(" + list + ")", "delete from bookmark where BookId in(" + list + ")"};
}

std::vector<int64_t> ShelfDeleteLists::movableBookIds(const std::vector<Selected>& selection) {
    std::vector<int64_t> ids;
    for (const Selected& s : selection)
        if (s.rzid == BookTB::LocalBookSiteId)
            ids.push_back(s.bid);
    return ids;
}

} // namespace pw
