// The worst picture of each class a hostile book can hold beside a plain one
// of the same size: decoded with the book's limits (decodePicture, a band
// where a page shows one) and through Image::fromBytes at the shown size
// with the platform's own. Counters: bytes read, pixels decoded, and the
// heap's peak in MB (each iteration).
//
// --write-inputs DIR writes every picture and its shown size to DIR, for a
// driver built against another tree to weigh the same files.
//
// kept/...: a picture the app kept (a file of its own making: a cover at a
// shelf's or a list's size, an icon) looked at as a row does, whether it is
// cached (isOwnPicture) and then read as it is drawn (ownPictureFromFile).

#include "PictureMaking.h"

#include "platform/gfx/OutsidePictures.h"
#include "platform/gfx/Picture.h"
#include "reading/ReadingLimits.h"
#include "support/HeapPeak.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <string>
#include <vector>

using namespace pw::gfx;
using namespace pw::gfxtest;

namespace {

// One case, named for its benchmark and its written files: the file's bytes and the size it is
// shown at. The strip's case gives two more values, the band a page shows of it.
struct BenchPicture {
    std::string name;
    Bytes bytes;
    ShownPicture shown;
};

// Joins n copies of s; n of zero or less gives an empty string.
std::string benchRepeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Wraps body in an svg root of 768 by 1024 that declares the xlink namespace, which the use
// elements' xlink:href needs.
Bytes benchSvg(const std::string& body) {
    return bytesOf(R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                   R"(width="768" height="1024">)" +
                   body + "</svg>");
}

// Splits the PNG into its head, image data and tail, and puts a chunk of `length` zero bytes
// before or after the image data. Its type's lowercase first letter marks it ancillary under the
// PNG standard, one a decoder may skip, so the picture stays the same while the file grows; for
// example, 64 MB for a 1x1 image.
Bytes benchWithChunk(const Bytes& png, bool before, uint64_t length) {
    const auto parts = pngParts(png);
    Bytes chunk = pngChunk("zeRo", Bytes(length, 0));
    Bytes out = parts.head;
    if (!before)
        out.insert(out.end(), parts.imageData.begin(), parts.imageData.end());
    out.insert(out.end(), chunk.begin(), chunk.end());
    if (before)
        out.insert(out.end(), parts.imageData.begin(), parts.imageData.end());
    out.insert(out.end(), parts.tail.begin(), parts.tail.end());
    return out;
}

// A flat grey 2048 by 2048 JPEG, cut at jpegEnd, with its last scan (from the last of
// jpegScanStarts to that end) repeated `copies` times. The FF D9 end-of-image marker is then
// added. With 0 copies it is the plain progressive picture, the same size as the 460 and 4600 scan
// cases.
Bytes benchScans(int copies) {
    const auto flat = jpegOf(2048, 2048, [](int, int) { return Pixel{128, 128, 128, 255}; }, {true, 1, 75});
    const auto starts = jpegScanStarts(flat);
    const size_t end = jpegEnd(flat);
    Bytes out(flat.begin(), flat.begin() + static_cast<long>(end));
    for (int i = 0; i < copies; ++i)
        out.insert(out.end(), flat.begin() + static_cast<long>(starts.back()), flat.begin() + static_cast<long>(end));
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

// Built once on first use; `--write-inputs` and the registration in main both read the same cases.
const std::vector<BenchPicture>& benchPictures() {
    static const std::vector<BenchPicture> all = [] {
        std::vector<BenchPicture> p;
        auto noise = [](int x, int y) {
            // Hashes x and y so neighbouring pixels differ, unlike the stripe below.
            const uint32_t v = (static_cast<uint32_t>(x) * 2654435761u) ^ (static_cast<uint32_t>(y) * 40503u);
            return Pixel{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), 255};
        };
        // Red and blue wrap every 256 columns and rows; green steps by 16 every 64 rows.
        auto stripe = [](int x, int y) { return Pixel{uint8_t(x), uint8_t(y / 64 * 16), uint8_t(y), 255}; };
        const Bytes one = pngOf(1, 1, [](int, int) { return Pixel{9, 9, 9, 255}; });
        p.push_back({"png_1x1_plain", one, {1, 1}});
        p.push_back({"png_1x1_64MB_chunk_before", benchWithChunk(one, true, 64ull << 20), {1, 1}});
        p.push_back({"png_1x1_64MB_chunk_after", benchWithChunk(one, false, 64ull << 20), {1, 1}});
        p.push_back({"png_768x384_plain", pngOf(768, 384, noise, {PNG_COLOR_TYPE_RGB, 8, false}), {768, 384}});
        // A black picture stated at 8192 by 4096 but shown at 768 by 384, set beside the plain 768
        // by 384 one.
        p.push_back({"png_8192x4096_stated_shown_768x384", pngOfBlack(8192, 4096), {768, 384}});
        p.push_back({"png_768x1024_plain", pngOf(768, 1024, stripe, {PNG_COLOR_TYPE_RGB, 8, false}), {768, 1024}});
        // 16000 rows shown at full size, of which only the band the last two values give is
        // wanted.
        p.push_back({"png_768x16000_strip_one_band", pngOf(768, 16000, stripe, {PNG_COLOR_TYPE_RGB, 8, false}),
                     {768, 16000, 7168, 8192}});
        p.push_back({"jpeg_2048_progressive_plain", benchScans(0), {512, 512}});
        p.push_back({"jpeg_2048_460_scans", benchScans(460), {512, 512}});
        p.push_back({"jpeg_2048_4600_scans", benchScans(4600), {512, 512}});
        auto index = [](int x, int y) { return static_cast<uint8_t>((x + y) % 4); };
        const Bytes gif = gifOf(40, 30, {{0, 0, 40, 30, false, -1, index}});
        p.push_back({"gif_40x30_plain", gif, {40, 30}});
        const auto big = gifOf(1000, 1000, {{0, 0, 1000, 1000, false, -1, index}});
        // A 65535 by 65535 screen whose first frame is 40 by 30. Its trailing ';' (the GIF
        // trailer) is dropped, 300 copies of big's bytes past offset 25 (less big's own last byte)
        // are appended, and the trailer is put back.
        Bytes many = gifOf(65535, 65535, {{0, 0, 40, 30, false, -1, index}});
        many.pop_back();
        for (int i = 0; i < 300; ++i)
            many.insert(many.end(), big.begin() + 25, big.end() - 1);
        many.push_back(';');
        p.push_back({"gif_65535_screen_300_frames", many, {40, 30}});
        p.push_back({"svg_plain", benchSvg(benchRepeated(R"(<circle cx="300" cy="400" r="200" fill="#c00"/>)", 20)),
                     {768, 1024}});
        // l0 is one rect and each level l1 to l10 uses the level below ten times, so the final use
        // of l10 stands for 10 to the 10th rects.
        std::string uses = R"(<defs><rect id="l0" width="1" height="1"/>)";
        for (int d = 1; d <= 10; ++d)
            uses += "<g id=\"l" + std::to_string(d) + "\">" +
                    benchRepeated("<use xlink:href=\"#l" + std::to_string(d - 1) + "\"/>", 10) + "</g>";
        p.push_back({"svg_use_10_deep_of_10", benchSvg(uses + "</defs><use xlink:href=\"#l10\"/>"), {768, 1024}});
        // Ten thousand stops alternating red and blue, at offsets i/10000 as std::to_string prints
        // them (0.000100 for i = 1).
        std::string stops = "<linearGradient id=\"g\">";
        for (int i = 0; i < 10000; ++i)
            stops += "<stop offset=\"" + std::to_string(i / 10000.0) + "\" stop-color=\"#" +
                     (i % 2 ? "0000ff" : "ff0000") + "\"/>";
        p.push_back({"svg_gradient_10000_stops",
                     benchSvg(stops + "</linearGradient><rect width=\"768\" height=\"1024\" fill=\"url(#g)\"/>"),
                     {768, 1024}});
        p.push_back({"svg_text_1000000_chars", benchSvg("<text y=\"20\">" + std::string(1000000, 'a') + "</text>"),
                     {768, 1024}});
        const std::string filter = "<rect width=\"768\" height=\"1024\" fill=\"#c00\" filter=\"url(#f)\"/>";
        p.push_back({"svg_turbulence_1000000_octaves",
                     benchSvg("<filter id=\"f\"><feTurbulence numOctaves=\"1000000\"/></filter>" + filter), {768, 1024}});
        // The matrix holds 900 values, 30 times 30, as order="30" asks.
        p.push_back({"svg_convolve_30x30_crash",
                     benchSvg("<filter id=\"f\"><feConvolveMatrix order=\"30\" kernelMatrix=\"" +
                              benchRepeated("1 ", 900) + "\"/></filter>" + filter),
                     {768, 1024}});
        // Ten blurs of deviation 50 one after another; under SVG, each primitive with no input
        // takes the previous one's result.
        p.push_back({"svg_blur_chain_10",
                     benchSvg("<filter id=\"f\">" + benchRepeated("<feGaussianBlur stdDeviation=\"50\"/>", 10) +
                              "</filter>" + filter),
                     {768, 1024}});
        return p;
    }();
    return all;
}

// A fresh SpanSource each iteration makes every decode read from the first byte. The heap counter
// is the largest peak of any iteration; the other counters and the label come from the last
// decode.
void benchDecode(benchmark::State& state, const BenchPicture& picture) {
    const auto limits = pw::limits::bookPictureLimits();
    Decoded last;
    int64_t heap = 0;
    for (auto _ : state) {
        SpanSource source(picture.bytes);
        pw::test::HeapPeak peak;
        last = decodePicture(source, picture.shown, limits);
        heap = std::max(heap, peak.bytes());
        benchmark::DoNotOptimize(last.image);
    }
    state.counters["bytesRead"] = static_cast<double>(last.bytesRead);
    state.counters["pixels"] = static_cast<double>(last.pixelsDecoded);
    state.counters["heapMB"] = static_cast<double>(heap) / (1 << 20);
    state.counters["made"] = last.image ? 1 : 0;
    state.SetLabel(last.image ? "made" : std::string("refused: ") + refusalName(last.refusal));
}

// A positive shown width asks for the picture at the shown size; otherwise it is decoded at its
// own.
void benchFromBytes(benchmark::State& state, const BenchPicture& picture) {
    int64_t heap = 0;
    bool made = false;
    for (auto _ : state) {
        pw::test::HeapPeak peak;
        auto image = picture.shown.width > 0
                         ? Image::fromBytes(picture.bytes, picture.shown.width, picture.shown.height)
                         : Image::fromBytes(picture.bytes);
        heap = std::max(heap, peak.bytes());
        made = image.has_value();
        benchmark::DoNotOptimize(image);
    }
    state.counters["heapMB"] = static_cast<double>(heap) / (1 << 20);
    state.counters["made"] = made ? 1 : 0;
}

struct KeptPicture {
    std::string name;
    std::string path;
};

// Made once, in a temporary directory named with the process id so that two runs at once do not
// share files; main removes it after the benchmarks.
const std::vector<KeptPicture>& keptPictures() {
    static const std::vector<KeptPicture> all = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("pw-bench-kept-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        // A cover's look: a gradient under fine grain, as a photograph's.
        auto cover = [](int w, int h) {
            // x*2 wraps at 256, and the high bits of the same hash add grain of up to 63, 31 and
            // 15 to red, green and blue.
            const auto png = pngOf(w, h, [](int x, int y) {
                const uint32_t v = (static_cast<uint32_t>(x) * 2654435761u) ^ (static_cast<uint32_t>(y) * 40503u);
                return Pixel{uint8_t(x * 2 + (v >> 26)), uint8_t(y + (v >> 27)), uint8_t(120 + (v >> 28)), 255};
            });
            // Decoded back to an Image because writeOwnPicture takes an image, not PNG bytes.
            return *Image::fromBytes(png);
        };
        std::vector<KeptPicture> k;
        const struct {
            const char* name;
            int w, h;
            OwnFormat format;
            double quality;
        } made[] = {{"cover_74x92_jpeg", 74, 92, OwnFormat::Jpeg, 0.5},
                    {"cover_148x184_jpeg", 148, 184, OwnFormat::Jpeg, 0.5},
                    {"cover_240x300_jpeg", 240, 300, OwnFormat::Jpeg, 0.9},
                    {"icon_100x100_png", 100, 100, OwnFormat::Png, 0.9},
                    {"picture_512x512_png", 512, 512, OwnFormat::Png, 0.9}};
        for (const auto& m : made) {
            const auto path = dir / (std::string(m.name) + (m.format == OwnFormat::Png ? ".png" : ".jpg"));
            writeOwnPicture(cover(m.w, m.h), path, m.format, m.quality);
            k.push_back({m.name, path.string()});
        }
        return k;
    }();
    return all;
}

// Counts as made only when the last iteration both found the file to be its own and read it back.
void benchKept(benchmark::State& state, const KeptPicture& kept) {
    bool made = false;
    for (auto _ : state) {
        const bool cached = isOwnPicture(std::filesystem::path(kept.path));
        auto image = ownPictureFromFile(kept.path);
        made = cached && image.has_value();
        benchmark::DoNotOptimize(image);
    }
    state.counters["made"] = made ? 1 : 0;
}

} // namespace

// `--write-inputs DIR` must have a following argument; it writes each picture as name.bin and its
// shown width and height as name.size, then returns without running any benchmark.
int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--write-inputs") == 0) {
            for (const auto& p : benchPictures()) {
                std::ofstream(std::string(argv[i + 1]) + "/" + p.name + ".bin", std::ios::binary)
                    .write(reinterpret_cast<const char*>(p.bytes.data()), static_cast<std::streamsize>(p.bytes.size()));
                std::ofstream(std::string(argv[i + 1]) + "/" + p.name + ".size")
                    << p.shown.width << " " << p.shown.height << "\n";
            }
            return 0;
        }
    for (const auto& p : benchPictures()) {
        // Each picture is registered twice, so the book's limits and the platform's decoding can
        // be compared on the same bytes.
        benchmark::RegisterBenchmark(("decode/" + p.name).c_str(), benchDecode, p)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2);
        benchmark::RegisterBenchmark(("fromBytes/" + p.name).c_str(), benchFromBytes, p)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2);
    }
    for (const auto& k : keptPictures())
        benchmark::RegisterBenchmark(("kept/" + k.name).c_str(), benchKept, k)
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(0.2);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The error_code overload keeps a failed removal from throwing; the directory is the parent of
    // any kept picture's path.
    std::error_code ec;
    if (!keptPictures().empty())
        std::filesystem::remove_all(std::filesystem::path(keptPictures().front().path).parent_path(), ec);
    return 0;
}
