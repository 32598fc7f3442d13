#pragma once

// EPUB books for tests and benchmarks, made from the chinese-poetry classics
// (see PoetryBooks.h) and written with libzip: EPUB 2 and EPUB 3, with or
// without nested contents, anchors, pictures (PNG, JPEG and GIF drawn here)
// and a cover page, and each kind of damage a reader must survive.
//
// What was written comes back with the book, so a test can say what the
// reader should find: every spine item's heading, paragraphs, pictures and
// anchors, and the contents as the book lists them.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pw::test {

enum class EpubVersion { Two, Three };

// Which table of contents the book carries.
enum class EpubContentsKind {
    Nav,       // an EPUB 3 navigation document only
    Ncx,       // an EPUB 2 NCX only
    NavAndNcx, // both; the NCX is flat, the navigation document as asked
    None,      // neither: a reader names the spine items itself
};

enum class EpubCoverKind {
    None,
    Declared,  // EPUB 3 properties="cover-image", EPUB 2 <meta name="cover">;
               // the picture is "images/front.jpg", so its name says nothing
    NamedOnly, // no declaration: only the item's id and name ("cover") say it
};

enum class EpubDamage {
    None,
    NotZip,              // the classics as plain text
    CutShort,            // the file cut at two thirds
    BadCrc,              // spine item 1 stored, one byte of it changed after
    NoContainer,         // no META-INF/container.xml
    NoPackage,           // the container names a package document that is absent
    PackageOutside,      // the container names "../OEBPS/content.opf"
    MissingSpineItems,   // a spine reference without a manifest item, and a
                         // manifest item whose entry is absent
    BrokenMarkup,        // spine item 1 unclosed HTML with &nbsp; and &mdash;
    DeclaredEncodings,   // items 1 and 2 in GB18030: one declared in the XML
                         // declaration, one in a <meta charset> of broken HTML
    OutsidePaths,        // items and a picture named outside the book
                         // ("../", absolute paths), one such entry present
    HugeEntry,           // spine item 1 inflates to 65 MB (stated so)
    Encrypted,           // META-INF/encryption.xml names spine item 0 (AES)
    ObfuscatedFontsOnly, // encryption.xml names only an obfuscated font
    ZipEncrypted,        // every text item under traditional zip encryption,
                         // without encryption.xml (the package is plain)
    NoReadableChapter,   // every spine item states 4 GiB: none can be read
};

struct EpubOptions {
    EpubVersion version = EpubVersion::Three;
    EpubContentsKind contents = EpubContentsKind::Nav;
    // Chapters of text; 0 takes the 34 of the classics, more go on into the
    // Tang poems of the long book.
    size_t chapters = 0;
    // Contents in groups of ten chapters ("卷N") with the chapters under them
    // and, with anchors, the anchored paragraphs under those.
    bool nestedContents = false;
    // Ids on every heading ("cN") and on every third paragraph ("cN-pK");
    // contents entries then point at the headings' ids.
    bool anchors = false;
    // Chapters 0..4 each get a picture after their first paragraph: a PNG
    // (120x90, alt "图一"), a JPEG named with a space and non-ASCII letters
    // (160x120, alt "图二"), a GIF (40x30, no alt), a picture whose entry is
    // absent (alt "缺失的图") and one whose bytes are no picture (no alt).
    bool pictures = false;
    // Chapter 0 gets, after its second paragraph, a PNG eight times as tall as
    // it is wide (600x4800, alt "长图"): a strip shown over several pages.
    bool tallPicture = false;
    EpubCoverKind cover = EpubCoverKind::None;
    // The spine starts with a page that is only the cover picture (an SVG
    // wrapper in EPUB 2, an <img> in EPUB 3), listed as "封面" in the contents.
    bool coverPage = false;
    // Source line breaks inside paragraphs, between CJK characters, as
    // editors wrap them.
    bool wrapSourceLines = true;
    // Text chapter t of the first twelve also ends in one more kind of
    // markup, kind t % 6, its words taken from its first paragraph: (0) a
    // paragraph with a <span> and a bold run across source line breaks, (1)
    // a table with a head row, (2) characters outside the Basic Multilingual
    // Plane, one between source line breaks, (3) a figure in an <object>
    // whose fallback is a picture, with its caption, (4) formulas with and
    // without alternative text, (5) an inline drawing with a title and a
    // text, and a video's fallback. The record's blocks do not hold it: read
    // the XHTML.
    bool mixedMarkup = false;
    // The spine starts (after a cover page) with a page that shows nothing
    // (a list of contents without entries): a reader passes over it without
    // a word.
    bool emptyFirstPage = false;
    EpubDamage damage = EpubDamage::None;
    std::string title = "论语·孟子";
    std::string author = "孔子";
};

