// Crafted chapters of markup read as XML, of encodings beside UTF-8 and of
// entities (CraftedEpubs.h): a book of three items, the second crafted.

#include "support/CraftedEpubs.h"

#include "platform/core/Text.h"
#include "support/EpubBooks.h"

namespace pw::test {

namespace {

const char* const kUtf8Head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Joins the declaration, the optional doctype (the entity cases put their internal subset there)
// and a fixed XHTML skeleton. The EBCDIC cases pass the title "t" so that the document holds no
// Chinese character, which IBM037 has no byte for.
std::string xhtmlOf(const std::string& head, const std::string& body, const std::string& doctype = "",
                    const std::string& title = "章") {
    return head + doctype + "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>" + title +
           "</title></head>\n<body>" + body + "</body></html>\n";
}

// Reserves the whole result once; a `times` of zero gives an empty string.
std::string repeatedText(const std::string& s, size_t times) {
    std::string out;
    out.reserve(s.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += s;
    return out;
}

// `count` attributes of names a few letters long, each with an empty value.
std::string attributes(size_t count) {
    std::string out;
    // Each attribute is " a", at most four letters, then "=''", so at most 9 bytes: 26^4 = 456,976
    // exceeds the 300,000 asked for. For 100,000 attributes that is under 900 KB.
    out.reserve(count * 9);
    for (size_t i = 0; i < count; ++i) {
        out += " a";
        // Writes i's base-26 digits, least significant first, so every name differs. XML rejects a
        // start tag that repeats a name. For example, 0 gives "a", 1 gives "ab", 26 gives "aab"
        // and 27 gives "abb".
        for (size_t k = i; k > 0; k /= 26)
            out += static_cast<char>('a' + k % 26);
        out += "=''";
    }
    return out;
}

// A start tag of `count` attributes, closed on itself.
std::string manyAttributed(const char* name, size_t count) {
    return std::string("<") + name + attributes(count) + "/>";
}

// The genuine chapter every encoding is tried with: a heading, paragraphs of
// Chinese and Latin text, bold, a line break.
std::string genuineBody() {
    // The hex escapes are UTF-8 bytes. "fa\xC3\xA7" "ade" is split because a hex escape would
    // otherwise swallow the hex digits "ade".
    return "<h2>第二章</h2>\n<p>子曰：<b>学而时习之</b>，不亦说乎？</p>\n"
           "<p>有朋自远方来，<br/>不亦乐乎？</p>\n<p>Caf\xC3\xA9 na\xC3\xAFve &amp; fa\xC3\xA7" "ade \xC2\xBD</p>\n";
}

// Latin-1 alone, for an EBCDIC page.
std::string genuineLatinBody() {
    // Holds only characters that IBM037 can encode, for the same reason as the "t" title. The
    // literal is split here too, to end the \xA7 escape.
    return "<h2>Chapter Two</h2>\n<p>Caf\xC3\xA9 na\xC3\xAFve <b>fa\xC3\xA7" "ade</b> \xC2\xBD \xC2\xA9</p>\n"
           "<p>Second<br/>line</p>\n";
}

// The crafted body: some text, then a start tag of 100,000 attributes (in
// under a megabyte, as in UTF-8's ManyAttributes).
constexpr size_t kCraftedAttributes = 100000;
// The attributes go on the second paragraph's start tag, so the `after` text follows a
// 100,000-attribute tag. The `before` text precedes it.
std::string craftedBody(const char* before, const char* after) {
    return std::string("<p>") + before + "</p><p" + attributes(kCraftedAttributes) + ">" + after + "</p>";
}

std::string encoded(const std::string& utf8, const char* charset) {
    // Any encoding failure becomes an empty string, which makeCraftedMarkupEpub reports as a
    // chapter that could not be encoded.
    return core::text::encodeFromUtf8(utf8, charset).value_or(std::string());
}

// UTF-7 whose markup is written in its base64 form, as a reader of its
// bytes sees no markup at all: "<p>" is "+ADwAcAA+-". Only letters, digits,
// white space and "'(),-./:?" stand as themselves.
std::string utf7Hiding(const std::string& declaration, const std::string& utf8) {
    static const char* const kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // UTF-7's base64 runs encode UTF-16 units, so the text is converted to units first.
    const std::u16string units = core::text::toUtf16Lenient(utf8);
    // '<', '>', '=' and '"' are left out of the direct set, so all markup lands in base64.
    auto direct = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u' ' ||
               c == u'\t' || c == u'\n' || c == u'\r' || std::u16string_view(u"'(),-./:?").find(c) != std::u16string_view::npos;
    };
    std::string out = declaration;
    size_t i = 0;
    while (i < units.size()) {
        if (direct(units[i])) {
            out += static_cast<char>(units[i++]);
            continue;
        }
        // A run of units not written as themselves, in base64, ended by "-".
        std::string bits;
        uint32_t buffer = 0;
        int held = 0;
        out += '+';
        while (i < units.size() && !direct(units[i])) {
            // Only the low `held` bits matter, and `held` never exceeds 21, so bits shifted past
            // 32 are lost harmlessly. For "<p>", the units 0x3C, 0x70 and 0x3E give 48 bits,
            // exactly eight sextets: "ADwAcAA+".
            buffer = (buffer << 16) | units[i++];
            held += 16;
            while (held >= 6) {
                out += kBase64[(buffer >> (held - 6)) & 0x3F];
                held -= 6;
            }
        }
        // Pads any leftover bits with zeros on the right to fill a last sextet.
        if (held > 0)
            out += kBase64[(buffer << (6 - held)) & 0x3F];
        // Every run is closed with '-', so a following direct letter or '-' is not read as part of
        // the run.
        out += '-';
    }
    return out;
}

std::string utf16(const std::string& utf8, bool bigEndian, bool mark) {
    // The declaration names plain UTF-16 in every case. The unmarked chapters therefore carry
    // their byte order only in the bytes themselves, and the marked ones also in the prepended
    // byte order mark.
    std::string out = encoded(utf8, bigEndian ? "UTF-16BE" : "UTF-16LE");
    if (mark)
        out.insert(0, bigEndian ? "\xFE\xFF" : "\xFF\xFE");
    return out;
}

} // namespace

// Lists exactly the kinds that makeCraftedMarkupEpub builds; its default case rejects all others,
// so the two must change together.
bool isCraftedMarkup(CraftedChapter kind) {
    switch (kind) {
    case CraftedChapter::StyleTagOf300kAttributes:
    case CraftedChapter::StyleTagOf80kAttributes:
    case CraftedChapter::ScriptNestedTagOfManyAttributes:
    case CraftedChapter::StyleCommentOfATag:
    case CraftedChapter::ScriptCdataOfATag:
    case CraftedChapter::ScriptCdataLeftAtAControl:
    case CraftedChapter::Utf16LeWithMark:
    case CraftedChapter::Utf16BeWithMark:
    case CraftedChapter::Utf16LeUnmarked:
    case CraftedChapter::Utf16BeUnmarked:
    case CraftedChapter::Utf7:
    case CraftedChapter::Ebcdic037:
    case CraftedChapter::Utf16LeCrafted:
    case CraftedChapter::Utf16BeUnmarkedCrafted:
    case CraftedChapter::Utf7Crafted:
    case CraftedChapter::Ebcdic037Crafted:
    case CraftedChapter::UnknownEncoding:
    case CraftedChapter::EntityNestedTenDeep:
    case CraftedChapter::EntityOf100KbUsedOften:
        return true;
    default:
        return false;
    }
}

std::optional<CraftedBook> makeCraftedMarkupEpub(const std::filesystem::path& path, CraftedChapter kind,
                                                 std::string* problem) {
    CraftedBook book;
    book.path = path.string();
    book.craftedEntry = "OEBPS/text/doc2.xhtml";
    auto plain = [](const char* heading, const char* text) {
        return xhtmlOf(kUtf8Head, std::string("<h2>") + heading + "</h2>\n<p>" + text + "</p>\n");
    };
    // The middle document starts empty and is filled through `crafted` below; the first and third
    // are plain UTF-8 chapters.
    std::vector<std::string> documents = {plain("第一章", "天地玄黄，宇宙洪荒。日月盈昃，辰宿列张。"), "",
                                          plain("第三章", "寒来暑往，秋收冬藏。闰余成岁，律吕调阳。")};
    // The sizes of the plain chapters on either side of the crafted one are recorded in the book.
    book.firstBytes = documents[0].size();
    book.lastBytes = documents[2].size();
    std::string& crafted = documents[1];
    const std::string utf16Head = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
    const std::string utf7Head = "<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n";
    const std::string ebcdicHead = "<?xml version=\"1.0\" encoding=\"IBM037\"?>\n";
    switch (kind) {
    case CraftedChapter::StyleTagOf300kAttributes:
        // `uses` records the number of attributes in the crafted tag; in the entity cases it
        // records how often the entity is referenced.
        book.uses = 300000;
        crafted = xhtmlOf(kUtf8Head, "<p>前文</p><style>" + manyAttributed("q", book.uses) + "</style><p>后文</p>");
        break;
    case CraftedChapter::StyleTagOf80kAttributes:
        book.uses = 80000;
        crafted = xhtmlOf(kUtf8Head, "<p>前文</p><style>" + manyAttributed("q", book.uses) + "</style><p>后文</p>");
        break;
    case CraftedChapter::ScriptNestedTagOfManyAttributes:
        book.uses = kCraftedAttributes;
        crafted = xhtmlOf(kUtf8Head, "<p>前文</p><script><div><b>" + manyAttributed("q", book.uses) +
                                         "</b></div></script><p>后文</p>");
        break;
    case CraftedChapter::StyleCommentOfATag:
        book.uses = kCraftedAttributes;
        crafted = xhtmlOf(kUtf8Head, "<p>前文</p><style><!-- " + manyAttributed("q", book.uses) +
                                         " --></style><p>后文</p>");
        break;
    case CraftedChapter::ScriptCdataOfATag:
        book.uses = kCraftedAttributes;
        crafted = xhtmlOf(kUtf8Head, "<p>前文</p><script><![CDATA[ " + manyAttributed("q", book.uses) +
                                         " ]]></script><p>后文</p>");
        break;
    case CraftedChapter::ScriptCdataLeftAtAControl:
        // XML leaves the section at the control character and reads the tag.
        book.uses = kCraftedAttributes;
        crafted = xhtmlOf(kUtf8Head, "<p>前文</p><script><![CDATA[ \x01 " + manyAttributed("q", book.uses) +
                                         " ]]></script><p>后文</p>");
        break;
    case CraftedChapter::Utf16LeWithMark:
        crafted = utf16(xhtmlOf(utf16Head, genuineBody()), false, true);
        break;
    case CraftedChapter::Utf16BeWithMark:
        crafted = utf16(xhtmlOf(utf16Head, genuineBody()), true, true);
        break;
    case CraftedChapter::Utf16LeUnmarked:
        crafted = utf16(xhtmlOf(utf16Head, genuineBody()), false, false);
        break;
    case CraftedChapter::Utf16BeUnmarked:
        crafted = utf16(xhtmlOf(utf16Head, genuineBody()), true, false);
        break;
    case CraftedChapter::Utf7:
        crafted = utf7Hiding(utf7Head, xhtmlOf("", genuineBody()));
        break;
    case CraftedChapter::Ebcdic037:
        // Title "t" keeps the document within IBM037. A Latin-only body is used for the same
        // reason.
        crafted = encoded(xhtmlOf(ebcdicHead, genuineLatinBody(), "", "t"), "IBM037");
        break;
    case CraftedChapter::Utf16LeCrafted:
        book.uses = kCraftedAttributes;
        crafted = utf16(xhtmlOf(utf16Head, craftedBody("前文", "后文")), false, true);
        break;
    case CraftedChapter::Utf16BeUnmarkedCrafted:
        book.uses = kCraftedAttributes;
        crafted = utf16(xhtmlOf(utf16Head, craftedBody("前文", "后文")), true, false);
        break;
    case CraftedChapter::Utf7Crafted:
        book.uses = kCraftedAttributes;
        crafted = utf7Hiding(utf7Head, xhtmlOf("", craftedBody("前文", "后文")));
        break;
    case CraftedChapter::Ebcdic037Crafted:
        book.uses = kCraftedAttributes;
        crafted = encoded(xhtmlOf(ebcdicHead, craftedBody("Before", "After"), "", "t"), "IBM037");
        break;
    case CraftedChapter::UnknownEncoding:
        // The declaration names an encoding label that no converter should know; the body itself
        // is ordinary UTF-8.
        crafted = xhtmlOf("<?xml version=\"1.0\" encoding=\"x-nobody-knows\"?>\n", "<p>无人识得</p>");
        break;
    case CraftedChapter::EntityNestedTenDeep: {
        // "a" is 10 characters. Each of "b" through "k" refers to the one before it ten times, so
        // "k" expands to 10 × 10^10 characters, some 3 × 10^11 bytes in UTF-8, from a single
        // reference.
        std::string declarations = "<!ENTITY a \"哈哈哈哈哈哈哈哈哈哈\">";
        for (char c = 'b'; c <= 'k'; ++c)
            declarations += std::string("<!ENTITY ") + c + " \"" + repeatedText(std::string("&") + char(c - 1) + ";", 10) +
                            "\">";
        book.uses = 1;
        crafted = xhtmlOf(kUtf8Head, "<h2>第二章</h2><p>&k;</p>", "<!DOCTYPE html [" + declarations + "]>\n");
        break;
    }
    case CraftedChapter::EntityOf100KbUsedOften:
        // The entity holds 100 × 1024 / 3 = 34,133 copies of a three-byte character (102,399
        // bytes). Used 100,000 times, it expands to some 10 GB.
        book.uses = 100000;
        crafted = xhtmlOf(kUtf8Head, "<p>" + repeatedText("&e;", book.uses) + "</p>",
                          "<!DOCTYPE html [<!ENTITY e \"" + repeatedText("哈", 100 * 1024 / 3) + "\">]>\n");
        break;
    default:
        if (problem)
            *problem = "not a crafted markup chapter";
        return std::nullopt;
    }
    // Catches an encoding that failed, since encoded() and utf16() turn a failure into an empty
    // string.
    if (crafted.empty()) {
        if (problem)
            *problem = "the chapter could not be encoded";
        return std::nullopt;
    }
    // Writes the three documents as the book; on failure the writer's own message is left in
    // `problem`.
    if (!writeEpubOfDocuments(path, documents, {}, problem))
        return std::nullopt;
    return book;
}

} // namespace pw::test
