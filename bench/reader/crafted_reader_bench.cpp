// The worst book of each crafted class in the reader, beside a plain book of
// its format, on the app's own threads: how long the main thread is kept from
// its run loop's wait, and how much memory the process takes.
//
// Each book is read in a process of its own (this program started again with
// --one), so that its peak memory is its own. There, on a headless tablet
// window with the real clock: a tap opens the book as the shelf opens it (an
// EPUB book and its stored chapter read on the queue of reads, a TXT or UMD
// book read on the main thread), the reader screen is pushed and lays its page
// out on the main run loop, its neighbours on the preload threads, its
// pictures decoded on the queue of reads and swapped into the page; once the
// first page shows with its pictures, ten taps turn pages forward, then the
// menu's 全文跳转 panel jumps to 50%. The window is drawn every frame by a
// timer of the run loop, as the app draws it after every turn of its loop.
//
// BM_CraftedReader/<class>:
//   main_wait_max_ms  the longest single task (posted call, timer, descriptor
//                     callback) the main run loop ran over all of that.
//                     Target: 100 ms (a tap answered within 0.1 s).
//   peak_MB           the process's peak resident memory (VmHWM). Target: 200 MB.
//   frame_max_ms      the longest of those that drew a frame of the window.
//   first_text_ms     from the tap to the first page's text shown (its pictures
//                     may still be coming). Target: 1 s.
//   first_page_ms     from the tap to the first page shown with its pictures.
//   turns             pages the ten taps turned; jumped: 1 when the jump
//                     landed elsewhere.
// The plain books (plain-epub, plain-txt, plain-umd) run first; after the
// benchmarks a table sets every class beside the plain book of its format,
// with the targets.

#include "foundation/db/BookTB.h"
#include "foundation/db/MainDB.h"
#include "foundation/db/SettingTB.h"
#include "platform/core/Clock.h"
#include "platform/core/HeapPolicy.h"
#include "platform/core/LocalZone.h"
#include "platform/core/Log.h"
#include "platform/core/Operation.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Text.h"
#include "platform/device/Device.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Window.h"
#include "reader/PageBottomMenu.h"
#include "reader/PageHelpMenu.h"
#include "reader/PageSliderMenu.h"
#include "reader/PageViewController.h"
#include "reader/ReaderLogic.h"
#include "reading/local/LocalBook.h"
#include "reading/turn/PageManager.h"
#include "reading/txt/TxtFile.h"
#include "reading/umd/UmdFile.h"
#include "reading/worker/BookWorker.h"
#include "support/CraftedEpubs.h"
#include "support/CraftedLocalBooks.h"
#include "support/CraftedZips.h"
#include "support/EpubBooks.h"
#include "support/SelfChild.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace pw;

constexpr double kScreenWidth = 768, kScreenHeight = 1024;
constexpr int kTurns = 10;
constexpr int kJumpPercent = 50;
constexpr double kTargetWaitMs = 100;
constexpr double kTargetPeakMb = 200;
constexpr double kTargetFirstTextMs = 1000;
// How long the program waits for the reader before it calls a step failed:
// far past any target, so that a slow book is measured, not cut short.
constexpr double kOpenSeconds = 180;
constexpr double kStepSeconds = 60;
// A turn that moved nothing by then is the book's end (or a stuck turn: the
// count of turns says which).
constexpr double kTurnSeconds = 5;

std::filesystem::path craftedFolder() {
    return std::filesystem::temp_directory_path() / "pw-crafted-reader-bench";
}

// ---------------------------------------------------------------------------
// The books.

struct BookClass {
    const char* name;
    int format;            // LocalBook::kEpub, kTxt or kUmd
    const char* plain;     // the peer's name
    std::function<std::optional<int64_t>(const std::filesystem::path&, std::string*)> make; // the stored chapter
};

constexpr int kEpub = LocalBook::kEpub;
constexpr int kTxt = LocalBook::kTxt;
constexpr int kUmd = LocalBook::kUmd;

