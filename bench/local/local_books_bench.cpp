// The worst TXT and UMD books, each against a plain book of the same size
// measured in the same run, printed as ratios at the end (medians of the
// repetitions, `--benchmark_repetitions`):
// - a TXT book of a million title lines ("第N章", some 14 MB) against a plain
//   TXT book of as many bytes: its contents (the chapter scan, the index
//   written and read back, as the contents list has them made), its first
//   text, and reading it through chunk after chunk (target: each within a
//   few times the plain book's, and within 1 s, 1 s and 10 s);
// - a UMD book whose chapter offsets are stated at 2 GB (a hole in a sparse
//   file) against a plain UMD book of the same text: its contents and its
//   first chapter (target: within 1 s);
// - a UMD book of 100,000 chapters against a plain UMD book of the same
//   content in 1,500 chapters: its contents, and reading it through chapter
//   after chapter, all the 20,000 chapters it lists (target: within 10 s).
// - a TXT book of one line of 256 MB (a sparse file) against a plain TXT book
//   of 256 MB of short lines, and a line of 64 MB of one four-byte GB18030
//   character against 64 MB of plain GB18030: the first text, a jump to the
//   middle, and reading through (target: within 1 s, 1 s and 10 s, the line
//   within a few times its peer);
// - a TXT book of one line of 16 MB of titles, its contents (the chapter
//   scan) against the plain book of 256 MB's (target: within 10 s);
// - a UMD book of one chapter over 100,000 blocks that inflate 500:1 (3 GB of
//   text in 6 MB) against a plain UMD book of as many bytes: its contents and
//   its first chapter (target: within 1 s);
// - a UMD book of 40 chapters of 8 MB each, and one of 40 chapters that fail
//   after 2 MB each, read through (target: within 10 s).
// What each costs in memory is weighed by bench_local_crafted, a process per book.

#include "reading/local/LocalBook.h"
#include "reading/txt/TxtChapterParser.h"
#include "reading/txt/TxtFile.h"
#include "support/CraftedLocalBooks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pw::test::CraftedTxt;
using pw::test::CraftedUmd;

struct Data {
    std::string folder;
    std::string txtTitles, txtPlain;
    int64_t txtTitlesBytes = 0, txtPlainBytes = 0;
    std::string umdStated, umdStatedPeer, umdMany, umdManyPeer;
    std::string txtLine, txtLinePeer, txtGb4, txtGb4Peer, txtTitleLine;
    int64_t txtLineBytes = 0, txtLinePeerBytes = 0, txtGb4Bytes = 0, txtGb4PeerBytes = 0, txtTitleLineBytes = 0;
    std::string umdTiny, umdTinyPeer, umdLong, umdUnreadable;
    std::map<std::string, std::vector<double>> seconds;
};

