#pragma once

// EPUB books made by a hostile hand: a few kilobytes each, whose second spine
// item would cost a naive reader seconds and hundreds of megabytes (an entity
// used many times, pictures named thousands of times, sizes stated beyond any
// file). The first and third items are plain chapters, so a test can say what
// the book around the crafted item reads as.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pw::test {

enum class CraftedEpub {
    EntityUsedManyTimes, // an internal entity of about 1 KB, used 100,000 times
    NestedEntities,      // ten entities, each ten uses of the one before ("billion laughs")
    DefaultedAltText,    // a 64 KB alt text the doctype gives every <img>, 2,000 absent pictures
    ManyPictures,        // 5,000 <img> naming one SVG of some 600 KB, 24 x 24: many to a page
    SvgSizeFarIn,        // 5,000 <img> naming an SVG whose size lies past its first 64 KB
    JpegSizeFarIn,       // 5,000 <img> naming a JPEG whose frame header lies past 64 KB
    StatedNear2To62,     // the item states 2^62 - 1 bytes
    Bomb,                // the item states 4 GiB
    // Pictures whose decoding a naive reader pays for page after page:
    PaddedPictures, // twenty distinct 1 x 1 PNGs, each carrying a 60 MB chunk of zeros, short of the 64 MB an
                    // entry may hold (a book of 1.3 MB)
    LargeDrawing,   // 5,000 <img> naming one SVG of some 600 KB that states 2,000 x 2,000: a page each
    TallStrip,      // one PNG strip of 768 x 16,000 among text
    ClaimingMore,   // pictures claiming more than they are: a GIF stating 65535 x 65535 with 1,000 frames,
                    // a PNG stating 30,000 x 30,000 and a JPEG 60,000 x 60,000 of a few bytes each, and an SVG
                    // of 100 x 100 whose <use> nest ten deep of ten (10^10 squares drawn)
    // Pictures whose drawing or decoding costs past any page's worth, each of a size a page shows: SVGs of
    // a 30 x 30 convolution (which aborts the drawing library's process), turbulence of a million octaves,
    // a morphology of radius 1,000, twenty blurs of deviation 5,000 over 4,000 x 4,000, a gradient of
    // 10,000 stops, a text of a million characters, a PNG stating 20,000 x 20,000 inside; a progressive
    // JPEG of 4,600 scans
    CostlyPictures,
    // SVG style sheets naming one gradient many times before many elements, in several shapes and sizes
    // (200,000 names in one sheet before 2,000 elements, 1.4 MB; 5,000 rules; names in every element's
    // style after 2,000 rules; a thousand sheets; smaller ones), each of which librsvg draws in a fraction of a second
    // (CraftedDrawings.h)
    GradientNamedManyTimes,
    // Sixty distinct drawings of 40 x 40 in one paragraph, each running to the drawing's CPU seconds
    // (turbulence of a million octaves, uses nested ten deep of ten), within every other limit stated
    SixtyCostlyDrawings,
};

struct CraftedBook {
    std::string path;
    // The crafted item's document and the picture it names, as zip entries
    // (the picture empty when it names none).
    std::string craftedEntry;
    std::string pictureEntry;
    // How many times the crafted item names its picture or its entity.
    size_t uses = 0;
    // The plain items' uncompressed sizes: their share of the book.
    uint64_t firstBytes = 0, lastBytes = 0;
    // The size of the picture the crafted item names, in pixels.
    int pictureWidth = 0, pictureHeight = 0;
    // The spine items written (three but for a book of many).
    size_t items = 3;
    // Every picture entry it names, when it names more than one.
    std::vector<std::string> pictureEntries;
};

// The plain items' text as a chapter reads it.
extern const char16_t* const kCraftedPlainFirst;
extern const char16_t* const kCraftedPlainLast;

std::optional<CraftedBook> makeCraftedEpub(const std::filesystem::path& path, CraftedEpub kind,
                                           std::string* problem = nullptr);