// The crafted EPUB books keep their crafted item second: the book is left there.
std::function<std::optional<int64_t>(const std::filesystem::path&, std::string*)> craftedEpub(test::CraftedEpub kind) {
    return [kind](const std::filesystem::path& p, std::string* why) -> std::optional<int64_t> {
        if (!test::makeCraftedEpub(p, kind, why))
            return std::nullopt;
        return 1;
    };
}
std::function<std::optional<int64_t>(const std::filesystem::path&, std::string*)>
craftedChapter(test::CraftedChapter kind) {
    return [kind](const std::filesystem::path& p, std::string* why) -> std::optional<int64_t> {
        if (!test::makeCraftedChapterEpub(p, kind, why))
            return std::nullopt;
        return kind == test::CraftedChapter::ManyTinyChapters ? -1 : 1;
    };
}
// A book whose cover is crafted opens at its start: a cover page first in its
// spine shows the cover there.
std::function<std::optional<int64_t>(const std::filesystem::path&, std::string*)> coverEpub(test::CraftedCover kind) {
    return [kind](const std::filesystem::path& p, std::string* why) -> std::optional<int64_t> {
        if (!test::makeCraftedCoverEpub(p, kind, why))
            return std::nullopt;
        return -1;
    };
}
std::function<std::optional<int64_t>(const std::filesystem::path&, std::string*)>
coverUmd(test::CraftedUmdCover kind) {
    return [kind](const std::filesystem::path& p, std::string* why) -> std::optional<int64_t> {
        if (!test::makeCraftedUmdCover(p, kind, why))
            return std::nullopt;
        return -1;
    };
}
std::function<std::optional<int64_t>(const std::filesystem::path&, std::string*)>
craftedZip(test::ZipCraftOptions options) {
    return [options](const std::filesystem::path& p, std::string* why) -> std::optional<int64_t> {
        auto made = test::makeCraftedZip(p, options, why);
        if (!made)
            return std::nullopt;
        return made->pictureUses > 0 ? static_cast<int64_t>(made->pictureChapter) : -1;
    };
}