Data& data() {
    static Data d;
    return d;
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void record(benchmark::State& state, const std::string& name, double total) {
    data().seconds[name].push_back(total / static_cast<double>(state.iterations()));
}

bool prepare() {
    Data& d = data();
    char folder[] = "/tmp/pw-bench-local-XXXXXX";
    if (!mkdtemp(folder))
        return false;
    d.folder = folder;
    std::string problem;
    const auto titles = pw::test::makeCraftedTxt(d.folder + "/titles.txt", CraftedTxt::EveryLineATitle, 1'000'000,
                                                 &problem);
    // About a kilobyte a count: as many bytes as the book of titles.
    const auto plain = titles ? pw::test::makeCraftedTxt(d.folder + "/plain.txt", CraftedTxt::Plain,
                                                         static_cast<size_t>(titles->bytes / 1030), &problem)
                              : std::nullopt;
    const auto stated = pw::test::makeCraftedUmd(d.folder + "/stated.umd", CraftedUmd::OffsetsStated2GB, 0, &problem);
    const auto statedPeer = pw::test::makeCraftedUmd(d.folder + "/stated-peer.umd", CraftedUmd::Plain, 30, &problem);
    const auto many = pw::test::makeCraftedUmd(d.folder + "/many.umd", CraftedUmd::ManyChapters, 100'000, &problem);
    const auto manyPeer = many ? pw::test::makeCraftedUmd(d.folder + "/many-peer.umd", CraftedUmd::Plain,
                                                          many->text.size() / 2030, &problem)
                               : std::nullopt;
    if (!titles || !plain || !stated || !statedPeer || !many || !manyPeer) {
        std::fprintf(stderr, "bench_local_books: cannot make the books: %s\n", problem.c_str());
        return false;
    }
    d.txtTitles = titles->path;
    d.txtTitlesBytes = static_cast<int64_t>(titles->bytes);
    d.txtPlain = plain->path;
    d.txtPlainBytes = static_cast<int64_t>(plain->bytes);
    d.umdStated = stated->path;
    d.umdStatedPeer = statedPeer->path;
    d.umdMany = many->path;
    d.umdManyPeer = manyPeer->path;
    using pw::test::CraftedEncoding;
    using pw::test::CraftedLine;
    const auto line = pw::test::makeCraftedLine(d.folder + "/line.txt", CraftedLine::SparseLine,
                                                CraftedEncoding::Utf8, 256ull << 20, &problem);
    const auto linePeer = pw::test::makeCraftedLine(d.folder + "/line-peer.txt", CraftedLine::PlainLines,
                                                    CraftedEncoding::Utf8, 256ull << 20, &problem);
    const auto gb4 = pw::test::makeCraftedLine(d.folder + "/gb4.txt", CraftedLine::FourByteGb,
                                               CraftedEncoding::Gb18030, 64ull << 20, &problem);
    const auto gb4Peer = pw::test::makeCraftedLine(d.folder + "/gb4-peer.txt", CraftedLine::PlainLines,
                                                   CraftedEncoding::Gb18030, 64ull << 20, &problem);
    const auto titleLine = pw::test::makeCraftedLine(d.folder + "/title-line.txt", CraftedLine::TitlesOneLine,
                                                     CraftedEncoding::Utf8, 16ull << 20, &problem);
    const auto tiny = pw::test::makeCraftedUmd(d.folder + "/tiny.umd", CraftedUmd::TinyBlocksOneChapter, 100'000,
                                               &problem);
    const auto tinyPeer = tiny ? pw::test::makeCraftedUmd(d.folder + "/tiny-peer.umd", CraftedUmd::Plain,
                                                          tiny->bytes / 4300, &problem)
                               : std::nullopt;
    const auto longChapters =
        pw::test::makeCraftedUmd(d.folder + "/long.umd", CraftedUmd::ChaptersEachLongerThanRead, 40, &problem);
    const auto unreadable =
        pw::test::makeCraftedUmd(d.folder + "/unreadable.umd", CraftedUmd::UnreadableSpans, 40, &problem);
    if (!line || !linePeer || !gb4 || !gb4Peer || !titleLine || !tiny || !tinyPeer || !longChapters || !unreadable) {
        std::fprintf(stderr, "bench_local_books: cannot make the long books: %s\n", problem.c_str());
        return false;
    }
    d.txtLine = line->path;
    d.txtLineBytes = static_cast<int64_t>(line->bytes);
    d.txtLinePeer = linePeer->path;
    d.txtLinePeerBytes = static_cast<int64_t>(linePeer->bytes);
    d.txtGb4 = gb4->path;
    d.txtGb4Bytes = static_cast<int64_t>(gb4->bytes);
    d.txtGb4Peer = gb4Peer->path;
    d.txtGb4PeerBytes = static_cast<int64_t>(gb4Peer->bytes);
    d.txtTitleLine = titleLine->path;
    d.txtTitleLineBytes = static_cast<int64_t>(titleLine->bytes);
    d.umdTiny = tiny->path;
    d.umdTinyPeer = tinyPeer->path;
    d.umdLong = longChapters->path;
    d.umdUnreadable = unreadable->path;
    std::printf("TXT: a line of %.0f MB, its peer %.0f MB; a line of one four-byte character %.0f MB, its peer "
                "%.0f MB; UMD: 100,000 tiny blocks %.1f MB, their peer %.1f MB\n",
                line->bytes / 1e6, linePeer->bytes / 1e6, gb4->bytes / 1e6, gb4Peer->bytes / 1e6, tiny->bytes / 1e6,
                tinyPeer->bytes / 1e6);
    std::printf("TXT: titles %.1f MB, plain %.1f MB; UMD: stated %.1f GB (%.2f MB written, %zu units of text), "
                "its peer %zu units; 100,000 chapters %zu units, their peer %zu units\n",
                titles->bytes / 1e6, plain->bytes / 1e6, stated->bytes / 1e9, stated->written / 1e6,
                stated->text.size(), statedPeer->text.size(), many->text.size(), manyPeer->text.size());
    return true;
}

// The contents of a TXT book without an index: the scan, the index written,
// the index read back.
void txtContents(benchmark::State& state, const std::string& path, int64_t length, const std::string& name) {
    double total = 0;
    size_t rows = 0;
    for (auto _ : state) {
        fs::remove(pw::TxtFile::indexPathFor(path));
        const double t0 = now();
        pw::TxtFile book;
        book.loadTxtFile(path);
        auto chapters = book.parseChaptersWithTxtFilePath(path, length, {});
        if (chapters.empty())
            chapters.push_back({pw::TxtChapterParser::kWholeBookTitle, 0, 0});
        pw::TxtChapterParser::writeIndex(pw::TxtFile::indexPathFor(path), chapters);
        auto back = pw::TxtChapterParser::readIndex(pw::TxtFile::indexPathFor(path));
        total += now() - t0;
        rows = back ? back->size() : 0;
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["index_bytes"] = static_cast<double>(fs::file_size(pw::TxtFile::indexPathFor(path)));
    record(state, name, total);
}

void txtFirst(benchmark::State& state, const std::string& path, int64_t length, const std::string& name) {
    double total = 0;
    for (auto _ : state) {
        const double t0 = now();
        pw::TxtFile opened;
        opened.loadTxtFile(path);
        auto book = pw::LocalBook::forFile(pw::LocalBook::kTxt, path, length);
        auto read = book->firstText();
        total += now() - t0;
        if (!read.text) {
            state.SkipWithError("no first text");
            return;
        }
    }
    record(state, name, total);
}

// Chunk after chunk from the first byte, each from the byte after the last.
void txtThrough(benchmark::State& state, const std::string& path, int64_t length, const std::string& name) {
    double total = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        const double t0 = now();
        pw::TxtFile opened;
        opened.loadTxtFile(path);
        auto book = pw::LocalBook::forFile(pw::LocalBook::kTxt, path, length);
        auto text = book->firstText().text;
        bytes = 0;
        while (text) {
            const int64_t start = pw::TxtFile::getChunkStartOffset(path);
            int64_t bStart = 0, bEnd = 0;
            pw::TxtFile::computebStartAndbEndOffsetInFile(path, text->text, text->text, 0, length, bStart, bEnd);
            bytes += bEnd - bStart + 1;
            text = book->neighbour(false, 0, pw::SeamData{0, 0, start, bEnd}).text;
        }
        total += now() - t0;
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    record(state, name, total);
}

// A jump to the middle of the book.
void txtJump(benchmark::State& state, const std::string& path, int64_t length, const std::string& name) {
    double total = 0;
    size_t units = 0;
    for (auto _ : state) {
        const double t0 = now();
        pw::TxtFile opened;
        opened.loadTxtFile(path);
        auto book = pw::LocalBook::forFile(pw::LocalBook::kTxt, path, length);
        auto read = book->textAtOffset(length / 2);
        total += now() - t0;
        if (!read.text) {
            state.SkipWithError("no text");
            return;
        }
        units = read.text->text.size();
    }
    state.counters["units"] = static_cast<double>(units);
    record(state, name, total);
}

void BM_TxtTitlesContents(benchmark::State& s) { txtContents(s, data().txtTitles, data().txtTitlesBytes, "txt-titles-contents"); }
void BM_TxtPlainContents(benchmark::State& s) { txtContents(s, data().txtPlain, data().txtPlainBytes, "txt-plain-contents"); }
void BM_TxtTitlesFirstText(benchmark::State& s) { txtFirst(s, data().txtTitles, data().txtTitlesBytes, "txt-titles-first"); }
void BM_TxtPlainFirstText(benchmark::State& s) { txtFirst(s, data().txtPlain, data().txtPlainBytes, "txt-plain-first"); }
void BM_TxtTitlesThrough(benchmark::State& s) { txtThrough(s, data().txtTitles, data().txtTitlesBytes, "txt-titles-through"); }
void BM_TxtPlainThrough(benchmark::State& s) { txtThrough(s, data().txtPlain, data().txtPlainBytes, "txt-plain-through"); }

// A UMD book's contents and the chapter its first row names.
void umdOpen(benchmark::State& state, const std::string& path, const std::string& name) {
    double total = 0;
    size_t rows = 0;
    for (auto _ : state) {
        const double t0 = now();
        auto book = pw::LocalBook::forFile(pw::LocalBook::kUmd, path);
        const auto contents = book->contents(-1, 0, {});
        if (contents.rows.empty()) {
            state.SkipWithError("no contents");
            return;
        }
        auto read = book->textAt(contents.rows.front().place);
        total += now() - t0;
        if (!read.text) {
            state.SkipWithError("no first text");
            return;
        }
        rows = contents.rows.size();
    }
    state.counters["rows"] = static_cast<double>(rows);
    record(state, name, total);
}

// The first chapter, then each next one to the end, one book for the run.
void umdThrough(benchmark::State& state, const std::string& path, const std::string& name) {
    double total = 0;
    size_t chapters = 0, units = 0;
    for (auto _ : state) {
        const double t0 = now();
        auto book = pw::LocalBook::forFile(pw::LocalBook::kUmd, path);
        auto read = book->firstText();
        chapters = units = 0;
        while (read.text && read.text->chapterId) {
            ++chapters;
            units += read.text->text.size();
            read = book->neighbour(false, *read.text->chapterId, std::nullopt);
        }
        total += now() - t0;
    }
    state.counters["chapters"] = static_cast<double>(chapters);
    state.counters["units"] = static_cast<double>(units);
    record(state, name, total);
}

void BM_TxtLineFirstText(benchmark::State& s) { txtFirst(s, data().txtLine, data().txtLineBytes, "txt-line-first"); }
void BM_TxtLinePeerFirstText(benchmark::State& s) { txtFirst(s, data().txtLinePeer, data().txtLinePeerBytes, "txt-line-peer-first"); }
void BM_TxtLineJump(benchmark::State& s) { txtJump(s, data().txtLine, data().txtLineBytes, "txt-line-jump"); }
void BM_TxtLinePeerJump(benchmark::State& s) { txtJump(s, data().txtLinePeer, data().txtLinePeerBytes, "txt-line-peer-jump"); }
void BM_TxtLineThrough(benchmark::State& s) { txtThrough(s, data().txtLine, data().txtLineBytes, "txt-line-through"); }
void BM_TxtLinePeerThrough(benchmark::State& s) { txtThrough(s, data().txtLinePeer, data().txtLinePeerBytes, "txt-line-peer-through"); }
// The contents of 16 MB of titles on one line, against the plain book of the
// line of 256 MB.
void BM_TxtTitleLineContents(benchmark::State& s) {
    txtContents(s, data().txtTitleLine, data().txtTitleLineBytes, "txt-title-line-contents");
}
void BM_TxtLinePeerContents(benchmark::State& s) {
    txtContents(s, data().txtLinePeer, data().txtLinePeerBytes, "txt-line-peer-contents");
}
void BM_TxtGb4FirstText(benchmark::State& s) { txtFirst(s, data().txtGb4, data().txtGb4Bytes, "txt-gb4-first"); }
void BM_TxtGb4PeerFirstText(benchmark::State& s) { txtFirst(s, data().txtGb4Peer, data().txtGb4PeerBytes, "txt-gb4-peer-first"); }
void BM_TxtGb4Through(benchmark::State& s) { txtThrough(s, data().txtGb4, data().txtGb4Bytes, "txt-gb4-through"); }
void BM_TxtGb4PeerThrough(benchmark::State& s) { txtThrough(s, data().txtGb4Peer, data().txtGb4PeerBytes, "txt-gb4-peer-through"); }

void BM_UmdStated2GBOpen(benchmark::State& s) { umdOpen(s, data().umdStated, "umd-stated-open"); }
void BM_UmdStatedPeerOpen(benchmark::State& s) { umdOpen(s, data().umdStatedPeer, "umd-stated-peer-open"); }
void BM_UmdManyOpen(benchmark::State& s) { umdOpen(s, data().umdMany, "umd-many-open"); }
void BM_UmdManyPeerOpen(benchmark::State& s) { umdOpen(s, data().umdManyPeer, "umd-many-peer-open"); }
void BM_UmdManyThrough(benchmark::State& s) { umdThrough(s, data().umdMany, "umd-many-through"); }
void BM_UmdManyPeerThrough(benchmark::State& s) { umdThrough(s, data().umdManyPeer, "umd-many-peer-through"); }
void BM_UmdTinyOpen(benchmark::State& s) { umdOpen(s, data().umdTiny, "umd-tiny-open"); }
void BM_UmdTinyPeerOpen(benchmark::State& s) { umdOpen(s, data().umdTinyPeer, "umd-tiny-peer-open"); }
void BM_UmdTinyPeerThrough(benchmark::State& s) { umdThrough(s, data().umdTinyPeer, "umd-tiny-peer-through"); }
void BM_UmdLongThrough(benchmark::State& s) { umdThrough(s, data().umdLong, "umd-long-through"); }
void BM_UmdUnreadableThrough(benchmark::State& s) { umdThrough(s, data().umdUnreadable, "umd-unreadable-through"); }

} // namespace

BENCHMARK(BM_TxtTitlesContents)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TxtPlainContents)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TxtTitlesFirstText)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_TxtPlainFirstText)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_TxtTitlesThrough)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_TxtPlainThrough)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_UmdStated2GBOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_UmdStatedPeerOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_UmdManyOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_UmdManyPeerOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_UmdManyThrough)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UmdManyPeerThrough)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TxtLineFirstText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TxtLinePeerFirstText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TxtLineJump)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TxtLinePeerJump)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TxtLineThrough)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TxtLinePeerThrough)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TxtTitleLineContents)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TxtLinePeerContents)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TxtGb4FirstText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TxtGb4PeerFirstText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TxtGb4Through)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TxtGb4PeerThrough)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UmdTinyOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UmdTinyPeerOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UmdTinyPeerThrough)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UmdLongThrough)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UmdUnreadableThrough)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!prepare())
        return 0;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::map<std::string, double> s;
    for (auto& [name, runs] : data().seconds) {
        std::sort(runs.begin(), runs.end());
        s[name] = runs[runs.size() / 2];
    }
    const std::pair<const char*, const char*> pairs[] = {
        {"txt-titles-contents", "txt-plain-contents"}, {"txt-titles-first", "txt-plain-first"},
        {"txt-titles-through", "txt-plain-through"},   {"umd-stated-open", "umd-stated-peer-open"},
        {"umd-many-open", "umd-many-peer-open"},       {"umd-many-through", "umd-many-peer-through"},
        {"txt-line-first", "txt-line-peer-first"},     {"txt-line-jump", "txt-line-peer-jump"},
        {"txt-line-through", "txt-line-peer-through"}, {"txt-gb4-first", "txt-gb4-peer-first"},
        {"txt-gb4-through", "txt-gb4-peer-through"},   {"umd-tiny-open", "umd-tiny-peer-open"},
        {"umd-long-through", "umd-tiny-peer-through"}, {"umd-unreadable-through", "umd-tiny-peer-through"},
        {"txt-title-line-contents", "txt-line-peer-contents"},
    };
    for (const auto& [worst, peer] : pairs)
        if (s.count(worst) && s.count(peer))
            std::printf("%s: %.2f ms, its plain peer %.2f ms, ratio %.2f\n", worst, s.at(worst) * 1e3,
                        s.at(peer) * 1e3, s.at(worst) / s.at(peer));
    std::filesystem::remove_all(data().folder);
    return 0;
}
