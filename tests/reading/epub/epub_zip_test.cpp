// Zips made to stop a reader by their own structure: a comment full of false
// end records, entries sharing one deflated kernel or overlapping, counts and
// sizes past the file, tens of thousands of names missed. Each is opened and
// read through within bounds counted, never timed (end records tried,
// directory entries examined, index slots probed, bytes read and inflated,
// the heap at its peak), and says what the user gets.

#include "EpubExpect.h"
#include "reading/epub/EpubArchive.h"
#include "reading/epub/EpubBook.h"
#include "support/CraftedEpubs.h"
#include "support/CraftedZips.h"
#include "support/HeapPeak.h"
#include "support/Patience.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace pw {
namespace {

using namespace pw::test;
using epub::EpubArchive;
using epub::ZipWork;

const char* const kZipUnreadableWord = "读取章节失败";
// Well under the 200 MB a crafted book may take, as a phone has to spare.
constexpr int64_t kZipHeapBound = 64ll << 20;
// The last 64 KB and 22 bytes hold at most this many records of 22 bytes.
constexpr uint64_t kMostRecordsInATail = 65557 / 22 + 1;

class EpubZipTest : public ::testing::Test {
protected:
    CraftedZip make(const ZipCraftOptions& options, const char* name) {
        std::string problem;
        auto made = makeCraftedZip(m_dir / name, options, &problem);
        EXPECT_TRUE(made) << problem;
        return made.value_or(CraftedZip{});
    }

    // Every spine item reads as made: its text, or the word; only what can be
    // read takes a share of the book where the directory shows what cannot
    // (`weighed`: one that lies only in a local header is found out when
    // read). The bytes all
    // of them inflate stay within what the readable ones hold; checked after
    // each, so a bound taken out stops at the first crafted item.
    static void readThrough(const EpubBook& book, const CraftedZip& made, bool weighed = true) {
        ASSERT_EQ(book.spineCount(), made.spineTexts.size());
        if (weighed) {
            EXPECT_EQ(book.totalWeight(), static_cast<int64_t>(made.readableBytes));
        }
        const ZipWork start = ZipWork::now();
        for (size_t i = 0; i < made.spineTexts.size(); ++i) {
            SCOPED_TRACE("spine item " + std::to_string(i));
            std::string word;
            const auto chapter = book.chapter(i, &word);
            ASSERT_LE((ZipWork::now() - start).bytesInflated, made.readableBytes);
            const std::u16string& expected = made.spineTexts[i];
            if (expected.empty()) {
                EXPECT_FALSE(chapter);
                EXPECT_EQ(word, kZipUnreadableWord);
                continue;
            }
            ASSERT_TRUE(chapter) << word;
            if (expected != u"?") {
                EXPECT_TRUE(sameText(chapter->text, expected));
            }
        }
    }

    std::string write(const char* name, const std::string& bytes) { return m_dir.write(name, bytes); }

