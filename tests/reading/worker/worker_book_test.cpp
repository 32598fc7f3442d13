// A book read by confined workers reads as the book read in this process,
// and a worker can reach nothing the reader has: its files, its network,
// its environment.

#include "WorkerProbe.h"
#include "platform/device/Device.h"
#include "platform/gfx/PictureMaking.h"
#include "platform/process/ConfinedProcess.h"
#include "reading/epub/EpubBook.h"
#include "reading/local/EpubLocalBook.h"
#include "reading/local/LocalCovers.h"
#include "reading/worker/BookCodec.h"
#include "reading/worker/BookWorker.h"
#include "reading/worker/OutsidePictureWorkers.h"
#include "reading/worker/WorkerPictures.h"
#include "support/CraftedEpubs.h"
#include "support/EpubBooks.h"
#include "support/Patience.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cairo.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/syscall.h>
#include <tuple>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pw::test {
namespace {

using namespace worker;

bool samePixels(const gfx::Image& a, const gfx::Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight())
        return false;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x)
            if (!(a.pixelAt(x, y) == b.pixelAt(x, y)))
                return false;
    return true;
}

std::optional<gfx::Image> pixelsOf(const TextPicture& p) {
    PictureCost cost;
    const int w = static_cast<int>(p.pixelSize.width), h = static_cast<int>(p.pixelSize.height);
    return p.load ? p.load({w, h, 0, h}, cost) : std::nullopt;
}

class WorkerBookTest : public ::testing::Test {
protected:
    void SetUp() override {
        EpubOptions options;
        options.chapters = 8;
        options.pictures = true;
        options.tallPicture = true;
        options.anchors = true;
        options.nestedContents = true;
        options.mixedMarkup = true;
        options.cover = EpubCoverKind::Declared;
        std::string problem;
        auto made = makeEpub(m_dir / "book.epub", options, &problem);
        ASSERT_TRUE(made) << problem;
        m_made = *made;
    }

    TempDir m_dir{"pw-worker-book"};
    MadeEpub m_made;
};

TEST_F(WorkerBookTest, ABookReadByWorkersReadsAsTheBookReadHere) {
    const auto here = EpubBook::openHere(m_made.path);
    const auto there = EpubBook::open(m_made.path);
    ASSERT_TRUE(here);
    ASSERT_TRUE(there);
    EXPECT_EQ(there->title(), here->title());
    EXPECT_EQ(there->author(), here->author());
    ASSERT_EQ(there->spineCount(), here->spineCount());
    for (size_t i = 0; i < here->spineCount(); ++i)
        EXPECT_EQ(there->spineWeight(i), here->spineWeight(i)) << i;
    EXPECT_EQ(there->totalWeight(), here->totalWeight());

    const auto rows = there->contents(), ownRows = here->contents();
    ASSERT_EQ(rows.size(), ownRows.size());
    ASSERT_FALSE(rows.empty());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].title, ownRows[i].title) << i;
        EXPECT_EQ(rows[i].depth, ownRows[i].depth) << i;
        EXPECT_EQ(rows[i].spineIndex, ownRows[i].spineIndex) << i;
        EXPECT_EQ(rows[i].anchor, ownRows[i].anchor) << i;
    }

    size_t pictures = 0;
    for (size_t i = 0; i < here->spineCount(); ++i) {
        SCOPED_TRACE(i);
        const auto a = there->chapter(i), b = here->chapter(i);
        ASSERT_EQ(static_cast<bool>(a), static_cast<bool>(b));
        if (!a)
            continue;
        EXPECT_TRUE(a->text == b->text);
        EXPECT_EQ(a->title, b->title);
        EXPECT_EQ(a->damaged, b->damaged);
        EXPECT_EQ(a->anchors, b->anchors);
        ASSERT_EQ(a->marks.styles.size(), b->marks.styles.size());
        for (size_t k = 0; k < a->marks.styles.size(); ++k) {
            EXPECT_EQ(a->marks.styles[k].start, b->marks.styles[k].start);
            EXPECT_EQ(a->marks.styles[k].length, b->marks.styles[k].length);
            EXPECT_EQ(a->marks.styles[k].flags, b->marks.styles[k].flags);
        }
        ASSERT_EQ(a->marks.pictures.size(), b->marks.pictures.size());
        for (size_t k = 0; k < a->marks.pictures.size(); ++k) {
            const TextPicture &p = a->marks.pictures[k], &q = b->marks.pictures[k];
            EXPECT_EQ(p.index, q.index);
            EXPECT_EQ(p.pixelSize, q.pixelSize);
            EXPECT_EQ(p.parts, q.parts);
            EXPECT_EQ(p.bytes, q.bytes);
            EXPECT_EQ(p.fileId, q.fileId);
            EXPECT_EQ(p.drawing, q.drawing);
            EXPECT_EQ(p.wholePage, q.wholePage);
            EXPECT_TRUE(p.alt == q.alt);
            if (!pictureAdmitted(q))
                continue;
            const auto mine = pixelsOf(p), own = pixelsOf(q);
            ASSERT_EQ(static_cast<bool>(mine), static_cast<bool>(own));
            if (own) {
                EXPECT_TRUE(samePixels(*mine, *own));
                ++pictures;
            }
        }
    }
    EXPECT_GE(pictures, 3u) << "the PNG, the JPEG and the GIF of the first chapters";

    const auto size = there->coverSize();
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, *here->coverSize());
    const auto cover = there->cover({60, 80}), own = here->cover({60, 80});
    ASSERT_TRUE(cover && own);
    EXPECT_TRUE(samePixels(*cover, *own));
}

