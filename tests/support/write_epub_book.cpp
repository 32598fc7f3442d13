// Writes an EPUB book made from the chinese-poetry classics, for the scripts
// that drive the real application:
//   write_epub_book <path> [epub2] [ncx|nav-and-ncx|no-contents] [nested]
//                   [anchors] [pictures] [tall-picture] [cover] [cover-page] [chapters=N]
//                   [damage=<kind>] [large]
//   write_epub_book <path> crafted=<kind>
// Without options: EPUB 3 with a navigation document, 34 chapters. A crafted
// book (CraftedEpubs.h) is three items, the second the crafted one:
// many-pictures (5,000 uses of one large SVG), tall-png (a 100 x 6,400 PNG
// named 100,000 times), distinct-pictures (100,000 distinct small PNGs in
// one paragraph) or padded (twenty 1 x 1 PNGs, each padded with a 60 MB
// chunk of zeros); unread-methods is six chapters of a few pages, the
// second, fourth and fifth stored under compression methods the reader does
// not read (bzip2, LZMA, zstd); short-chapters is forty chapters of a verse
// each ("第N章"), a page each; million-rows is two chapters under contents of
// a million rows naming them in turn, past what a contents list keeps;
// paragraph-chapters is thirty chapters of a heading ("第N章") and eight
// paragraphs of 56 characters, a little more than a tablet's page each.
#include "support/CraftedEpubs.h"
#include "support/CraftedZips.h"
#include "support/EpubBooks.h"

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace pw::test;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <path> [options...]\n", argv[0]);
        return 2;
    }
    static const std::map<std::string, EpubDamage> damages = {
        {"not-zip", EpubDamage::NotZip},
        {"cut-short", EpubDamage::CutShort},
        {"bad-crc", EpubDamage::BadCrc},
        {"no-container", EpubDamage::NoContainer},
        {"no-package", EpubDamage::NoPackage},
        {"package-outside", EpubDamage::PackageOutside},
        {"missing-spine-items", EpubDamage::MissingSpineItems},
        {"broken-markup", EpubDamage::BrokenMarkup},
        {"declared-encodings", EpubDamage::DeclaredEncodings},
        {"outside-paths", EpubDamage::OutsidePaths},
        {"huge-entry", EpubDamage::HugeEntry},
        {"encrypted", EpubDamage::Encrypted},
        {"obfuscated-fonts", EpubDamage::ObfuscatedFontsOnly},
        {"zip-encrypted", EpubDamage::ZipEncrypted},
        {"no-readable-chapter", EpubDamage::NoReadableChapter},
    };
    if (argc == 3 && std::string(argv[2]).rfind("crafted=", 0) == 0) {
        const std::string kind = std::string(argv[2]).substr(8);
        std::string problem;
        if (kind == "unread-methods" || kind == "short-chapters") {
            const std::string pattern = kind == "unread-methods" ? "RURUUR" : std::string(40, 'R');
            const bool made = makeUnreadMethodsZip(argv[1], pattern, kind == "unread-methods" ? 12 : 1, &problem)
                                  .has_value();
            if (!made)
                std::fprintf(stderr, "%s\n", problem.c_str());
            return made ? 0 : 1;
        }
        if (kind == "paragraph-chapters") {
            // Each paragraph's characters its own, so that no two lines of
            // the book look alike.
            std::vector<std::string> documents;
            for (int c = 0; c < 30; ++c) {
                std::string d = "<html><body><h1>第" + std::to_string(c + 1) + "章</h1>";
                for (int p = 0; p < 8; ++p) {
                    d += "<p>";
                    for (int k = 0; k < 56; ++k) {
                        const unsigned u = 0x4E00 + (c * 997 + p * 61 + k) % 20000;
                        d += static_cast<char>(0xE0 | (u >> 12));
                        d += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                        d += static_cast<char>(0x80 | (u & 0x3F));
                    }
                    d += "</p>";
                }
                documents.push_back(d + "</body></html>");
            }
            const bool made = writeEpubOfDocuments(argv[1], documents, {}, &problem);
            if (!made)
                std::fprintf(stderr, "%s\n", problem.c_str());
            return made ? 0 : 1;
        }
        std::optional<CraftedBook> book;
        if (kind == "many-pictures")
            book = makeCraftedEpub(argv[1], CraftedEpub::ManyPictures, &problem);
        else if (kind == "padded")
            book = makeCraftedEpub(argv[1], CraftedEpub::PaddedPictures, &problem);
        else if (kind == "tall-png")
            book = makeCraftedChapterEpub(argv[1], CraftedChapter::TallPngNamedManyTimes, &problem);
        else if (kind == "distinct-pictures")
            book = makeCraftedChapterEpub(argv[1], CraftedChapter::ManyDistinctPictures, &problem);
        else if (kind == "million-rows")
            book = makePastBoundsEpub(argv[1], PastBounds::ContentsOfAMillionRows, &problem);
        else {
            std::fprintf(stderr, "unknown crafted book %s\n", kind.c_str());
            return 2;
        }
        if (!book)
            std::fprintf(stderr, "%s\n", problem.c_str());
        return book ? 0 : 1;
    }
    EpubOptions options;
    bool large = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "epub2") {
            options.version = EpubVersion::Two;
            options.contents = EpubContentsKind::Ncx;
        } else if (a == "ncx") {
            options.contents = EpubContentsKind::Ncx;
        } else if (a == "nav-and-ncx") {
            options.contents = EpubContentsKind::NavAndNcx;
        } else if (a == "no-contents") {
            options.contents = EpubContentsKind::None;
        } else if (a == "nested") {
            options.nestedContents = true;
        } else if (a == "anchors") {
            options.anchors = true;
        } else if (a == "pictures") {
            options.pictures = true;
        } else if (a == "tall-picture") {
            options.tallPicture = true;
        } else if (a == "cover") {
            options.cover = EpubCoverKind::Declared;
        } else if (a == "cover-page") {
            options.coverPage = true;
        } else if (a.rfind("chapters=", 0) == 0) {
            options.chapters = std::stoul(a.substr(9));
        } else if (a.rfind("damage=", 0) == 0 && damages.count(a.substr(7))) {
            options.damage = damages.at(a.substr(7));
        } else if (a == "large") {
            large = true;
        } else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    std::string problem;
    const bool ok = large ? makeLargeEpub(argv[1], options.chapters ? options.chapters : 3000, 6700, &problem).has_value()
                          : makeEpub(argv[1], options, &problem).has_value();
    if (!ok)
        std::fprintf(stderr, "%s\n", problem.c_str());
    return ok ? 0 : 1;
}
