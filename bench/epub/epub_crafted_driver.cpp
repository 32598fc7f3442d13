// One crafted book's first text and first page, alone in a process, for
// /usr/bin/time -v to weigh:
//   bench_epub_crafted write <kind> <path>   makes the book
//   bench_epub_crafted read <path> [item [through]]
//                                            opens it, reads the item (1 by
//                                            default), lays its first page out
//                                            as the reader's main thread does,
//                                            then with its pictures; "through":
//                                            then every page of the book
//   bench_epub_crafted through <path>        opens it, reads every item in
//                                            turn and makes its contents
// Kinds: entity, nested, alt-default, pictures, svg-far, jpeg-far, near-2-62, bomb, padded,
// large-drawing, strip, claiming, costly; each crafted chapter: tall-png, tall-gif, empty-anchors,
// anchored-words, bold-letters, styled-paragraphs, table-rows, list-items, empty-rows,
// headings, attribute-defaults, element-declarations, entity-declarations,
// huge-subset, many-attributes, attribute-value, end-tags, deep-lists, latin-word, cjk-run,
// combining, spaces, tiny-chapters; and the zips whose structure lies: zip-records,
// zip-records-more, zip-kernel, zip-overlap, zip-sizes, zip-names.
#include "platform/core/HeapPolicy.h"
#include "platform/core/LocalZone.h"
#include "platform/gfx/BitmapContext.h"
#include "reading/epub/EpubBook.h"
#include "reading/page/ContentManager.h"
#include "reading/page/PageMarks.h"
#include "support/CraftedEpubs.h"
#include "support/CraftedZips.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