// An SVG picture of width x height of about `bytes` bytes (a few hundred
// squares and a long description), its width and height stated after
// `before` bytes of an attribute of no meaning.
std::string svgPicture(int width, int height, size_t bytes, size_t before = 0);
// A JPEG whose frame header lies after `before` bytes of comments.
std::string jpegPictureFarIn(int width, int height, size_t before);

// Chapters made to cost whatever a chapter can become, and markup made to
// cost the parser: a book of three items as above, the second crafted (but
// for ManyTinyChapters, a spine of many). Each class comes in more than one
// shape or size.
enum class CraftedChapter {
    // A picture much taller than wide (each use a paragraph for each of its
    // parts): a 100 x 6,400 PNG named 100,000 times (an 11 KB chapter), and a
    // 16 x 4,096 GIF named 20,000 times, each with its alt text.
    TallPngNamedManyTimes,
    TallGifNamedManyTimes,
    // 1,500,000 empty elements with ids; 400,000 ids each on a word.
    ManyEmptyAnchors,
    ManyAnchoredWords,
    // 2,000,000 bold letters between plain ones; 300,000 paragraphs of a
    // bold, an italic and a plain word.
    ManyBoldLetters,
    ManyStyledParagraphs,
    // 700,000 table rows of one cell; 1,000,000 list items; 3,000,000
    // empty rows; 1,000,000 headings.
    ManyTableRows,
    ManyListItems,
    ManyEmptyRows,
    ManyHeadings,
    // The doctype: 30,000 attribute defaults for <p> before 1,000
    // paragraphs; 200,000 element declarations; 100,000 entity declarations
    // each used once; a subset of 12 MB (a default of 10 MB and comments).
    AttributeDefaults,
    ElementDeclarations,
    EntityDeclarations,
    HugeSubset,
    // After some text, a paragraph's start tag with 100,000 attributes (in
    // under a megabyte), and one with a value of 2 MB; an HTML page with
    // 100,000 open <b> and 100,000 </i> that close none.
    ManyAttributes,
    HugeAttributeValue,
    EndTagsClosingNothing,
    // Lists nested 100,000 deep, a word in the deepest.
    DeepNestedLists,
    // Runs no line breaks inside: one word of 20 MB of Latin letters, 5
    // million CJK characters joined by word joiners, a letter under
    // 3,000,000 combining marks, 1,000,000 ideographic spaces.
    HugeLatinWord,
    JoinedCjkRun,
    CombiningMarks,
    IdeographicSpaces,
    // 40,000 spine items of a line each.
    ManyTinyChapters,
    // 100,000 distinct small PNGs (16 x 16 to 23 x 23, each its own entry,
    // stored) in one paragraph after a line of text, each named once.
    ManyDistinctPictures,
    // Markup inside XHTML's <style> and <script> (CraftedMarkup.cpp): a
    // start tag of 300,000 and of 80,000 attributes in a style, of 100,000
    // nested in a script, the same in a style's comment, in a script's CDATA
    // section, and in one a control character ends.
    StyleTagOf300kAttributes,
    StyleTagOf80kAttributes,
    ScriptNestedTagOfManyAttributes,
    StyleCommentOfATag,
    ScriptCdataOfATag,
    ScriptCdataLeftAtAControl,
    // Chapters in encodings beside UTF-8, each genuine and each crafted as
    // the UTF-8 ones above (a start tag of 100,000 attributes after some
    // text, its markup in base64 in UTF-7); one in an encoding none knows.
    Utf16LeWithMark,
    Utf16BeWithMark,
    Utf16LeUnmarked,
    Utf16BeUnmarked,
    Utf7,
    Ebcdic037,
    Utf16LeCrafted,
    Utf16BeUnmarkedCrafted,
    Utf7Crafted,
    Ebcdic037Crafted,
    UnknownEncoding,
    // Entities: one nested ten deep of ten (10^10 characters) as a chapter's
    // text; 100,000 uses of one of 100 KB.
    EntityNestedTenDeep,
    EntityOf100KbUsedOften,
};