const std::vector<BookClass>& classes() {
    using test::CraftedChapter;
    using test::CraftedCover;
    using test::CraftedEpub;
    using test::CraftedUmdCover;
    static const std::vector<BookClass> all = {
        {"plain-epub", kEpub, "plain-epub",
         [](const std::filesystem::path& p, std::string* why) -> std::optional<int64_t> {
             test::EpubOptions options;
             options.pictures = true;
             options.tallPicture = true;
             if (!test::makeEpub(p, options, why))
                 return std::nullopt;
             return -1;
         }},
        {"plain-txt", kTxt, "plain-txt",
         [](const std::filesystem::path& p, std::string* why) -> std::optional<int64_t> {
             if (!test::makeCraftedTxt(p, test::CraftedTxt::Plain, 8 * 1024, why))
                 return std::nullopt;
             return -1;
         }},
        {"plain-umd", kUmd, "plain-umd",
         [](const std::filesystem::path& p, std::string* why) -> std::optional<int64_t> {
             if (!test::makeCraftedUmd(p, test::CraftedUmd::Plain, 2000, why))
                 return std::nullopt;
             return -1;
         }},
        {"tall-png", kEpub, "plain-epub", craftedChapter(CraftedChapter::TallPngNamedManyTimes)},
        {"padded", kEpub, "plain-epub", craftedEpub(CraftedEpub::PaddedPictures)},
        {"large-drawing", kEpub, "plain-epub", craftedEpub(CraftedEpub::LargeDrawing)},
        {"pictures", kEpub, "plain-epub", craftedEpub(CraftedEpub::ManyPictures)},
        {"claiming", kEpub, "plain-epub", craftedEpub(CraftedEpub::ClaimingMore)},
        {"strip", kEpub, "plain-epub", craftedEpub(CraftedEpub::TallStrip)},
        {"nested", kEpub, "plain-epub", craftedEpub(CraftedEpub::NestedEntities)},
        {"attribute-defaults", kEpub, "plain-epub", craftedChapter(CraftedChapter::AttributeDefaults)},
        {"huge-subset", kEpub, "plain-epub", craftedChapter(CraftedChapter::HugeSubset)},
        {"many-attributes", kEpub, "plain-epub", craftedChapter(CraftedChapter::ManyAttributes)},
        {"end-tags", kEpub, "plain-epub", craftedChapter(CraftedChapter::EndTagsClosingNothing)},
        {"deep-lists", kEpub, "plain-epub", craftedChapter(CraftedChapter::DeepNestedLists)},
        {"latin-word", kEpub, "plain-epub", craftedChapter(CraftedChapter::HugeLatinWord)},
        {"cjk-run", kEpub, "plain-epub", craftedChapter(CraftedChapter::JoinedCjkRun)},
        {"empty-rows", kEpub, "plain-epub", craftedChapter(CraftedChapter::ManyEmptyRows)},
        {"tiny-chapters", kEpub, "plain-epub", craftedChapter(CraftedChapter::ManyTinyChapters)},
        {"distinct-pictures", kEpub, "plain-epub", craftedChapter(CraftedChapter::ManyDistinctPictures)},
        {"zip-records", kEpub, "plain-epub", craftedZip({test::ZipCraft::FalseRecordsToDirectory, 70000})},
        {"zip-kernel", kEpub, "plain-epub", craftedZip({test::ZipCraft::OneKernel, 2000, 60ull << 20})},
        {"zip-names", kEpub, "plain-epub", craftedZip({test::ZipCraft::ManyNames, 70000, 0, 20000})},
        {"txt-300mb-line", kTxt, "plain-txt",
         [](const std::filesystem::path& p, std::string* why) -> std::optional<int64_t> {
             if (!test::makeCraftedLine(p, test::CraftedLine::SparseLine, test::CraftedEncoding::Utf8, 300ull << 20,
                                        why))
                 return std::nullopt;
             return -1;
         }},
        // NUL bytes, no text: a 4 GB hole before the book (a sparse file), a
        // hole of 2 MB after each of 2,000 chapters.
        {"txt-4gb-hole", kTxt, "plain-txt",
         [](const std::filesystem::path& p, std::string* why) -> std::optional<int64_t> {
             if (!test::makeCraftedLine(p, test::CraftedLine::HoleThenBook, test::CraftedEncoding::Utf8, 4ull << 30,
                                        why))
                 return std::nullopt;
             return -1;
         }},
        {"txt-2000-holes", kTxt, "plain-txt",
         [](const std::filesystem::path& p, std::string* why) -> std::optional<int64_t> {
             if (!test::makeCraftedLine(p, test::CraftedLine::HolesBetween, test::CraftedEncoding::Utf8, 4ull << 30,
                                        why))
                 return std::nullopt;
             return -1;
         }},
        {"umd-120k-blocks", kUmd, "plain-umd",
         [](const std::filesystem::path& p, std::string* why) -> std::optional<int64_t> {
             if (!test::makeCraftedUmd(p, test::CraftedUmd::TinyBlocksOneChapter, 120000, why))
                 return std::nullopt;
             return -1;
         }},
        // Covers: bitmaps past the limits and within them, drawings exported and costly.
        {"cover-8000-declared", kEpub, "plain-epub", coverEpub(CraftedCover::Png8000Declared)},
        {"cover-8000-page", kEpub, "plain-epub", coverEpub(CraftedCover::Png8000MetaAndPage)},
        {"cover-8000-interlaced", kEpub, "plain-epub", coverEpub(CraftedCover::Png8000InterlacedByName)},
        {"cover-16000x4000", kEpub, "plain-epub", coverEpub(CraftedCover::Png16000x4000Palette)},
        {"cover-4000-declared", kEpub, "plain-epub", coverEpub(CraftedCover::Png4000Declared)},
        {"cover-4000-interlaced", kEpub, "plain-epub", coverEpub(CraftedCover::Png4000InterlacedMeta)},
        {"cover-svg-a4", kEpub, "plain-epub", coverEpub(CraftedCover::SvgExportA4)},
        {"cover-svg-viewbox", kEpub, "plain-epub", coverEpub(CraftedCover::SvgExportViewBoxOnly)},
        {"cover-svg-turbulence", kEpub, "plain-epub", coverEpub(CraftedCover::SvgCostlyTurbulence)},
        {"cover-svg-uses", kEpub, "plain-epub", coverEpub(CraftedCover::SvgCostlyNestedUses)},
        {"cover-svg-huge-png", kEpub, "plain-epub", coverEpub(CraftedCover::SvgCostlyEmbeddedHugePng)},
        {"umd-cover-8000-stripes", kUmd, "plain-umd", coverUmd(CraftedUmdCover::Png8000Stripes)},
        {"umd-cover-8000-gradient", kUmd, "plain-umd", coverUmd(CraftedUmdCover::Png8000Gradient)},
        {"umd-cover-8000-interlaced", kUmd, "plain-umd", coverUmd(CraftedUmdCover::Png8000Interlaced)},
        {"umd-cover-4000", kUmd, "plain-umd", coverUmd(CraftedUmdCover::Png4000)},
        // Markup in <style> and <script>, chapters in other encodings, entities.
        {"style-300k-attributes", kEpub, "plain-epub", craftedChapter(CraftedChapter::StyleTagOf300kAttributes)},
        {"style-80k-attributes", kEpub, "plain-epub", craftedChapter(CraftedChapter::StyleTagOf80kAttributes)},
        {"script-nested-tag", kEpub, "plain-epub", craftedChapter(CraftedChapter::ScriptNestedTagOfManyAttributes)},
        {"style-comment-tag", kEpub, "plain-epub", craftedChapter(CraftedChapter::StyleCommentOfATag)},
        {"script-cdata-tag", kEpub, "plain-epub", craftedChapter(CraftedChapter::ScriptCdataOfATag)},
        {"script-cdata-control", kEpub, "plain-epub", craftedChapter(CraftedChapter::ScriptCdataLeftAtAControl)},
        {"utf16le-marked", kEpub, "plain-epub", craftedChapter(CraftedChapter::Utf16LeWithMark)},
        {"utf16be-unmarked", kEpub, "plain-epub", craftedChapter(CraftedChapter::Utf16BeUnmarked)},
        {"utf7", kEpub, "plain-epub", craftedChapter(CraftedChapter::Utf7)},
        {"ebcdic", kEpub, "plain-epub", craftedChapter(CraftedChapter::Ebcdic037)},
        {"utf16le-crafted", kEpub, "plain-epub", craftedChapter(CraftedChapter::Utf16LeCrafted)},
        {"utf16be-unmarked-crafted", kEpub, "plain-epub", craftedChapter(CraftedChapter::Utf16BeUnmarkedCrafted)},
        {"utf7-crafted", kEpub, "plain-epub", craftedChapter(CraftedChapter::Utf7Crafted)},
        {"ebcdic-crafted", kEpub, "plain-epub", craftedChapter(CraftedChapter::Ebcdic037Crafted)},
        {"unknown-encoding", kEpub, "plain-epub", craftedChapter(CraftedChapter::UnknownEncoding)},
        {"entity-ten-deep", kEpub, "plain-epub", craftedChapter(CraftedChapter::EntityNestedTenDeep)},
        {"entity-100kb-often", kEpub, "plain-epub", craftedChapter(CraftedChapter::EntityOf100KbUsedOften)},
        // Drawings: gradient style sheets, sixty costly drawings on one page.
        {"gradient-sheets", kEpub, "plain-epub", craftedEpub(CraftedEpub::GradientNamedManyTimes)},
        {"sixty-drawings", kEpub, "plain-epub", craftedEpub(CraftedEpub::SixtyCostlyDrawings)},
    };
    return all;
}