// Makes one crafted book, or times the opening and layout of one, alone in a fresh process so that
// an outside tool can weigh just that work. In "write" mode the kind name is looked up in the zip
// table, then the crafted-chapter table, then the crafted-book table, and the first table that has
// it writes the file. "through" opens the book, reads every spine item in order and then builds
// its contents, printing the three times. "read" opens the book and reads one item. It lays out
// that item's first page without decoding pictures, then again with the wanted pictures decoded,
// then the page before the text's end; with "through" it also pages every item.
int main(int argc, char** argv) {
    using namespace pw;
    using Clock = std::chrono::steady_clock;
    // With no argument the mode is empty, which falls through to the usage message and exit code
    // 2.
    const std::string mode = argc > 1 ? argv[1] : "";
    // "write" needs exactly a kind and a path; any other count reaches the usage check below,
    // which rejects "write" too.
    if (mode == "write" && argc == 4) {
        static const std::map<std::string, test::CraftedEpub> kinds = {
            {"entity", test::CraftedEpub::EntityUsedManyTimes}, {"nested", test::CraftedEpub::NestedEntities},
            {"alt-default", test::CraftedEpub::DefaultedAltText},
            {"pictures", test::CraftedEpub::ManyPictures},      {"svg-far", test::CraftedEpub::SvgSizeFarIn},
            {"jpeg-far", test::CraftedEpub::JpegSizeFarIn},     {"near-2-62", test::CraftedEpub::StatedNear2To62},
            {"bomb", test::CraftedEpub::Bomb},                  {"padded", test::CraftedEpub::PaddedPictures},
            {"large-drawing", test::CraftedEpub::LargeDrawing}, {"strip", test::CraftedEpub::TallStrip},
            {"claiming", test::CraftedEpub::ClaimingMore}, {"costly", test::CraftedEpub::CostlyPictures},
        };
        static const std::map<std::string, test::CraftedChapter> chapters = {
            {"tall-png", test::CraftedChapter::TallPngNamedManyTimes},
            {"tall-gif", test::CraftedChapter::TallGifNamedManyTimes},
            {"empty-anchors", test::CraftedChapter::ManyEmptyAnchors},
            {"anchored-words", test::CraftedChapter::ManyAnchoredWords},
            {"bold-letters", test::CraftedChapter::ManyBoldLetters},
            {"styled-paragraphs", test::CraftedChapter::ManyStyledParagraphs},
            {"table-rows", test::CraftedChapter::ManyTableRows},
            {"list-items", test::CraftedChapter::ManyListItems},
            {"empty-rows", test::CraftedChapter::ManyEmptyRows},
            {"headings", test::CraftedChapter::ManyHeadings},
            {"attribute-defaults", test::CraftedChapter::AttributeDefaults},
            {"element-declarations", test::CraftedChapter::ElementDeclarations},
            {"entity-declarations", test::CraftedChapter::EntityDeclarations},
            {"huge-subset", test::CraftedChapter::HugeSubset},
            {"many-attributes", test::CraftedChapter::ManyAttributes},
            {"attribute-value", test::CraftedChapter::HugeAttributeValue},
            {"end-tags", test::CraftedChapter::EndTagsClosingNothing},
            {"deep-lists", test::CraftedChapter::DeepNestedLists},
            {"latin-word", test::CraftedChapter::HugeLatinWord},
            {"cjk-run", test::CraftedChapter::JoinedCjkRun},
            {"combining", test::CraftedChapter::CombiningMarks},
            {"spaces", test::CraftedChapter::IdeographicSpaces},
            {"tiny-chapters", test::CraftedChapter::ManyTinyChapters},
        };
        // Each entry's options are given by position: the zip's craft first, then its counts;
        // 60ull << 20 is 62,914,560 bytes.
        static const std::map<std::string, test::ZipCraftOptions> zips = {
            {"zip-records", {test::ZipCraft::FalseRecordsToDirectory, 70000}},
            {"zip-records-more", {test::ZipCraft::FalseRecordsOneTooMany, 20000}},
            {"zip-kernel", {test::ZipCraft::OneKernel, 2000, 60ull << 20}},
            {"zip-overlap", {test::ZipCraft::PairsOverlapInLocal, 500}},
            {"zip-sizes", {test::ZipCraft::SizesPastFile}},
            {"zip-names", {test::ZipCraft::ManyNames, 70000, 0, 20000}},
        };
        std::string problem;
        // The zip, chapter and book tables share no names, so the order of these lookups only
        // decides which table is searched first.
        if (zips.count(argv[2])) {
            if (!test::makeCraftedZip(argv[3], zips.at(argv[2]), &problem)) {
                std::fprintf(stderr, "cannot make %s: %s\n", argv[2], problem.c_str());
                return 1;
            }
            return 0;
        }
        if (chapters.count(argv[2])) {
            if (!test::makeCraftedChapterEpub(argv[3], chapters.at(argv[2]), &problem)) {
                std::fprintf(stderr, "cannot make %s: %s\n", argv[2], problem.c_str());
                return 1;
            }
            return 0;
        }
        // An unknown name fails the count and is reported like a failed write, with exit code 1.
        if (!kinds.count(argv[2]) || !test::makeCraftedEpub(argv[3], kinds.at(argv[2]), &problem)) {
            std::fprintf(stderr, "cannot make %s: %s\n", argv[2], problem.c_str());
            return 1;
        }
        return 0;
    }
    // Exit code 2 marks wrong usage, apart from the 1 of a failed write; "read" and "through" both
    // need a path.
    if ((mode != "read" && mode != "through") || argc < 3) {
        std::fprintf(stderr, "usage: %s write <kind> <path> | read <path> [item [through]] | through <path>\n",
                     argv[0]);
        return 2;
    }
    // Set before any book is opened, so that every timing below runs with the same freed-memory
    // and time-zone handling as the benchmarks.
    core::HeapPolicy::retainFreedMemory();
    core::LocalZone::readOnce();
    if (mode == "through") {
        const auto t0 = Clock::now();
        auto book = EpubBook::openHere(argv[2]);
        const auto t1 = Clock::now();
        size_t units = 0, damaged = 0;
        // A book that does not open gives zero items, so the loop and the contents are skipped and
        // zeros are printed, still with exit code 0.
        const size_t items = book ? book->spineCount() : 0;
        for (size_t i = 0; i < items; ++i) {
            const auto chapter = book->chapter(i);
            units += chapter ? chapter->text.size() : 0;
            // Adds 1 when the item did not read at all or read damaged, so the count covers both
            // cases.
            damaged += !chapter || chapter->damaged;
        }
        const auto t2 = Clock::now();
        // The contents are built only after every item has been read, and are timed on their own
        // from t2 to t3.
        const size_t rows = book ? book->contents().size() : 0;
        const auto t3 = Clock::now();
        std::printf("opened in %.3f s; %zu items read in %.3f s (%zu units, %zu damaged or unreadable); contents of %zu "
                    "rows in %.3f s\n",
                    std::chrono::duration<double>(t1 - t0).count(), items,
                    std::chrono::duration<double>(t2 - t1).count(), units, damaged, rows,
                    std::chrono::duration<double>(t3 - t2).count());
        return 0;
    }
    // The item defaults to 1, the second spine item, which is the one the crafted chapter books
    // are measured by.
    const size_t item = argc > 3 ? std::stoul(argv[3]) : 1;
    // "through" is honoured only as the fourth argument, after an explicit item, as in "read
    // book.epub 1 through".
    const bool through = argc > 4 && std::string(argv[4]) == "through";
    const auto t0 = Clock::now();
    std::string word;
    // On failure the reason lands in word and is printed; the exit stays 0, so a script weighing
    // the run sees a normal end.
    auto book = EpubBook::openHere(argv[2], &word);
    if (!book) {
        std::printf("open: %s\n", word.c_str());
        return 0;
    }
    auto chapter = book->chapter(item, &word);
    // t1 spans the open and the item's read together: the time to the first text.
    const auto t1 = Clock::now();
    if (!chapter) {
        std::printf("first text: none (%s) after %.3f s\n", word.c_str(), std::chrono::duration<double>(t1 - t0).count());
        return 0;
    }
    // As the reader's main thread lays it out: the pictures' room only.
    ContentManager cm;
    // Same set-up as the benchmark's first page: a phone's configuration at 320 x 480 with picture
    // decoding off, so layout reserves the pictures' room only.
    auto config = std::make_shared<RZConfig>(DeviceKind::Phone);
    config->setCanvasSize({320, 480});
    cm.setRzConfig(config);
    cm.setupConfig();
    cm.setDecodesPictures(false);
    const PageMarks marks(std::make_shared<const TextMarks>(chapter->marks));
    gfx::BitmapContext ctx({320, 480}, 2, true);
    // Position -1 asks for the first page, as the benchmark's first page does.
    auto page = cm.getBackwardPageContent(chapter->text, -1, ctx, &marks);
    const auto t2 = Clock::now();
    // Its pictures decoded (as the reader's worker does) and the page laid
    // out again with them.
    size_t wanted = page ? page->picturesWanted.size() : 0;
    // The second layout happens only when the first one asked for pictures; otherwise wanted stays
    // 0 and t3 - t2 measures nothing.
    if (page && wanted > 0) {
        for (const PictureWant& want : page->picturesWanted)
            marks.decodeWanted(want, 1);
        page = cm.getBackwardPageContent(chapter->text, -1, ctx, &marks);
        // Releases with the same 1 that each decodeWanted call was given, once the second layout
        // is done and before the last page is laid out.
        marks.unpin(1);
    }
    const auto t3 = Clock::now();
    // The page before the text's end: where a reader opened at the chapter's
    // end, or turning back into it, starts.
    auto last = cm.getForwardPageContent(chapter->text, static_cast<int64_t>(chapter->text.size()), ctx, &marks);
    const auto t4 = Clock::now();
    std::printf("first text: %zu units, %zu pictures%s, %.3f s; first page: %s, %.3f s more; its %zu pictures in: "
                "%.3f s more; last page: %s, %.3f s more\n",
                chapter->text.size(), chapter->marks.pictures.size(), chapter->damaged ? ", damaged" : "",
                std::chrono::duration<double>(t1 - t0).count(), page ? "laid out" : "none",
                std::chrono::duration<double>(t2 - t1).count(), wanted, std::chrono::duration<double>(t3 - t2).count(),
                last ? "laid out" : "none", std::chrono::duration<double>(t4 - t3).count());
    if (!through)
        return 0;
    // Every page of every item, each with its pictures.
    size_t pages = 0;
    // Items that do not read are skipped and add no pages to the count.
    for (size_t i = 0; i < book->spineCount(); ++i) {
        const auto each = book->chapter(i);
        if (!each)
            continue;
        const PageMarks eachMarks(std::make_shared<const TextMarks>(each->marks));
        int64_t position = -1;
        // Each page starts where the previous one ended, beginning at -1; the loop stops when
        // layout returns no page.
        while (auto p = cm.getBackwardPageContent(each->text, position, ctx, &eachMarks)) {
            ++pages;
            if (!p->picturesWanted.empty()) {
                for (const PictureWant& want : p->picturesWanted)
                    eachMarks.decodeWanted(want, 1);
                // The page is laid out again at the same position with its pictures decoded, so
                // its end reflects their real sizes before the next page starts from it.
                p = cm.getBackwardPageContent(each->text, position, ctx, &eachMarks);
                eachMarks.unpin(1);
            }
            position = p->end;
        }
    }
    // Timed from t0, so the total includes the open, the first-page work and the last page as well
    // as paging the whole book.
    std::printf("whole book: %zu pages with their pictures, %.3f s from the start\n", pages,
                std::chrono::duration<double>(Clock::now() - t0).count());
    return 0;
}