// Books past a bound of the whole book, with a chapter or two of a line each:
// the word the reader gives is the question.
enum class PastBounds {
    // A package listing 1,000,000 manifest items (62 MB) before a spine of
    // one chapter.
    PackageOfAMillionItems,
    // A navigation document of 1,000,000 rows (45 MB; "第N", each pointing
    // at the first or the second chapter in turn).
    ContentsOfAMillionRows,
    // A spine of 50,000 chapters of a line each ("第N章", N from 1), past
    // the 32,768 a book keeps, under a navigation document that names each
    // chapter and, inside it, its line ("第N章一节"): two rows a chapter.
    // Stored, not deflated (`items` says how many).
    SpineOfFiftyThousandChapters,
};
std::optional<CraftedBook> makePastBoundsEpub(const std::filesystem::path& path, PastBounds kind,
                                              std::string* problem = nullptr);

// Books whose cover is made to cost the shelf that keeps it, each with
// three short chapters: what import does with the cover is the question
// (CraftedCovers.cpp). Several shapes and sizes of each class.
enum class CraftedCover {
    // Bitmaps of 64 million pixels, past what a book's picture may state,
    // each a few hundred kilobytes (its rows repeat): an 8,000 x 8,000 RGBA
    // PNG the package declares as its cover image; an RGB one of a gradient
    // named by an EPUB 2 <meta name="cover"> and shown by a cover page first
    // in the spine; an interlaced gray one known only by its name; a palette
    // one of 16,000 x 4,000.
    Png8000Declared,
    Png8000MetaAndPage,
    Png8000InterlacedByName,
    Png16000x4000Palette,
    // 4,000 x 4,000 (16 million pixels), within the limits: an RGBA one
    // declared, an interlaced RGB one named by <meta name="cover">.
    Png4000Declared,
    Png4000InterlacedMeta,
    // What a drawing program exports: an A4 page in millimetres with its
    // editor's namespaces, named view, metadata, layers, gradients, a blur
    // and text; a page sized by its viewBox alone, with a JPEG it embeds.
    SvgExportA4,
    SvgExportViewBoxOnly,
    // Drawings that cost the drawing past any cover's worth, each stated at
    // a cover's size: turbulence of a million octaves, <use> nested ten deep
    // of ten (10^10 squares), and an 8,000 x 8,000 PNG embedded.
    SvgCostlyTurbulence,
    SvgCostlyNestedUses,
    SvgCostlyEmbeddedHugePng,
};

struct CraftedCoverBook {
    std::string path;
    std::string title, author;
    std::string coverEntry;   // the picture's zip entry
    std::string coverBytes;   // the picture as the book holds it
    int stateWidth = 0, stateHeight = 0; // the size the picture states (0: a drawing sized by its viewBox)
    // Whether the cover is within what a book's picture may cost: a shelf
    // keeps a picture of it; one past the limits leaves the book without.
    bool withinLimits = false;
};

std::optional<CraftedCoverBook> makeCraftedCoverEpub(const std::filesystem::path& path, CraftedCover kind,
                                                     std::string* problem = nullptr);

// The PNGs those covers are made of, made fast however large: each row
// after the first is written as its difference from the one above (which
// is zeros, or one value, for the fills here), deflated as it is made.
enum class PngFill { Stripes, Gradient };
struct LargePng {
    uint32_t width = 0, height = 0;
    int colourType = 6; // 0 gray, 2 RGB, 3 palette, 6 RGBA
    bool interlaced = false;
    PngFill fill = PngFill::Stripes;
};
std::string largePng(const LargePng& shape);

// Whether a kind is made by makeCraftedMarkupEpub (CraftedMarkup.cpp).
bool isCraftedMarkup(CraftedChapter kind);
std::optional<CraftedBook> makeCraftedMarkupEpub(const std::filesystem::path& path, CraftedChapter kind,
                                                 std::string* problem);

// Writes the book; nullopt (with why in *problem) when it cannot be written.
std::optional<CraftedBook> makeCraftedChapterEpub(const std::filesystem::path& path, CraftedChapter kind,
                                                  std::string* problem = nullptr);

} // namespace pw::test