const char* extensionOf(int format) {
    return format == kEpub ? "epub" : format == kTxt ? "txt" : "umd";
}

// ---------------------------------------------------------------------------
// One book in this process.

struct Measure {
    double waitMaxMs = 0;
    double frameMaxMs = 0; // the longest frame drawn
    std::string waitPhase = "none";
    double firstPageMs = -1;
    double firstTextMs = -1;
    int turns = 0;
    bool jumped = false;
    std::string failed;
};

// The longest task of the main run loop, and the phase it fell in.
// A frame drawn says so, so that the window's drawing is told from the reader's own work.
struct LongestTask : core::RunLoop::TaskObserver {
    Measure* measure = nullptr;
    const char* phase = "open";
    bool drawing = false;
    void taskRan(double seconds) override {
        const double ms = seconds * 1000;
        if (drawing)
            measure->frameMaxMs = std::max(measure->frameMaxMs, ms);
        if (ms > measure->waitMaxMs) {
            measure->waitMaxMs = ms;
            measure->waitPhase = std::string(phase) + (drawing ? "-frame" : "");
        }
        drawing = false;
    }
};

using bench::peakResidentMb;

// Nothing moving, and no screen's slide holding touches back: what a user waits for before the next tap.
bool atRest() {
    const auto& animator = ui::Animator::shared();
    return !animator.isSettling() && !animator.blocksInteraction() &&
           !ui::Application::shared().isIgnoringInteractionEvents();
}