// Chapters asked in any order read as they read here: read through (the
// worker reads the next one ahead), then a jump, a step back, the same one
// twice, a first pages' read in the middle of reading through.
TEST_F(WorkerBookTest, ChaptersAskedInAnyOrderReadAsTheyReadHere) {
    struct Ask {
        size_t index;
        bool start;
    };
    struct Order {
        const char* name;
        std::vector<Ask> asks;
    };
    const std::vector<Order> orders = {
        {"through", {{0, false}, {1, false}, {2, false}, {3, false}, {4, false}}},
        {"through, then a jump past the one read ahead", {{1, false}, {2, false}, {5, false}, {4, false}}},
        {"through, then back", {{2, false}, {3, false}, {2, false}, {3, false}, {4, false}}},
        {"the same twice", {{3, false}, {4, false}, {4, false}, {5, false}}},
        {"through, then the next one's first pages", {{0, false}, {1, false}, {2, true}, {2, false}, {3, false}}},
    };
    const auto here = EpubBook::openHere(m_made.path);
    ASSERT_TRUE(here);
    ASSERT_GE(here->spineCount(), 6u);
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        const auto there = EpubBook::open(m_made.path);
        ASSERT_TRUE(there);
        for (const Ask& ask : order.asks) {
            SCOPED_TRACE(ask.index);
            const auto a = ask.start ? there->chapterStart(ask.index) : there->chapter(ask.index);
            const auto b = ask.start ? here->chapterStart(ask.index) : here->chapter(ask.index);
            ASSERT_TRUE(a && b);
            EXPECT_TRUE(a->text == b->text);
            EXPECT_EQ(a->title, b->title);
            EXPECT_EQ(a->anchors, b->anchors);
            EXPECT_EQ(a->continues, b->continues);
            EXPECT_EQ(a->marks.styles.size(), b->marks.styles.size());
            EXPECT_EQ(a->marks.pictures.size(), b->marks.pictures.size());
        }
    }
}

