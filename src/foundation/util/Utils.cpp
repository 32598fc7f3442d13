/*
 * Implements the helpers of Utils.h: bounds-checked little-endian reads, path component
 * extraction, the mapping from type text to format number and then to book or cover paths in
 * AppPaths folders, simplified and traditional conversion, a table background setter and query
 * escaping. The two conversion tables live in one function-local static. buildTables fills them
 * under std::call_once, and each conversion calls the initialiser first, so callers need no setup
 * step. Paths are joined as text with "/".
 */
#include "foundation/util/Utils.h"
#include "foundation/paths/AppPaths.h"

#include "platform/net/Url.h"

#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace pw {

namespace {

constexpr const char* kTableBackgroundPicture = "iPhone_table_bg.png";

constexpr const char* kCharacterTable = "GBKEncode.txt";

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Each char is cast to unsigned char first, because std::tolower on a negative char value is
    // undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string joinFolder(const std::filesystem::path& folder, const std::string& name) {
    // E.g. folder "/home/books" and name "a.rz" give "/home/books/a.rz".
    return folder.string() + "/" + name;
}

void checkRange(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
    // offset is compared with the size first, so size - offset cannot wrap. E.g. size 5, offset 4,
    // width 2: 1 < 2 throws.
    if (offset > bytes.size() || bytes.size() - offset < width)
        throw std::out_of_range("little-endian read beyond the buffer");
}

// The path without trailing separators (a lone "/" stays).
std::string_view trimmed(std::string_view path) {
    // E.g. "a/b//" becomes "a/b"; the size > 1 test keeps a lone "/".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

// Both tables map every UTF-16 unit; a unit without a partner maps to itself.
struct CharacterTables {
    std::vector<char16_t> dictSimplified;  // simplified -> traditional
    std::vector<char16_t> dictTraditional; // traditional -> simplified
};

CharacterTables& tables() {
    // A function-local static is constructed on first use; it is filled only by buildTables.
    static CharacterTables t;
    return t;
}

std::once_flag& tablesOnce() {
    static std::once_flag once;
    return once;
}

void buildTables() {
    CharacterTables& t = tables();
    // 0x10000 entries cover every char16_t value, so any unit indexes inside the table.
    t.dictSimplified.resize(0x10000);
    t.dictTraditional.resize(0x10000);
    // Identity comes first, so a missing or malformed resource still leaves working tables that
    // change nothing.
    for (std::size_t i = 0; i < 0x10000; ++i)
        t.dictSimplified[i] = t.dictTraditional[i] = static_cast<char16_t>(i);

    std::ifstream in(core::Paths::resource(kCharacterTable), std::ios::binary);
    // A missing file, text that does not convert, or text with no "|" each return with the
    // identity tables in place.
    if (!in)
        return;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::optional<std::u16string> text = core::text::toUtf16(bytes);
    if (!text)
        return;
    std::u16string_view all(*text);
    // The first half holds the simplified units and the second half the traditional unit at the
    // same position; text after a second "|" is ignored.
    std::size_t bar = all.find(u'|');
    if (bar == std::u16string_view::npos)
        return;
    std::u16string_view first = all.substr(0, bar);
    std::u16string_view second = all.substr(bar + 1);
    std::size_t bar2 = second.find(u'|');
    if (bar2 != std::u16string_view::npos)
        second = second.substr(0, bar2);
    // A second half shorter than the first would read past its end: only
    // the positions both halves have make pairs.
    std::size_t n = std::min(first.size(), second.size());
    // When a unit appears twice, the later pair overwrites the earlier one in that table.
    for (std::size_t i = 0; i < n; ++i) {
        t.dictSimplified[first[i]] = second[i];
        t.dictTraditional[second[i]] = first[i];
    }
}

std::u16string convert(std::u16string_view text, bool toTraditional) {
    initialSimplifiedAndTraditionalDict();
    // Going to traditional reads the simplified-to-traditional table, and the reverse reads the
    // other table.
    const std::vector<char16_t>& map = toTraditional ? tables().dictSimplified : tables().dictTraditional;
    std::u16string out(text.size(), u'\0');
    // Surrogate halves are looked up one by one like any other unit, so each output unit sits at
    // its input's position.
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = map[text[i]];
    return out;
}

std::string convertUtf8(std::string_view text, bool toTraditional) {
    // Text that is not UTF-8 is handed back as it is rather than with its
    // bad bytes replaced: converting characters must not lose any.
    std::optional<std::u16string> units = core::text::toUtf16(text);
    if (!units)
        return std::string(text);
    // The converted units are turned back into UTF-8 through the lenient encoder.
    return core::text::toUtf8Lenient(convert(*units, toTraditional));
}

} // namespace