// One block of a spine item's body after its heading, in order.
struct MadeEpubBlock {
    enum class Kind {
        Paragraph, // text: the paragraph's characters as the source says them
        Picture,   // a picture that reads: entry, its pixel size, alt
        StandIn,   // a picture that cannot be read: text is what stands in
    };
    Kind kind = Kind::Paragraph;
    std::string text;
    std::string entry; // the picture's zip entry
    int width = 0, height = 0;
};

struct MadeEpubItem {
    std::string entry;   // the zip entry of the document
    std::string heading; // its first heading, empty for a picture page
    std::string headingId; // the heading's id, empty without anchors
    std::vector<MadeEpubBlock> blocks;
    // Paragraph ids: the id and the index in blocks it stands on.
    std::vector<std::pair<std::string, size_t>> anchors;
    bool pictureOnly = false;
    // Listed in the spine but absent (damage: an entry the zip lacks, no such
    // manifest item, or one named outside the book, which has no entry): a
    // reader keeps its place, and its contents entries, and cannot read it.
    bool missing = false;
    // Present but damaged (bad CRC): read, marked as damaged.
    bool damaged = false;
    // Present but beyond any sane size: a reader refuses to read it.
    bool refused = false;
};

struct MadeEpubContentsEntry {
    std::string title;
    int depth = 0;
    size_t item = 0; // index into MadeEpub::items
    std::string anchor;
};

struct MadeEpub {
    std::string path;
    std::string title, author;
    // The spine as written, including the items a reader cannot read.
    std::vector<MadeEpubItem> items;
    // The contents as the book lists them (nav, else NCX); empty for None.
    std::vector<MadeEpubContentsEntry> contents;
    std::string coverEntry;
    std::vector<uint8_t> coverBytes;
};

// Writes the book to path; nullopt (with why in *problem) when the classics
// are missing or the file cannot be written.
std::optional<MadeEpub> makeEpub(const std::filesystem::path& path, const EpubOptions& options = {},
                                 std::string* problem = nullptr);

// A book of the given XHTML documents (whole files, as bytes) in spine order,
// as "OEBPS/text/docN.xhtml" (N from 1), with other entries (pictures, by their
// full names) beside them: for tests of one markup at a time. Other entries
// under OEBPS/ are in the manifest: "OEBPS/nav.xhtml" as the navigation
// document, a ".ncx" as the spine's NCX.
bool writeEpubOfDocuments(const std::filesystem::path& path, const std::vector<std::string>& documents,
                          const std::map<std::string, std::string>& otherEntries = {},
                          std::string* problem = nullptr);
// The same, with entries the caller adds to the zip itself (made as the zip
// is written: far larger than memory should hold), outside the manifest.
class ZipWriter;
bool writeEpubOfDocuments(const std::filesystem::path& path, const std::vector<std::string>& documents,
                          const std::map<std::string, std::string>& otherEntries,
                          const std::function<void(ZipWriter&)>& addMore, std::string* problem);

// The benchmark's long web novel: chapterCount chapters of about
// charactersPerChapter characters of Tang poems each (3,000 of 6,700 make
// some 20 million characters and a file of about 30 MB), EPUB 3 with a
// navigation document. The record lists the items without their blocks.
std::optional<MadeEpub> makeLargeEpub(const std::filesystem::path& path, size_t chapterCount = 3000,
                                      size_t charactersPerChapter = 6700, std::string* problem = nullptr);

// Pictures drawn here, as their files' bytes.
std::string pngPicture(int width, int height);
std::string jpegPicture(int width, int height);
std::string gifPicture(int width, int height);

} // namespace pw::test