// Whether process `pid` sleeps (its read ahead done, it waits for a request:
// it sleeps nowhere else while it reads).
bool workerSleeps(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

// Opens the book in `worker` as the reader does, its answer read and let go.
bool openedIn(BookWorker& worker) {
    Job open;
    open.kind = Kind::Open;
    open.cpuSeconds = 8;
    open.memoryBytes = 128ull << 20;
    open.body.most = 1 << 20;
    open.body.take = [](PayloadReader& in, std::string&) {
        std::string rest(in.left(), 0);
        return in.getBytes(rest.data(), rest.size());
    };
    return worker.ask(std::move(open)).answered();
}

// A chapter read ahead and kept is the answer to a request for that item
// only: a jump elsewhere, or the first pages of it, once the worker has
// read the next one ahead and waits, reads what was asked.
TEST_F(WorkerBookTest, AChapterReadAheadAnswersOnlyARequestForIt) {
    const auto here = EpubBook::openHere(m_made.path);
    ASSERT_TRUE(here);
    ASSERT_GE(here->spineCount(), 6u);
    const auto file = WorkerFile::open(m_made.path);
    ASSERT_TRUE(file);
    BookWorker worker(file, true);
    ASSERT_TRUE(openedIn(worker));
    auto chapterOf = [&](uint64_t index, uint8_t flags) -> std::optional<EpubChapter> {
        PayloadWriter payload;
        payload.put<uint64_t>(index);
        payload.put<uint8_t>(flags);
        Job job;
        job.kind = Kind::Chapter;
        job.payload = std::move(payload.bytes());
        job.cpuSeconds = 8;
        job.memoryBytes = 128ull << 20;
        job.worksOn = flags == kChapterThenNext;
        std::optional<EpubChapter> chapter;
        job.body.most = 64ull << 20;
        job.body.take = [&](PayloadReader& in, std::string& why) {
            chapter = decodeChapter(in, &why);
            return chapter.has_value();
        };
        if (!worker.ask(std::move(job)).answered())
            return std::nullopt;
        return chapter;
    };
    struct Jump {
        uint64_t to;
        uint8_t flags;
    };
    for (const Jump jump : {Jump{4, 0}, Jump{2, kChapterStart}, Jump{1, kChapterThenNext}}) {
        SCOPED_TRACE(std::to_string(jump.to) + " asked " + std::to_string(jump.flags));
        const auto first = chapterOf(1, kChapterThenNext);
        ASSERT_TRUE(first);
        const pid_t pid = worker.pid();
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitUntilDue([&] { return workerSleeps(pid); })) << "the worker never went idle";
        const auto got = chapterOf(jump.to, jump.flags);
        const auto own = jump.flags == kChapterStart ? here->chapterStart(jump.to) : here->chapter(jump.to);
        ASSERT_TRUE(got && own);
        EXPECT_TRUE(got->text == own->text) << "another chapter's text came";
        EXPECT_EQ(got->continues, own->continues);
    }
}