int ToInt16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    checkRange(bytes, offset, 2);
    // The bytes are promoted to int before the shift, and the result is narrowed to 16 bits and
    // then sign-read, e.g. {0xFE, 0xFF} gives 0xFFFE, which is -2.
    auto v = static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
    return static_cast<std::int16_t>(v);
}

int ToInt32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    checkRange(bytes, offset, 4);
    // Each byte is widened to 32 unsigned bits before shifting, so shifting by 24 cannot overflow
    // a signed int.
    std::uint32_t v = static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
                      static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
                      static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
    // E.g. {0x01, 0, 0, 0x80} gives 0x80000001, which reads as -2147483647.
    return static_cast<std::int32_t>(v);
}

// E.g. "dir/book.txt/" gives "book.txt", "/a" gives "a", "name" gives "name" and "/" stays "/".
std::string getFileName(std::string_view path) {
    path = trimmed(path);
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1)
        return std::string(path);
    return std::string(path.substr(slash + 1));
}

std::string getFileNameWithoutExtension(std::string_view path) {
    std::string name = getFileName(path);
    // The last dot wins, e.g. "book.tar.gz" gives "book.tar"; a name whose only dot is the first
    // character, such as ".hidden", keeps it.
    std::size_t dot = name.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

int getBookFormatByType(std::string_view type) {
    if (equalsIgnoringCase(type, BookTypeName::RZ))
        return BookFormatRZ;
    if (equalsIgnoringCase(type, BookTypeName::UMD))
        return BookFormatUMD;
    if (equalsIgnoringCase(type, BookTypeName::TXT))
        return BookFormatTXT;
    if (equalsIgnoringCase(type, BookTypeName::EPUB))
        return BookFormatEPUB;
    // An empty or unknown type text also lands here.
    return 0;
}

std::optional<std::string> getFilePathByType(std::string_view nameOrPath, std::string_view type) {
    const int format = getBookFormatByType(type);
    if (format == 0)
        return std::nullopt;
    return getFilePathByBookFormat(nameOrPath, format);
}

std::optional<std::string> getFilePathByBookFormat(std::string_view nameOrPath, int format) {
    // RZ files go to the book folder and the three imported formats to the import folder. Only the
    // file name of nameOrPath is kept, so any directory part is dropped.
    switch (format) {
    case BookFormatRZ:
        return joinFolder(AppPaths::bookFolder(), getFileName(nameOrPath));
    case BookFormatUMD:
    case BookFormatTXT:
    case BookFormatEPUB:
        return joinFolder(AppPaths::importFolder(), getFileName(nameOrPath));
    default:
        return std::nullopt;
    }
}

std::optional<std::string> getImagePathByType(std::string_view nameOrPath, std::string_view type) {
    std::filesystem::path folder;
    // TXT has no cover folder and falls to the default case with the unknown types.
    switch (getBookFormatByType(type)) {
    case BookFormatRZ:
        folder = AppPaths::coverFolder();
        break;
    case BookFormatUMD:
        folder = AppPaths::umdCoverFolder();
        break;
    case BookFormatEPUB:
        folder = AppPaths::epubCoverFolder();
        break;
    default:
        return std::nullopt;
    }
    // E.g. "x/Story.epub" with type "EPUB" gives "<epubCoverFolder>/Story.jpg".
    return joinFolder(folder, getFileNameWithoutExtension(nameOrPath) + ".jpg");
}

void initialSimplifiedAndTraditionalDict() {
    // The page layout converts on its preload threads too: build once, safely.
    std::call_once(tablesOnce(), buildTables);
}

std::u16string simplifiedToTraditional(std::u16string_view text) {
    return convert(text, true);
}

std::u16string traditionalToSimplified(std::u16string_view text) {
    return convert(text, false);
}

std::string simplifiedToTraditional(std::string_view utf8) {
    return convertUtf8(utf8, true);
}

std::string traditionalToSimplified(std::string_view utf8) {
    return convertUtf8(utf8, false);
}

void setPadUIViewTableBackgroundImage(ui::View& view) {
    // dynamic_cast gives null for any view that is not a table view, and such a view is left
    // untouched.
    auto* table = dynamic_cast<ui::TableView*>(&view);
    if (!table)
        return;
    // The old background view is removed before the new one is built.
    table->setBackgroundView(nullptr);
    auto background = ui::View::create<ui::View>(table->bounds());
    // When the picture cannot be loaded, the new background view is still installed, only without
    // the tiled pattern.
    if (auto tile = gfx::Image::fromFile(core::Paths::resource(kTableBackgroundPicture).string()))
        background->setBackgroundColor(gfx::Color::patternImage(*tile));
    table->setBackgroundView(background);
}

std::string encodingStringParameter(std::string_view text) {
    // "-_." are the characters kept besides letters and digits; the header describes the escaping.
    return net::Url::percentEscape(text, "-_.");
}

} // namespace pw
