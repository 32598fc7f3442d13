// Real drawings, thousands of them: the icons, logos and emoji of two
// public sets (openmoji's colour and black emoji, simple-icons' logos,
// installed by scripts/setup.sh into build/npm) and a few drawing-program
// exports of our own in the tree. Every one librsvg draws within a book's
// limits (two CPU seconds, measured as librsvg draws it here) is drawn by
// the pictures' path a book's pictures take (decodePicture with
// bookPictureLimits, drawn by a confined reading worker), none refused, and
// the pixels are librsvg's own at the same size.
//
// The sets hold some 12,500 drawings. This program draws every eighth of
// them (about 1,560, in a few seconds on two cores); with PW_SVG_CORPUS=all
// it draws them all (the CTest test pw_svg_corpus_all, labelled "long",
// which CI leaves out). It does not run under the sanitizers: the drawing
// happens in a worker, whose path is the drawing tests', and a sanitized
// worker draws many times slower.

#include "DrawingReference.h"
#include "platform/core/Sanitizers.h"

#include "platform/gfx/Picture.h"
#include "reading/ReadingLimits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace pw;

namespace {

#if defined(PW_ADDRESS_SANITIZER) || defined(PW_THREAD_SANITIZER)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// What librsvg may spend on a drawing, drawn here, for it to be one the
// book's limits draw: the book's two CPU seconds, as a figure of this
// test's own, so the set of drawings held to it does not move with the
// bound.
constexpr double kCorpusCpuSeconds = 2;

std::vector<uint8_t> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> svgFilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".svg")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

struct CorpusResult {
    std::atomic<int> drawn{0}, notByLibrsvg{0};
    std::mutex mutex;
    std::vector<std::string> failures;
    void fail(std::string what) {
        std::lock_guard lock(mutex);
        failures.push_back(std::move(what));
    }
};

// One drawing at `side` pixels square through the pictures' path, held to
// librsvg's own drawing of it.
void drawAndCompare(const fs::path& path, int side, CorpusResult& result) {
    const auto bytes = fileBytes(path);
    const auto limits = limits::bookPictureLimits();
    const auto reference = test::referenceDrawing(bytes, side, side);
    if (reference.pixels.empty() || reference.cpuSeconds > kCorpusCpuSeconds) {
        ++result.notByLibrsvg;
        return;
    }
    gfx::SpanSource source(bytes);
    const gfx::Decoded d = gfx::decodePicture(source, {side, side}, limits);
    if (!d.image) {
        result.fail(path.string() + ": refused (" + gfx::refusalName(d.refusal) + ": " + d.why + ")");
        return;
    }
    const int differing = test::pixelsDiffering(*d.image, reference, 2);
    if (differing != 0) {
        result.fail(path.string() + ": " + std::to_string(differing) + " pixels unlike librsvg's own");
        return;
    }
    ++result.drawn;
}

void drawAll(const std::vector<fs::path>& files, int side, CorpusResult& result) {
    // Two at a time: the workers drawing are two.
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (size_t i; (i = next++) < files.size();)
                drawAndCompare(files[i], side, result);
        });
    for (auto& t : threads)
        t.join();
}

} // namespace

TEST(DrawingCorpus, EveryRealDrawingLibrsvgDrawsWithinTheBooksLimitsIsDrawn) {
    if (kSanitized)
        GTEST_SKIP() << "drawn by a worker, many times slower under the sanitizers";
    setenv("RAYON_NUM_THREADS", "1", 0);
    const fs::path npm = fs::path(PW_SOURCE_DIR) / "build/npm/node_modules";
    const fs::path folders[] = {npm / "openmoji/color/svg", npm / "openmoji/black/svg", npm / "simple-icons/icons"};
    const char* which = std::getenv("PW_SVG_CORPUS");
    const bool all = which && std::string(which) == "all";
    std::vector<fs::path> files;
    for (const auto& folder : folders) {
        const auto in = svgFilesIn(folder);
        ASSERT_GT(in.size(), 1000u) << folder << ": run scripts/setup.sh, which installs the drawings";
        for (size_t i = 0; i < in.size(); i += all ? 1 : 8)
            files.push_back(in[i]);
    }
    CorpusResult result;
    drawAll(files, 96, result);
    std::printf("%zu drawings: %d drawn as librsvg draws them, %d that librsvg itself does not draw within the "
                "book's limits, %zu failed\n",
                files.size(), result.drawn.load(), result.notByLibrsvg.load(), result.failures.size());
    for (size_t i = 0; i < std::min<size_t>(result.failures.size(), 20); ++i)
        ADD_FAILURE() << result.failures[i];
    EXPECT_TRUE(result.failures.empty());
    EXPECT_GE(result.drawn.load(), all ? 12000 : 1500);
}

// Exports in a drawing program's style, written for these tests: a style
// sheet naming gradients before they come, ids such as SVGID_1_, fifteen
// drop shadows of five primitives each, clip paths, a mask, a PNG inside,
// the namespaces given by entities. An earlier look at the markup refused
// each of them (references that loop; filter primitives past a count), and
// a cover and an illustration of a book showed their alt text.
TEST(DrawingCorpus, DrawingProgramExportsAreDrawn) {
    setenv("RAYON_NUM_THREADS", "1", 0);
    const auto files = svgFilesIn(fs::path(PW_SOURCE_DIR) / "tests/reading/pictures/drawings");
    ASSERT_GE(files.size(), 3u);
    for (const auto& path : files) {
        const auto bytes = fileBytes(path);
        // At its own size, then at a phone's page width.
        gfx::SpanSource source(bytes);
        const gfx::Decoded own = gfx::decodePicture(source, {}, limits::bookPictureLimits());
        ASSERT_TRUE(own.image) << path << ": " << own.why;
        EXPECT_GT(own.naturalWidth, 100) << path;
        for (const int side : {own.naturalWidth, 320}) {
            const int height = side * own.naturalHeight / own.naturalWidth;
            const auto reference = test::referenceDrawing(bytes, side, height);
            ASSERT_FALSE(reference.pixels.empty()) << path;
            gfx::SpanSource again(bytes);
            const gfx::Decoded d = gfx::decodePicture(again, {side, height}, limits::bookPictureLimits());
            ASSERT_TRUE(d.image) << path << ": " << d.why;
            EXPECT_EQ(test::pixelsDiffering(*d.image, reference, 2), 0) << path << " at " << side;
            // Something drawn, not a blank picture.
            int inked = 0;
            for (uint32_t p : reference.pixels)
                inked += (p >> 24) > 0 ? 1 : 0;
            EXPECT_GT(inked, side * height / 4) << path;
        }
    }
}
