// One crafted TXT or UMD book read in a process of its own, for
// /usr/bin/time -v to weigh:
//   bench_local_crafted write <kind> <path>   makes the book
//   bench_local_crafted read <path>           opens it as the reader does: the
//                                             first text, the contents (a TXT
//                                             book's scanned when it has no
//                                             index), then every text to the end
// Kinds: txt-titles (a million title lines), txt-long-titles (60 lines of a
// title and 100 KB), txt-plain (14 MB of text), umd-offsets-2gb, umd-titles-2gb,
// umd-end-2gb, umd-cover-2gb, umd-many (100,000 chapters), umd-long-titles
// (30,000 titles of 255 bytes), umd-empty (100,000 chapters at one offset),
// umd-plain (1,500 chapters of 4 KB), txt-line (one line of 300 MB, a sparse
// file), txt-gb4 (a line of 64 MB of one four-byte GB18030 character),
// umd-tiny (one chapter over 100,000 blocks of 32 KB), umd-long (40 chapters
// of 8 MB), umd-unreadable (40 chapters that fail after 2 MB each).
#include "reading/local/LocalBook.h"
#include "reading/txt/TxtChapterParser.h"
#include "reading/txt/TxtFile.h"
#include "support/CraftedLocalBooks.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

bool write(const std::string& kind, const std::string& path) {
    using pw::test::CraftedTxt;
    using pw::test::CraftedUmd;
    static const std::map<std::string, std::pair<CraftedTxt, size_t>> txt = {
        {"txt-titles", {CraftedTxt::EveryLineATitle, 1'000'000}},
        {"txt-long-titles", {CraftedTxt::LongTitleLines, 60}},
        {"txt-plain", {CraftedTxt::Plain, 13'600}},
    };
    static const std::map<std::string, std::pair<CraftedUmd, size_t>> umd = {
        {"umd-offsets-2gb", {CraftedUmd::OffsetsStated2GB, 0}},
        {"umd-titles-2gb", {CraftedUmd::TitlesStated2GB, 300}},
        {"umd-end-2gb", {CraftedUmd::EndCountStated2GB, 300}},
        {"umd-cover-2gb", {CraftedUmd::CoverStated2GB, 300}},
        {"umd-many", {CraftedUmd::ManyChapters, 100'000}},
        {"umd-long-titles", {CraftedUmd::LongTitles, 30'000}},
        {"umd-empty", {CraftedUmd::ManyEmptyChapters, 100'000}},
        {"umd-plain", {CraftedUmd::Plain, 1'500}},
        {"umd-tiny", {CraftedUmd::TinyBlocksOneChapter, 100'000}},
        {"umd-long", {CraftedUmd::ChaptersEachLongerThanRead, 40}},
        {"umd-unreadable", {CraftedUmd::UnreadableSpans, 40}},
    };
    using pw::test::CraftedEncoding;
    using pw::test::CraftedLine;
    static const std::map<std::string, std::tuple<CraftedLine, CraftedEncoding, uint64_t>> lines = {
        {"txt-line", {CraftedLine::SparseLine, CraftedEncoding::Utf8, 300ull << 20}},
        {"txt-gb4", {CraftedLine::FourByteGb, CraftedEncoding::Gb18030, 64ull << 20}},
    };
    std::string problem;
    if (auto it = txt.find(kind); it != txt.end())
        return pw::test::makeCraftedTxt(path, it->second.first, it->second.second, &problem).has_value();
    if (auto it = lines.find(kind); it != lines.end())
        return pw::test::makeCraftedLine(path, std::get<0>(it->second), std::get<1>(it->second),
                                         std::get<2>(it->second), &problem)
            .has_value();
    if (auto it = umd.find(kind); it != umd.end())
        return pw::test::makeCraftedUmd(path, it->second.first, it->second.second, &problem).has_value();
    std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
    return false;
}

int readTxt(const std::string& path) {
    const auto t0 = Clock::now();
    pw::TxtFile opened;
    opened.loadTxtFile(path);
    const int64_t length = opened.totalLength();
    auto book = pw::LocalBook::forFile(pw::LocalBook::kTxt, path, length);
    auto text = book->firstText().text;
    std::printf("first text: %zu units after %.3f s\n", text ? text->text.size() : 0, since(t0));
    const auto t1 = Clock::now();
    const std::string index = pw::TxtFile::indexPathFor(path);
    if (!std::filesystem::exists(index)) {
        pw::TxtFile scan;
        auto chapters = scan.parseChaptersWithTxtFilePath(path, length, {});
        if (chapters.empty())
            chapters.push_back({pw::TxtChapterParser::kWholeBookTitle, 0, 0});
        pw::TxtChapterParser::writeIndex(index, chapters);
    }
    const auto contents = book->contents(0, 0, {});
    std::printf("contents: %zu rows, index %.2f MB, after %.3f s\n", contents.rows.size(),
                std::filesystem::file_size(index) / 1e6, since(t1));
    const auto t2 = Clock::now();
    int64_t bytes = 0, chunks = 0;
    while (text) {
        const int64_t start = pw::TxtFile::getChunkStartOffset(path);
        int64_t bStart = 0, bEnd = 0;
        pw::TxtFile::computebStartAndbEndOffsetInFile(path, text->text, text->text, 0, length, bStart, bEnd);
        bytes += bEnd - bStart + 1;
        ++chunks;
        text = book->neighbour(false, 0, pw::SeamData{0, 0, start, bEnd}).text;
    }
    std::printf("read through: %lld chunks, %lld of %lld bytes, after %.3f s\n", static_cast<long long>(chunks),
                static_cast<long long>(bytes), static_cast<long long>(length), since(t2));
    return 0;
}

int readUmd(const std::string& path) {
    const auto t0 = Clock::now();
    auto book = pw::LocalBook::forFile(pw::LocalBook::kUmd, path);
    auto read = book->firstText();
    std::printf("first text: %zu units after %.3f s\n", read.text ? read.text->text.size() : 0, since(t0));
    const auto t1 = Clock::now();
    const auto contents = book->contents(-1, 0, {});
    std::printf("contents: %zu rows after %.3f s\n", contents.rows.size(), since(t1));
    const auto t2 = Clock::now();
    size_t chapters = 0, units = 0;
    while (read.text && read.text->chapterId) {
        ++chapters;
        units += read.text->text.size();
        read = book->neighbour(false, *read.text->chapterId, std::nullopt);
    }
    std::printf("read through: %zu chapters, %zu units, after %.3f s\n", chapters, units, since(t2));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 4)
        return write(argv[2], argv[3]) ? 0 : 1;
    if (mode == "read" && argc == 3) {
        const std::string path = argv[2];
        return path.size() > 4 && path.substr(path.size() - 4) == ".umd" ? readUmd(path) : readTxt(path);
    }
    std::fprintf(stderr, "usage: %s write <kind> <path> | read <path>\n", argv[0]);
    return 2;
}