using bench::wallSeconds;

class OneBook {
public:
    OneBook(std::string path, int format, int64_t stored) : m_path(std::move(path)), m_format(format) {
        core::HeapPolicy::retainFreedMemory();
        core::LocalZone::readOnce();
        worker::prepareWorker(); // as the app's main does
        core::Log::setLevel(core::LogLevel::Silent);
        m_home = craftedFolder() / ("home-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_home);
        std::filesystem::create_directories(m_home / "Documents" / "torvane" / "main");
        core::Paths::setHome(m_home);
        core::RunLoop::claimMain();
        device::Device::current().setScreen({kScreenWidth, kScreenHeight, 1});
        ui::Application::shared().reset();
        m_window = ui::View::create<ui::Window>(gfx::Rect(0, 0, kScreenWidth, kScreenHeight));
        m_window->setBackgroundColor(gfx::Color::white());
        m_window->makeKeyAndVisible();
        m_nav = ui::ViewController::create<ui::NavigationController>(ui::ViewController::create());
        m_window->setRootViewController(m_nav);
        MainDB::createMainDBIfNotExists();
        // A reader who has read before: the first reading's help sheet, which
        // the first tap would only close, is not laid over the page.
        SettingTB::saveSettingWithKey(PageHelpMenu::kSettingKey, "off");
        const std::string file = std::filesystem::path(m_path).filename().string();
        BookTB::addLocalBookWithBookName(file, "", file, extensionOf(format), "", &m_bookId);
        if (stored >= 0)
            BookTB::saveBookReadingInfoWithBookId(m_bookId, 0, 1700000000, stored, "", 0);
        ui::Application::shared().runAnimations(1);
    }

    Measure run() {
        auto& loop = core::RunLoop::main();
        m_observer.measure = &m_measure;
        // Every frame drawn, as the app draws after each turn of its loop.
        auto frames = loop.scheduleTimer(ui::Application::kFrameInterval, true,
                                         [this](core::Timer&) {
            m_observer.drawing = true;
            m_compositor.renderFrame();
        });
        loop.setTaskObserver(&m_observer);
        open();
        if (m_measure.failed.empty())
            turnPages();
        if (m_measure.failed.empty())
            jumpToPercent();
        loop.setTaskObserver(nullptr);
        frames->invalidate();
        return m_measure;
    }

private:
    PageViewController* screen() const { return m_screen.get(); }
    bool textShown() const {
        auto* s = screen();
        return s && m_nav->topViewController() == s && s->pageMgr() && s->pageMgr()->currPage();
    }
    bool pageShown() const { return textShown() && !screen()->pageMgr()->awaitsPictures(); }
    // The chapter (a TXT book's chunk, by its first byte) and the page's start in it.
    std::pair<int64_t, int64_t> place() const {
        auto* mgr = screen()->pageMgr();
        const int64_t chapter = m_format == kTxt ? TxtFile::getChunkStartOffset(m_path) : mgr->chapterId();
        return {chapter, mgr->currPage() ? mgr->currPage()->start : -1};
    }
    bool runUntil(const std::function<bool()>& pred, double seconds) {
        return core::RunLoop::main().runUntil(pred, seconds);
    }

    // The reader screen as the app's maker makes it from the shelf's opening.
    void push(std::shared_ptr<PageViewController> p) {
        m_screen = p;
        m_nav->pushViewController(p, true);
    }
    std::shared_ptr<PageViewController> makeScreen(int64_t chapterId, std::u16string content, std::string title) {
        auto p = PageViewController::create();
        p->bookFormat = m_format;
        p->bookId = m_bookId;
        p->rzBookId = BookTB::LocalBookSiteId;
        p->chapterId = chapterId;
        p->filePath = m_path;
        p->content = std::move(content);
        p->contentTitle = std::move(title);
        return p;
    }

    // What the shelf does with a tap on the book.
    void openTapped() {
        const auto info = BookTB::getBookReadingInfoByBookId(m_bookId);
        const int64_t stored = info && info->size() > 5 ? (*info)[4].asInt().value_or(-1) : -1;
        if (m_format == kEpub) {
            auto op = core::Operation::create([this, stored](const core::Operation& self) {
                auto stopped = [&self] { return self.isCancelled(); };
                std::string error;
                auto book = LocalBook::forFile(kEpub, m_path, 0, &error);
                LocalBookRead read;
                if (book && stored >= 0)
                    read = book->textAt({stored, -1, {}}, stopped);
                if (book && !read.text)
                    read = book->firstText(stopped);
                core::RunLoop::runOnMain(
                    [this, book, read = std::move(read), error]() mutable {
                        if (!book || !read.text || !read.text->chapterId) {
                            m_measure.failed = "not opened: " + error;
                            return;
                        }
                        auto p = makeScreen(*read.text->chapterId, std::move(read.text->text),
                                            read.text->title.value_or(""));
                        p->contentMarks = std::move(read.text->marks);
                        p->contentContinues = read.text->continues;
                        p->localBook = book;
                        p->passedOverUnreadable = read.damaged;
                        push(p);
                    },
                    false);
            });
            core::OperationQueue::reads().addOperation(op);
            return;
        }
        if (m_format == kTxt) {
            TxtFile txt;
            txt.loadTxtFile(m_path);
            if (txt.totalLength() == 0 || !txt.canDecode()) {
                m_measure.failed = "not opened";
                return;
            }
            std::optional<std::u16string> text;
            txt.getContent(std::max<int64_t>(stored, 0), text);
            // As the shelf: past more NUL bytes than one read reads.
            if (text && text->empty())
                if (auto book = LocalBook::forFile(kTxt, m_path, txt.totalLength()))
                    if (auto read = book->textAt({std::max<int64_t>(stored, 0), -1, {}}); read.text)
                        text = std::move(read.text->text);
            auto p = makeScreen(0, text.value_or(u""), std::filesystem::path(m_path).stem().string());
            p->txtContentTotalLength = txt.totalLength();
            p->txtLoadAll = TxtFile::isLoadAllContent(m_path);
            push(p);
            return;
        }
        UmdFile umd;
        umd.loadUmdFile(m_path);
        if (!umd.isUmdFile() || umd.umdType() != 1) {
            m_measure.failed = "not a UMD book";
            return;
        }
        umd.getFileInfo();
        umd.getChapters();
        const auto* chapters = umd.chapters();
        if (!chapters || chapters->listChapterOffset().empty()) {
            m_measure.failed = "no chapters";
            return;
        }
        const int64_t offset = chapters->listChapterOffset().front();
        std::u16string text;
        bool cut = false;
        if (!umd.getChapterContent(offset, text, cut)) {
            m_measure.failed = "chapter not read";
            return;
        }
        const std::string title = chapters->getChapterTitle(offset);
        auto p = makeScreen(offset, core::text::toUtf16Lenient(title) + u"\n\n" + text, title);
        p->umdContentTotalLength = umd.contentLength();
        p->umdLastChapterOffset = chapters->listChapterOffset().back();
        p->passedOverUnreadable = cut;
        push(p);
    }

    void open() {
        // The app starts its reading workers as its window comes up; a
        // user's first tap comes after they are ready. None kept: what
        // would be timed is their start, and the measure says so.
        if (!runUntil([] { return worker::sparesReady() >= 3; }, kOpenSeconds)) {
            m_measure.failed = "no spare reading worker was kept";
            return;
        }
        m_observer.phase = "open";
        const double tapped = wallSeconds();
        core::RunLoop::main().post([this] { openTapped(); });
        if (runUntil([this] { return textShown() || !m_measure.failed.empty(); }, kOpenSeconds) &&
            m_measure.failed.empty())
            m_measure.firstTextMs = (wallSeconds() - tapped) * 1000;
        if (!runUntil([this] { return pageShown() || !m_measure.failed.empty(); }, kOpenSeconds)) {
            m_measure.failed = "no first page";
            return;
        }
        if (m_measure.failed.empty())
            m_measure.firstPageMs = (wallSeconds() - tapped) * 1000;
        // The push's slide ends before the first tap, as a user's finger would wait for it.
        runUntil(atRest, kStepSeconds);
    }

    // A finger's tap at a point of the screen: down and up, each a task of the loop.
    void tap(gfx::Point p) {
        auto& loop = core::RunLoop::main();
        loop.post([p] {
            ui::Application::shared().sendTouch(1, ui::TouchPhase::Began, p, core::Clock::shared().monotonic());
        });
        loop.runPending();
        loop.post([p] {
            ui::Application::shared().sendTouch(1, ui::TouchPhase::Ended, p, core::Clock::shared().monotonic());
        });
        loop.runPending();
    }
    void tapView(ui::View* v) {
        m_window->layoutIfNeeded();
        const gfx::Point at = v->convertPointToView(v->bounds().center(), nullptr);
        tap(v->window() ? v->window()->layer()->model().toSuperlayer().apply(at) : at);
    }

    void turnPages() {
        m_observer.phase = "turns";
        for (int i = 0; i < kTurns; ++i) {
            const auto before = place();
            tap({kScreenWidth - 40, kScreenHeight / 2});
            if (!runUntil([&] { return place() != before && pageShown(); }, kTurnSeconds))
                break;
            ++m_measure.turns;
            runUntil(atRest, kStepSeconds);
        }
    }

    void jumpToPercent() {
        m_observer.phase = "jump";
        auto* s = screen();
        tap({kScreenWidth / 2, kScreenHeight / 2});
        if (!runUntil([&] { return s->bottomMenu() && s->bottomMenu()->btnJump && s->pageState() != 0; },
                      kStepSeconds)) {
            m_measure.failed = "no menu";
            return;
        }
        runUntil(atRest, kStepSeconds);
        tapView(s->bottomMenu()->btnJump.get());
        if (!runUntil([&] { return s->sliderMenu() && (s->pageState() & PageStatePercentJump); }, kStepSeconds)) {
            m_measure.failed = "no jump panel";
            return;
        }
        runUntil(atRest, kStepSeconds);
        const auto before = place();
        bool let = false;
        core::RunLoop::main().post([s, &let] {
            s->sliderMenu()->slider->setValue(static_cast<float>(kJumpPercent));
            s->handlSliderMenuSliderChooseEnd();
            let = true;
        });
        // Landed: the jump's read, if it needed one, has come and its page shows
        // (in a short book 50% may be the page already shown).
        if (!runUntil([&] { return let && !s->chapters().reads().waitedUnderWay() && pageShown() && atRest(); },
                      kStepSeconds)) {
            m_measure.failed = "the jump never landed";
            return;
        }
        m_measure.jumped = place() != before;
    }

    std::filesystem::path m_home;
    std::string m_path;
    int m_format;
    int64_t m_bookId = 0;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::NavigationController> m_nav;
    std::shared_ptr<PageViewController> m_screen;
    ui::Compositor m_compositor;
    Measure m_measure;
    LongestTask m_observer;
};

int runOne(const std::string& path, int format, int64_t stored) {
    Measure m;
    {
        OneBook book(path, format, stored);
        m = book.run();
    }
    std::string failed = m.failed.empty() ? "-" : m.failed;
    std::replace(failed.begin(), failed.end(), ' ', '_');
    std::printf("measured wait_ms=%.3f frame_ms=%.3f peak_MB=%.1f first_page_ms=%.3f first_text_ms=%.3f turns=%d "
                "jumped=%d phase=%s failed=%s\n",
                m.waitMaxMs, m.frameMaxMs, peakResidentMb(), m.firstPageMs, m.firstTextMs, m.turns, m.jumped ? 1 : 0,
                m.waitPhase.c_str(), failed.c_str());
    std::fflush(stdout);
    // The process ends here: nothing it holds is worth tearing down one by one.
    std::_Exit(0);
}

// ---------------------------------------------------------------------------
// The benchmarks: each book in a child process.

struct Result {
    bool ran = false;
    double waitMs = 0, frameMs = 0, peakMb = 0, firstPageMs = 0, firstTextMs = 0;
    int turns = 0, jumped = 0;
    std::string phase, failed;
};

std::map<std::string, Result>& results() {
    static std::map<std::string, Result> all;
    return all;
}


std::optional<Result> runChild(const std::string& path, int format, int64_t stored, std::string* why) {
    const std::vector<std::string> arguments = {"--one", path, std::to_string(format), std::to_string(stored)};
    const auto measured = bench::measuredByChild(arguments, "the reader", why);
    if (!measured)
        return std::nullopt;
    const std::string& m = *measured;
    Result r;
    r.ran = true;
    r.waitMs = std::stod(bench::valueOf(m, "wait_ms"));
    r.frameMs = std::stod(bench::valueOf(m, "frame_ms"));
    r.peakMb = std::stod(bench::valueOf(m, "peak_MB"));
    r.firstPageMs = std::stod(bench::valueOf(m, "first_page_ms"));
    r.firstTextMs = std::stod(bench::valueOf(m, "first_text_ms"));
    r.turns = std::stoi(bench::valueOf(m, "turns"));
    r.jumped = std::stoi(bench::valueOf(m, "jumped"));
    r.phase = bench::valueOf(m, "phase");
    r.failed = bench::valueOf(m, "failed");
    return r;
}

void BM_CraftedReader(benchmark::State& state) {
    const BookClass& c = classes().at(static_cast<size_t>(state.range(0)));
    std::filesystem::create_directories(craftedFolder());
    const auto path = craftedFolder() / (std::string(c.name) + "." + extensionOf(c.format));
    const auto storedFile = craftedFolder() / (std::string(c.name) + ".stored");
    int64_t stored = -1;
    if (std::filesystem::exists(path) && std::filesystem::exists(storedFile)) {
        std::ifstream(storedFile) >> stored;
    } else {
        std::string why;
        auto made = c.make(path, &why);
        if (!made) {
            state.SkipWithError(("cannot make the book: " + why).c_str());
            return;
        }
        stored = *made;
        std::ofstream(storedFile) << stored;
    }
    for (auto _ : state) {
        std::string why;
        const double started = wallSeconds();
        auto r = runChild(path.string(), c.format, stored, &why);
        state.SetIterationTime(wallSeconds() - started);
        if (!r) {
            state.SkipWithError(why.c_str());
            return;
        }
        results()[c.name] = *r;
        state.counters["main_wait_max_ms"] = r->waitMs;
        state.counters["frame_max_ms"] = r->frameMs;
        state.counters["peak_MB"] = r->peakMb;
        state.counters["first_page_ms"] = r->firstPageMs;
        state.counters["first_text_ms"] = r->firstTextMs;
        state.counters["turns"] = r->turns;
        state.counters["jumped"] = r->jumped;
        if (!r->failed.empty() && r->failed != "-")
            state.SkipWithError(("the reader: " + r->failed).c_str());
    }
    state.SetLabel(c.name);
}

void printTable() {
    std::printf("\n%-26s %12s %9s %10s %10s   %-10s %12s %9s %10s %10s   %s\n", "class", "wait_max_ms", "peak_MB",
                "first_text", "first_page", "peer", "wait_max_ms", "peak_MB", "first_text", "first_page",
                "targets (100 ms, 200 MB, text in 1 s)");
    for (const auto& c : classes()) {
        const auto it = results().find(c.name);
        if (it == results().end())
            continue;
        const Result& r = it->second;
        const auto peer = results().find(c.plain);
        const bool within = r.waitMs <= kTargetWaitMs && r.peakMb <= kTargetPeakMb &&
                            r.firstTextMs >= 0 && r.firstTextMs <= kTargetFirstTextMs;
        std::printf("%-26s %12.1f %9.1f %10.1f %10.1f   ", c.name, r.waitMs, r.peakMb, r.firstTextMs, r.firstPageMs);
        if (peer != results().end())
            std::printf("%-10s %12.1f %9.1f %10.1f %10.1f   ", c.plain, peer->second.waitMs, peer->second.peakMb,
                        peer->second.firstTextMs, peer->second.firstPageMs);
        else
            std::printf("%-10s %12s %9s %10s %10s   ", c.plain, "-", "-", "-", "-");
        std::printf("%s (longest in %s, frames at most %.1f ms, %d turns%s)\n", within ? "within" : "PAST",
                    r.phase.c_str(), r.frameMs, r.turns,
                    r.jumped ? ", jumped" : ", no jump");
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--one")
        return runOne(argv[2], std::stoi(argv[3]), std::stoll(argv[4]));
    for (size_t i = 0; i < classes().size(); ++i)
        benchmark::RegisterBenchmark(("BM_CraftedReader/" + std::string(classes()[i].name)).c_str(), BM_CraftedReader)
            ->Arg(static_cast<int64_t>(i))
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable();
    return 0;
}