// A request for a chapter's first pages that finds the worker reading that
// chapter ahead is answered with its first pages, not with the whole chapter
// the read ahead would make: the read ahead stops for it. The chapter holds
// more pictures than its first pages size (a hundred and fifty, each a file
// of its own), so its first pages are not the whole of it. The real worker
// is spoken to over its socket here: both requests go in one write, so the
// second waits in the socket before the read ahead begins, whatever the
// machine's load.
TEST_F(WorkerBookTest, AChaptersFirstPagesAskedWhileItIsReadAheadAreItsFirstPages) {
    std::map<std::string, std::string> pictures;
    std::string many = "<html><body><h1>图多</h1>";
    for (int i = 0; i < 150; ++i) {
        const auto png = gfxtest::pngOf(8, 6, [i](int x, int y) {
            return gfx::Pixel{uint8_t(i), uint8_t(x * 30), uint8_t(y * 40), 255};
        });
        const std::string name = "p" + std::to_string(i) + ".png";
        pictures["OEBPS/text/" + name] = std::string(png.begin(), png.end());
        many += "<p>第" + std::to_string(i) + "段</p><p><img src='" + name + "' alt='" + name + "'/></p>";
    }
    many += "</body></html>";
    const std::string plain = "<html><body><p>前</p></body></html>";
    std::string problem;
    const auto path = m_dir / "many.epub";
    ASSERT_TRUE(writeEpubOfDocuments(path, {plain, plain, many, plain}, pictures, &problem)) << problem;
    const auto here = EpubBook::openHere(path.string());
    ASSERT_TRUE(here);
    const auto own = here->chapterStart(2);
    ASSERT_TRUE(own);
    ASSERT_TRUE(own->continues) << "the chapter's first pages are the whole of it";

    std::string why;
    process::Launch launch;
    launch.program = workerProgram();
    auto child = process::launchConfined(launch, &why);
    ASSERT_TRUE(child) << why;
    struct Ended {
        process::Child& child;
        ~Ended() { process::endChild(child, true); }
    } ended{*child};
    const int socket = child->socket;
    auto deadline = [] { return Clock::now() + std::chrono::seconds(static_cast<int>(kAnswerSeconds)); };
    FrameHead head;
    std::string payload;
    ASSERT_EQ(awaitFrame(socket, head, payload, 1 << 16, deadline(), {}), Waited::Answered);
    ASSERT_EQ(head.kind, Kind::Ready) << payload;
    const auto file = WorkerFile::open(path.string());
    ASSERT_TRUE(file);
    FrameHead attach;
    attach.kind = Kind::Attach;
    attach.number = 1;
    attach.cpuSeconds = 1;
    ASSERT_TRUE(sendFrame(socket, attach, "many.epub", file->fd.get()));
    ASSERT_EQ(awaitFrame(socket, head, payload, 1 << 16, deadline(), {}), Waited::Answered);
    ASSERT_EQ(head.kind, Kind::Answered) << payload;
    FrameHead open;
    open.kind = Kind::Open;
    open.number = 2;
    open.cpuSeconds = 8;
    ASSERT_TRUE(sendFrame(socket, open, ""));
    BodyRead skipped{1 << 20, [](PayloadReader& in, std::string&) {
                         std::string rest(in.left(), 0);
                         return in.getBytes(rest.data(), rest.size());
                     }};
    ASSERT_EQ(awaitFrame(socket, head, payload, 1 << 16, deadline(), {}, &skipped), Waited::Answered);
    ASSERT_EQ(head.kind, Kind::Answered) << payload;

    // Item 1 whole with the next read ahead, then item 2's first pages.
    std::string both;
    for (const auto& [index, flags, number] : {std::tuple<uint64_t, uint8_t, uint32_t>{1, kChapterThenNext, 3},
                                               std::tuple<uint64_t, uint8_t, uint32_t>{2, kChapterStart, 4}}) {
        PayloadWriter asked;
        asked.put<uint64_t>(index);
        asked.put<uint8_t>(flags);
        FrameHead request;
        request.kind = Kind::Chapter;
        request.number = number;
        request.cpuSeconds = 8;
        request.payloadBytes = asked.bytes().size();
        both.append(reinterpret_cast<const char*>(&request), sizeof request);
        both += asked.bytes();
    }
    ASSERT_EQ(write(socket, both.data(), both.size()), static_cast<ssize_t>(both.size()));
    std::optional<EpubChapter> chapter;
    BodyRead decoded{64ull << 20, [&](PayloadReader& in, std::string& bad) {
                         chapter = decodeChapter(in, &bad);
                         return chapter.has_value();
                     }};
    ASSERT_EQ(awaitFrame(socket, head, payload, 1 << 16, deadline(), {}, &decoded), Waited::Answered);
    ASSERT_EQ(head.number, 3u);
    ASSERT_TRUE(chapter) << payload;
    EXPECT_TRUE(chapter->text == here->chapter(1)->text);
    chapter.reset();
    ASSERT_EQ(awaitFrame(socket, head, payload, 1 << 16, deadline(), {}, &decoded), Waited::Answered);
    ASSERT_EQ(head.number, 4u);
    ASSERT_TRUE(chapter) << payload;
    EXPECT_TRUE(chapter->continues) << "the whole chapter came for its first pages";
    EXPECT_EQ(chapter->text.size(), own->text.size());
    EXPECT_TRUE(chapter->text == own->text);
    EXPECT_EQ(chapter->marks.pictures.size(), own->marks.pictures.size());
}

// A drawing with a gradient and text, drawn by the book's worker as the
// drawing process draws it: the worker's confinement leaves it its fonts.
TEST_F(WorkerBookTest, ADrawingIsDrawnInTheWorkerWithItsText) {
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='240' height='80'>"
        "<defs><linearGradient id='g'><stop offset='0' stop-color='#ffffff'/><stop offset='1' stop-color='#dddddd'/>"
        "</linearGradient></defs><rect width='240' height='80' fill='url(#g)'/>"
        "<text x='10' y='55' font-size='40' fill='#000000'>图 Ag</text></svg>";
    std::string problem;
    const auto path = m_dir / "drawing.epub";
    ASSERT_TRUE(writeEpubOfDocuments(path, {"<html><body><p>前</p><img src='d.svg' alt='画'/><p>后</p></body></html>"},
                                     {{"OEBPS/text/d.svg", svg}}, &problem))
        << problem;
    const auto there = EpubBook::open(path.string()), here = EpubBook::openHere(path.string());
    ASSERT_TRUE(there && here);
    const auto a = there->chapter(0), b = here->chapter(0);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->marks.pictures.size(), 1u);
    ASSERT_EQ(b->marks.pictures.size(), 1u);
    const auto drawn = pixelsOf(a->marks.pictures[0]), own = pixelsOf(b->marks.pictures[0]);
    ASSERT_TRUE(drawn && own);
    EXPECT_TRUE(samePixels(*drawn, *own));
    int ink = 0;
    for (int y = 0; y < drawn->pixelHeight(); ++y)
        for (int x = 0; x < drawn->pixelWidth(); ++x)
            ink += drawn->pixelAt(x, y).r < 100;
    EXPECT_GT(ink, 200) << "the text was not drawn";
}

