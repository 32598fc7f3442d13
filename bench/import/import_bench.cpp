// The import screen's scan of Documents, side by side for each kind of book:
//  - 200 TXT books (their sizes only), 200 UMD books (each one's information
//    blocks, for the title) and 200 EPUB books of 34 chapters (each one's
//    package, for the title): an EPUB book must cost the scan about what a UMD
//    book does, never its chapters;
//  - one EPUB book of 30 chapters against one of 3,000 (a web novel of some
//    30 MB): the scan reads its package and contents, so the long book costs
//    what its contents' length costs, not what its text does.
#include "foundation/db/MainDB.h"
#include "foundation/paths/AppPaths.h"
#include "platform/core/Paths.h"
#include "reading/umd/UmdWriter.h"
#include "support/EpubBooks.h"
#include "support/PoetryBooks.h"
#include "transfer/import/ImportBookViewController.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace pw;
namespace fs = std::filesystem;

enum Kind : int64_t { Txt, Umd, Epub, ShortEpub, LongEpub };

// A UMD book of one chapter of the classics, with its title and author.
std::vector<uint8_t> umdBook() {
    test::UmdWriter w;
    w.chapters = {{u"第一回", u"甄士隐梦幻识通灵，贾雨村风尘怀闺秀。"}};
    return w.build();
}

// Documents holding the books of one kind, made once per kind; the scan is
// what is timed.
struct Folder {
    fs::path home;
    explicit Folder(Kind kind) : home(fs::temp_directory_path() / ("pw-import-bench-" + std::to_string(kind))) {
        std::error_code ec;
        fs::remove_all(home, ec);
        core::Paths::setHome(home);
        for (const auto& f : AppPaths::startupFolders())
            fs::create_directories(home / f);
        MainDB::createMainDBIfNotExists();
        const fs::path docs = AppPaths::importFolder();
        const fs::path first = docs / (kind == Txt ? "book-0.txt" : kind == Umd ? "book-0.umd" : "book-0.epub");
        std::string problem;
        bool made = true;
        switch (kind) {
        case Txt:
            made = test::writePoetryBook(first, "UTF-8", &problem);
            break;
        case Umd: {
            const auto bytes = umdBook();
            std::ofstream(first, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            break;
        }
        case Epub:
        case ShortEpub: {
            test::EpubOptions o;
            o.chapters = kind == Epub ? 34 : 30;
            o.cover = test::EpubCoverKind::Declared;
            made = test::makeEpub(first, o, &problem).has_value();
            break;
        }
        case LongEpub:
            made = test::makeLargeEpub(first, 3000, 6700, &problem).has_value();
            break;
        }
        if (!made)
            std::fprintf(stderr, "cannot make the books: %s\n", problem.c_str());
        const int copies = kind == ShortEpub || kind == LongEpub ? 1 : 200;
        for (int i = 1; i < copies; ++i)
            fs::copy_file(first,
                          docs / (first.stem().string().substr(0, 5) + std::to_string(i) + first.extension().string()));
    }
    ~Folder() {
        core::Paths::setHome({});
        std::error_code ec;
        fs::remove_all(home, ec);
    }
};

void BM_ImportScan(benchmark::State& state) {
    const Kind kind = static_cast<Kind>(state.range(0));
    Folder folder(kind);
    size_t rows = 0;
    for (auto _ : state) {
        const auto records = ImportBookViewController::scanBooks();
        rows = records.size();
        benchmark::DoNotOptimize(records);
    }
    static const std::map<int64_t, const char*> names = {{Txt, "200 TXT"},
                                                         {Umd, "200 UMD"},
                                                         {Epub, "200 EPUB"},
                                                         {ShortEpub, "EPUB 30 ch."},
                                                         {LongEpub, "EPUB 3000 ch."}};
    state.SetLabel(names.at(kind));
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ImportScan)
    ->Arg(Txt)
    ->Arg(Umd)
    ->Arg(Epub)
    ->Arg(ShortEpub)
    ->Arg(LongEpub)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

BENCHMARK_MAIN();