    TempDir m_dir{"pw-epub-zip"};
};

TEST_F(EpubZipTest, AnEndRecordAmongFalseOnesIsFoundOnceAndItsDirectoryReadOnce) {
    // One entry: the comment's records each name its directory.
    {
        RawZip zip;
        zip.add("only.txt", "只此一物");
        const std::string d = zip.directory();
        const uint64_t realAt = zip.offset() + d.size(), end = realAt + 22 + 0xFFFF;
        std::string comment;
        while (comment.size() + 22 <= 0xFFFF) {
            const uint64_t at = realAt + 22 + comment.size();
            comment += zipEndRecord(1, d.size(), zip.offset(), static_cast<uint16_t>(end - at - 22));
        }
        comment.resize(0xFFFF, 'c');
        const auto path = write("one.zip", zip.finish(comment));
        const ZipWork start = ZipWork::now();
        const auto archive = EpubArchive::open(path);
        ASSERT_TRUE(archive);
        const ZipWork work = ZipWork::now() - start;
        EXPECT_LE(work.entriesExamined, 2u);
        EXPECT_LE(work.recordsTried, kMostRecordsInATail);
        EXPECT_LE(work.bytesRead, 2 * (zip.offset() + d.size() + 22 + 0xFFFF));
        ASSERT_EQ(archive->entryCount(), 1u);
        const auto read = archive->read(0);
        EXPECT_EQ(read.status, EpubArchive::Status::Ok);
        EXPECT_EQ(read.bytes, "只此一物");
    }
    struct Case {
        const char* name;
        ZipCraft craft;
        size_t entries;
        // Directory entries examined at most: one walk to choose the record,
        // one read of the directory it names; the walks of false records
        // naming directories of their own stop at four.
        uint64_t examined;
    };
    const Case cases[] = {
        {"20,000 entries, records naming the directory", ZipCraft::FalseRecordsToDirectory, 20000, 40002},
        {"70,000 entries (ZIP64), records naming the directory", ZipCraft::FalseRecordsToDirectory, 70000, 140002},
        {"20,000 entries, records of nothing", ZipCraft::FalseRecordsNowhere, 20000, 40002},
        {"70,000 entries, records of nothing", ZipCraft::FalseRecordsNowhere, 70000, 140002},
        {"20,000 entries, records of one entry more", ZipCraft::FalseRecordsOneTooMany, 20000, 40002},
        {"70,000 entries (ZIP64), records of one entry more", ZipCraft::FalseRecordsOneTooMany, 70000, 140002},
        {"2,000 entries, records naming 8 copies of the directory", ZipCraft::FalseRecordsShadows, 2000, 8004},
        {"20,000 entries, records naming 8 copies of the directory", ZipCraft::FalseRecordsShadows, 20000, 80004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CraftedZip made = make({c.craft, c.entries}, "records.epub");
        ASSERT_EQ(made.entries, c.entries);
        const HeapPeak heap;
        const ZipWork start = ZipWork::now();
        std::string word;
        const auto book = EpubBook::openHere(made.path, &word);
        const ZipWork work = ZipWork::now() - start;
        EXPECT_LE(work.entriesExamined, c.examined);
        EXPECT_LE(work.recordsTried, kMostRecordsInATail);
        EXPECT_LE(work.bytesRead, 3 * made.fileBytes);
        if (HeapPeak::available()) {
            EXPECT_LE(heap.bytes(), kZipHeapBound);
        }
        if (!made.opens) {
            // Every walk went to false records: the file is no zip.
            EXPECT_FALSE(book);
            EXPECT_EQ(word, EpubBook::kNotEpub);
            continue;
        }
        ASSERT_TRUE(book) << word;
        readThrough(*book, made);
    }
}

TEST_F(EpubZipTest, EntriesOnOneKernelAreRefusedUnread) {
    struct Case {
        const char* name;
        ZipCraftOptions options;
    };
    const Case cases[] = {
        {"2,000 records on one header, 60 MB each", {ZipCraft::OneKernel, 2000, 60ull << 20}},
        {"200 records on one header, 1 MB each", {ZipCraft::OneKernel, 200, 1ull << 20}},
        {"1,000 headers reaching over each other to one kernel of 60 MB", {ZipCraft::KernelBehindHeaders, 1000, 60ull << 20}},
        {"20 headers reaching over each other to one kernel of 4 MB", {ZipCraft::KernelBehindHeaders, 20, 4ull << 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CraftedZip made = make(c.options, "kernel.epub");
        const HeapPeak heap;
        const auto book = EpubBook::openHere(made.path);
        ASSERT_TRUE(book);
        readThrough(*book, made);
        if (HeapPeak::available()) {
            EXPECT_LE(heap.bytes(), kZipHeapBound);
        }
    }
}

TEST_F(EpubZipTest, EntriesWhoseBytesOverlapAreDamagedAndTheRestReads) {
    struct Case {
        const char* name;
        ZipCraftOptions options;
        bool inDirectory; // what the directory alone shows
    };
    const Case cases[] = {
        {"a pair whose first states bytes into the second's header", {ZipCraft::PairsOverlapStated, 1}, true},
        {"500 such pairs", {ZipCraft::PairsOverlapStated, 500}, true},
        {"a pair whose first's local header moves its bytes onto the second's", {ZipCraft::PairsOverlapInLocal, 1}, false},
        {"500 such pairs", {ZipCraft::PairsOverlapInLocal, 500}, false},
        {"the last entry's stated bytes into the directory", {ZipCraft::IntoDirectoryStated, 0}, true},
        {"the last entry's bytes moved into the directory", {ZipCraft::IntoDirectoryMoved, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CraftedZip made = make(c.options, "overlap.epub");
        const auto book = EpubBook::openHere(made.path);
        ASSERT_TRUE(book);
        readThrough(*book, made, c.inDirectory);
        if (made.altText.empty())
            continue;
        // A picture whose bytes are another's shows its alt text.
        const auto chapter = book->chapter(made.pictureChapter);
        ASSERT_TRUE(chapter);
        EXPECT_TRUE(chapter->marks.pictures.empty());
        EXPECT_NE(chapter->text.find(u16(made.altText)), std::u16string::npos);
        EXPECT_NE(chapter->text.find(u"图后"), std::u16string::npos);
    }
}

TEST_F(EpubZipTest, SizesAndPlacesPastTheFileAreLies) {
    const CraftedZip made = make({ZipCraft::SizesPastFile}, "sizes.epub");
    const auto book = EpubBook::openHere(made.path);
    ASSERT_TRUE(book);
    readThrough(*book, made);

    // Directories that cannot hold: no zip, and not one entry examined.
    RawZip zip;
    zip.add("a.txt", "甲");
    zip.add("b.txt", "乙");
    const std::string body = zip.body(), d = zip.directory();
    const uint64_t at = body.size();
    struct Case {
        const char* name;
        std::string tail; // after the body
    };
    const Case cases[] = {
        {"more entries than the directory's bytes hold", d + zipEndRecord(0xFFF0, d.size(), at, 0)},
        {"a directory past its record", d + zipEndRecord(2, d.size() + 100, at, 0)},
        {"a directory past the file", d + zipEndRecord(2, d.size(), 0xFFFFFF00, 0)},
        {"a comment past the file", d + zipEndRecord(2, d.size(), at, 500)},
        {"ZIP64's locator past the file", d + zip64Locator(1ull << 40) + zipEndRecord(0xFFFF, d.size(), at, 0)},
        {"ZIP64's record of 2^40 entries",
         d + zip64EndRecord(1ull << 40, d.size(), at) + zip64Locator(at + d.size()) + zipEndRecord(0xFFFF, d.size(), at, 0)},
        {"ZIP64's record disagreeing with the small one",
         d + zip64EndRecord(2, d.size() - 46, at) + zip64Locator(at + d.size()) + zipEndRecord(2, d.size(), at, 0)},
        {"ZIP64's record with its directory past it",
         d + zip64EndRecord(2, d.size() + 56, at) + zip64Locator(at + d.size()) + zipEndRecord(0xFFFF, 0xFFFFFFFF, at, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = write("lie.zip", body + c.tail);
        const ZipWork start = ZipWork::now();
        EXPECT_FALSE(EpubArchive::open(path));
        const ZipWork work = ZipWork::now() - start;
        EXPECT_EQ(work.entriesExamined, 0u);
        EXPECT_LE(work.bytesRead, 2 * (body.size() + c.tail.size()));
        std::string word;
        EXPECT_FALSE(EpubBook::openHere(path, &word));
        EXPECT_EQ(word, EpubBook::kNotEpub);
        // The same bytes held in memory (a book a program carries).
        const std::string held = body + c.tail;
        EXPECT_FALSE(EpubArchive::openHeld(held));
    }
    // The same two entries with a record that holds read as written, from
    // the file and from memory.
    const std::string whole = zip.finish();
    const auto path = write("true.zip", whole);
    for (const auto& archive : {EpubArchive::open(path), EpubArchive::openHeld(whole)}) {
        ASSERT_TRUE(archive);
        ASSERT_EQ(archive->entryCount(), 2u);
        EXPECT_EQ(archive->read(1).bytes, "乙");
    }
}

TEST_F(EpubZipTest, NamesAreFoundThroughAnIndexAndAMissCostsAConstant) {
    struct Case {
        size_t entries, misses;
    };
    const Case cases[] = {{70000, 20000}, {3000, 2000}, {20, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.entries) + " entries, " + std::to_string(c.misses) + " misses");
        ZipCraftOptions options{ZipCraft::ManyNames, c.entries};
        options.misses = c.misses;
        const CraftedZip made = make(options, "names.epub");
        const HeapPeak heap;
        const auto book = EpubBook::openHere(made.path);
        ASSERT_TRUE(book);
        const ZipWork start = ZipWork::now();
        const auto chapter = book->chapter(made.pictureChapter);
        const ZipWork work = ZipWork::now() - start;
        ASSERT_TRUE(chapter);
        if (HeapPeak::available()) {
            EXPECT_LE(heap.bytes(), kZipHeapBound);
        }
        // Each picture looked up once, exactly and then in any case: a few
        // slots each on average, and a name compared only where it is there.
        const uint64_t lookups = 2 * (c.misses + 1);
        EXPECT_LE(work.indexProbes, 4 * lookups);
        EXPECT_LE(work.namesCompared, 4u);
        // Every miss shows its alt text; the picture named in another case
        // than the zip's is found.
        EXPECT_EQ(static_cast<size_t>(std::count(chapter->text.begin(), chapter->text.end(), u'缺')), c.misses);
        ASSERT_EQ(chapter->marks.pictures.size(), made.pictureUses);
        EXPECT_EQ(chapter->marks.pictures.front().pixelSize.width, 12);
        EXPECT_EQ(chapter->marks.pictures.front().pixelSize.height, 9);
    }
}

// A zip of a few entries for the archive's own reads.
struct SmallZip {
    std::string path;
    std::string big; // entry 0: a megabyte that deflates well
};

class EpubZipStreamTest : public EpubZipTest {
protected:
    void SetUp() override {
        std::string big;
        for (int i = 0; big.size() < (1u << 20); ++i)
            big += "第" + std::to_string(i) + "行：床前明月光，疑是地上霜。\n";
        m_small.big = big;
        RawZip zip;
        zip.add("big.txt", big);                                     // 0
        zip.add("stored.txt", "原样存放的字节", true);               // 1
        const size_t bad = zip.add("crc.txt", "校验和不符的字节");  // 2
        zip.record(bad).crc ^= 1;
        const size_t locked = zip.add("locked.txt", "加密的字节"); // 3
        zip.record(locked).flags |= 1;
        const size_t a = zip.add("a.txt", "甲乙丙丁");             // 4
        zip.add("b.txt", "戊己庚辛");                               // 5
        zip.record(a).compressedSize += 20;
        zip.add("Mixed/Case.TXT", "大小写");                        // 6
        zip.add(std::string("nul\0name.txt", 12), "有零字节的名字"); // 7
        const size_t disagree = zip.add("disagree.txt", "目录说未加密");  // 8
        // Its local header says it is encrypted; the directory says not.
        std::string bytes = zip.finish();
        bytes[zip.record(disagree).localOffset + 6] |= 1;
        m_small.path = write("small.zip", bytes);
    }
    SmallZip m_small;
};

TEST_F(EpubZipStreamTest, AStreamPullsOnlyAsFarAsItsReaderAsks) {
    const auto archive = EpubArchive::open(m_small.path);
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->entryCount(), 9u);
    const ZipWork start = ZipWork::now();
    auto stream = archive->openEntry(0, UINT64_MAX);
    ASSERT_TRUE(stream);
    std::string got(4096, '\0');
    ASSERT_EQ(stream->read(reinterpret_cast<uint8_t*>(got.data()), got.size()), got.size());
    const ZipWork first = ZipWork::now() - start;
    EXPECT_EQ(got, m_small.big.substr(0, 4096));
    // One piece of the file read for it, not the entry.
    EXPECT_EQ(first.bytesInflated, 4096u);
    EXPECT_LE(first.bytesRead, 70000u);
    // The rest, in pieces of any size, ends where the entry does.
    std::string piece(3001, '\0');
    size_t n;
    while ((n = stream->read(reinterpret_cast<uint8_t*>(piece.data()), piece.size())) > 0)
        got.append(piece, 0, n);
    EXPECT_EQ(got, m_small.big);
    EXPECT_EQ(stream->status(), EpubArchive::Status::Ok);
    EXPECT_EQ(stream->read(reinterpret_cast<uint8_t*>(piece.data()), piece.size()), 0u);

    // At its limit it ends, undamaged.
    auto limited = archive->openEntry(0, 1000);
    ASSERT_TRUE(limited);
    std::string head(5000, '\0');
    EXPECT_EQ(limited->read(reinterpret_cast<uint8_t*>(head.data()), head.size()), 1000u);
    EXPECT_EQ(limited->read(reinterpret_cast<uint8_t*>(head.data()), head.size()), 0u);
    EXPECT_EQ(limited->status(), EpubArchive::Status::Ok);
    EXPECT_FALSE(archive->openEntry(9, 100));
}

TEST_F(EpubZipStreamTest, EveryWayOfReadingSaysWhatAnEntryIs) {
    const auto archive = EpubArchive::open(m_small.path);
    ASSERT_TRUE(archive);
    struct Case {
        const char* name;
        uint64_t index;
        EpubArchive::Status status;
        std::string bytes; // what a whole read gives
    };
    const Case cases[] = {
        {"stored", 1, EpubArchive::Status::Ok, "原样存放的字节"},
        {"a CRC that does not hold", 2, EpubArchive::Status::Damaged, "校验和不符的字节"},
        {"encrypted", 3, EpubArchive::Status::Encrypted, ""},
        {"overlapping the next", 4, EpubArchive::Status::Failed, ""},
        {"overlapped by the one before", 5, EpubArchive::Status::Failed, ""},
        {"encrypted by its local header alone", 8, EpubArchive::Status::Failed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = archive->read(c.index);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.bytes, c.bytes);
        auto stream = archive->openEntry(c.index, UINT64_MAX);
        ASSERT_TRUE(stream);
        std::string got(64, '\0');
        size_t n, total = 0;
        while ((n = stream->read(reinterpret_cast<uint8_t*>(got.data()) + total, got.size() - total)) > 0)
            total += n;
        got.resize(total);
        EXPECT_EQ(got, c.bytes);
        EXPECT_EQ(stream->status(), c.status);
        const auto found = archive->find(archive->name(c.index));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->index, c.index);
        // What the directory alone can tell.
        EXPECT_EQ(found->readable, c.index == 1 || c.index == 2 || c.index == 8);
        EXPECT_EQ(found->encrypted, c.status == EpubArchive::Status::Encrypted);
    }
    // Names: exact, then in any case; a name with a NUL only whole.
    EXPECT_EQ(archive->locate("Mixed/Case.TXT"), 6u);
    EXPECT_EQ(archive->locate("mixed/case.txt"), 6u);
    EXPECT_FALSE(archive->locate("mixed/case.tx"));
    EXPECT_FALSE(archive->locate("nul"));
    EXPECT_EQ(archive->locate(std::string("nul\0name.txt", 12)), 7u);
}

TEST_F(EpubZipStreamTest, EntriesReadSideBySideOnThreadsAndStreams) {
    const auto archive = EpubArchive::open(m_small.path);
    ASSERT_TRUE(archive);
    // A stream half read holds nothing that keeps other reads waiting, on
    // this thread or another.
    auto stream = archive->openEntry(0, UINT64_MAX);
    ASSERT_TRUE(stream);
    std::string got(100000, '\0');
    size_t have = 0;
    while (have < got.size()) {
        const size_t n = stream->read(reinterpret_cast<uint8_t*>(got.data()) + have, got.size() - have);
        ASSERT_GT(n, 0u);
        have += n;
    }
    EXPECT_EQ(archive->read(1).bytes, "原样存放的字节");
    std::atomic<int> wrong{0};
    std::vector<std::future<void>> readers;
    for (int t = 0; t < 4; ++t)
        readers.push_back(std::async(std::launch::async, [&, t] {
            for (int k = 0; k < 8; ++k) {
                const auto read = archive->read(t % 2 ? 0 : 1);
                if (read.status != EpubArchive::Status::Ok ||
                    read.bytes != (t % 2 ? m_small.big : std::string("原样存放的字节")))
                    ++wrong;
            }
        }));
    for (auto& r : readers)
        ASSERT_EQ(r.wait_for(std::chrono::duration<double>(kWholeBookSeconds)), std::future_status::ready);
    EXPECT_EQ(wrong.load(), 0);
    // The stream goes on where it was.
    std::string rest(m_small.big.size(), '\0');
    size_t more = 0, n;
    while ((n = stream->read(reinterpret_cast<uint8_t*>(rest.data()) + more, rest.size() - more)) > 0)
        more += n;
    EXPECT_EQ(got.substr(0, have) + rest.substr(0, more), m_small.big);
    EXPECT_EQ(stream->status(), EpubArchive::Status::Ok);
    // A stream keeps its archive: its last holder may be the stream.
    std::unique_ptr<epub::EntryStream> orphan;
    {
        auto alone = EpubArchive::open(m_small.path);
        ASSERT_TRUE(alone);
        orphan = alone->openEntry(1, UINT64_MAX);
    }
    ASSERT_TRUE(orphan);
    std::string stored(64, '\0');
    stored.resize(orphan->read(reinterpret_cast<uint8_t*>(stored.data()), stored.size()));
    EXPECT_EQ(stored, "原样存放的字节");
}

} // namespace
} // namespace pw