TEST_F(WorkerBookTest, AWorkerReachesNoFileNetworkOrVariableOfTheReaders) {
    // The reader's own descriptor of the book, moved on: the worker's is its own.
    const auto file = WorkerFile::open(m_made.path);
    ASSERT_TRUE(file);
    ASSERT_EQ(lseek(file->fd.get(), 1234, SEEK_SET), 1234);
    BookWorker worker(file, true);
    // The book opened, its zip holding the worker's descriptor: still once.
    ASSERT_TRUE(openedIn(worker));
    test::expectConfinedAsAWorker(worker, "a book's worker");
    EXPECT_EQ(lseek(file->fd.get(), 0, SEEK_CUR), 1234) << "the worker moved the reader's offset";
}

// The workers that decode pictures from outside the reader (downloads, and
// any drawing the reader's own process is handed) are confined as a book's.
TEST_F(WorkerBookTest, AWorkerDecodingPicturesFromOutsideReachesNoMore) {
    withOutsideWorkerForTests([](BookWorker& worker) {
        ProbeAnswer a;
        test::expectConfinedAsAWorker(worker, "a worker decoding pictures from outside", &a);
        // A large picture's bytes come as a memfd the reader made: sealed
        // against every change before the worker held it.
        const int seals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
        EXPECT_EQ(a.fileSeals, seals) << "the picture's memfd is not sealed as it should be";
    });
}

// The book's cover picture is 300 x 400 pixels: kept at the shelf's place on
// each device at the screen's scale (a tablet's tile of 120 x 150 points, a
// phone's 74 x 92), never past it.
TEST_F(WorkerBookTest, ACoverIsKeptAsThePicturesPixelsAtTheShelfsSizeNeverAsTheBooksBytes) {
    const auto book = EpubBook::open(m_made.path);
    ASSERT_TRUE(book);
    ASSERT_EQ(*book->coverSize(), (gfx::Size{300, 400}));
    const auto path = m_dir / "cover.jpg";
    const device::ScreenMetrics saved = device::Device::current().screen();
    const struct {
        const char* device;
        device::ScreenMetrics screen;
        int width, height;
    } cases[] = {
        {"a tablet", {768, 1024, 1}, 120, 150},
        {"a tablet at twice", {768, 1024, 2}, 240, 300},
        {"a phone", {320, 480, 1}, 74, 92},
        {"a phone at twice", {375, 667, 2}, 148, 184},
        {"a phone at three times", {414, 736, 3}, 222, 276},
    };
    for (const auto& c : cases) {
        device::Device::current().setScreen(c.screen);
        ASSERT_TRUE(LocalCovers::makeFromBook(*book, path)) << c.device;
        EXPECT_TRUE(LocalCovers::isOurs(path)) << c.device;
        const auto kept = gfx::Image::fromFile(path.string());
        ASSERT_TRUE(kept) << c.device;
        EXPECT_EQ(std::make_pair(kept->pixelWidth(), kept->pixelHeight()), std::make_pair(c.width, c.height))
            << c.device;
    }
    device::Device::current().setScreen(saved);
    // The book's own bytes are no cover of the shelf's making.
    const auto bytes = m_dir.write("raw.png", std::string(m_made.coverBytes.begin(), m_made.coverBytes.end()));
    EXPECT_FALSE(LocalCovers::isOurs(bytes));
}

// Three books tapped one right after another, once the app's workers are
// up, wait for no worker's start (a start is a tenth of a second to half a
// second), and each reads; a fourth right after them is read too.
TEST_F(WorkerBookTest, ThreeBooksTappedOneAfterAnotherWaitForNoWorkersStart) {
    prepareWorker(); // as the app's main does
    ASSERT_TRUE(waitUntilDue([] { return sparesReady() >= 3u; }));
    const uint64_t waited = workerCounts().waited;
    std::vector<std::shared_ptr<EpubBook>> books;
    for (int tap = 0; tap < 3; ++tap) {
        books.push_back(EpubBook::open(m_made.path));
        ASSERT_TRUE(books.back()) << tap;
        ASSERT_TRUE(books.back()->chapter(0)) << tap;
    }
    EXPECT_EQ(workerCounts().waited, waited) << "a tap waited for a worker's start";
    books.push_back(EpubBook::open(m_made.path));
    ASSERT_TRUE(books.back());
    EXPECT_TRUE(books.back()->chapter(0));
}

// A book past a bound of the whole book says which, in the words the reader
// gives for size elsewhere: a package of a million items is refused as a book
// of too many chapters (never as no EPUB book); contents of a million rows
// keep their first rows, and 目录 says it lists only the chapters those
// reach (its two), as a TXT book's counts its chapters.
TEST_F(WorkerBookTest, ABookPastItsBoundsSaysWhichInTheReadersWords) {
    std::string problem;
    const auto package = makePastBoundsEpub(m_dir / "package.epub", PastBounds::PackageOfAMillionItems, &problem);
    ASSERT_TRUE(package) << problem;
    std::string word;
    EXPECT_FALSE(EpubBook::open(package->path, &word));
    EXPECT_EQ(word, "该书章节过多，无法阅读");

    const auto rows = makePastBoundsEpub(m_dir / "rows.epub", PastBounds::ContentsOfAMillionRows, &problem);
    ASSERT_TRUE(rows) << problem;
    std::shared_ptr<const EpubBook> book = EpubBook::open(rows->path, &word);
    ASSERT_TRUE(book) << word;
    EpubLocalBook local(rows->path, book);
    const LocalContents contents = local.contents(0, -1, {});
    ASSERT_EQ(contents.rows.size(), 65536u);
    EXPECT_EQ(contents.rows.back().title, "第65535");
    EXPECT_EQ(contents.notice, "章节过多，目录仅列出前2章");
    // Its two chapters read as they are.
    const LocalBookRead second = local.neighbour(false, 0, std::nullopt);
    ASSERT_TRUE(second.text);
    EXPECT_EQ(second.text->chapterId, 1);
    EXPECT_FALSE(second.damaged);
}

// A chapter of 100,000 distinct pictures, read by a worker: its first pages
// come from its start, no more than a hundred of its pictures sized, and say
// they continue; its rest, asked for as the reader reaches it, is that text
// and the rest, as the reader's place in it stands.
TEST_F(WorkerBookTest, AChapterOfThousandsOfPicturesComesByItsStartThenItsRest) {
    std::string problem;
    const auto made = makeCraftedChapterEpub(m_dir / "distinct.epub", CraftedChapter::ManyDistinctPictures, &problem);
    ASSERT_TRUE(made) << problem;
    std::string word;
    std::shared_ptr<const EpubBook> book = EpubBook::open(made->path, &word);
    ASSERT_TRUE(book) << word;
    EpubLocalBook local(made->path, book);
    const LocalBookRead first = local.neighbour(false, 0, std::nullopt);
    ASSERT_TRUE(first.text);
    EXPECT_EQ(first.text->chapterId, 1);
    EXPECT_TRUE(first.text->continues);
    EXPECT_FALSE(first.damaged);
    EXPECT_GE(first.text->marks.pictures.size(), 48u);
    EXPECT_LE(first.text->marks.pictures.size(), 100u);
    const LocalBookRead rest = local.continuation(1);
    ASSERT_TRUE(rest.text);
    EXPECT_EQ(rest.text->chapterId, 1);
    EXPECT_FALSE(rest.text->continues);
    ASSERT_GT(rest.text->text.size(), first.text->text.size());
    EXPECT_EQ(rest.text->text.substr(0, first.text->text.size()), first.text->text);
    EXPECT_GT(rest.text->marks.pictures.size(), 10000u);
    // Past it, the next chapter.
    const LocalBookRead next = local.neighbour(false, 1, std::nullopt);
    ASSERT_TRUE(next.text);
    EXPECT_EQ(next.text->chapterId, 2);
}

} // namespace
} // namespace pw::test
