// Books whose cover is made to cost whatever keeps it: bitmaps stating 64
// million pixels in a few hundred kilobytes, ones of 16 million within the
// limits, drawings as a drawing program exports them and drawings that run
// to their CPU limit; for EPUB books (CraftedEpubs.h) and UMD books
// (CraftedLocalBooks.h).

#include "support/CraftedEpubs.h"
#include "support/CraftedLocalBooks.h"

#include "platform/gfx/PictureMaking.h"
#include "reading/umd/UmdWriter.h"
#include "support/ZipWriter.h"

#include <zlib.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace pw::test {

namespace {

// Appends v as four bytes, most significant first, the order PNG chunk lengths, IHDR sizes, CRCs
// and the zlib checksum all use. For example, 8000 (0x1F40) becomes 00 00 1F 40.
void putBig32(std::string& out, uint32_t v) {
    for (int k = 3; k >= 0; --k)
        out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// Builds one PNG chunk: the length of the data alone (the type is not counted), the four-letter
// type, the data, then a CRC-32 over the type and data. The CRC is chained by feeding the first
// crc32 result into the second call. Empty data, as for IEND, gives length 0 and the CRC of the
// type alone.
std::string coverPngChunk(const std::string& type, const std::string& data) {
    std::string out;
    putBig32(out, static_cast<uint32_t>(data.size()));
    out += type;
    out += data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    putBig32(out, static_cast<uint32_t>(crc));
    return out;
}

// Bytes per pixel at bit depth 8, by PNG colour type: 2 (RGB) gives 3 and 6 (RGBA) gives 4. Every
// other type, including 0 (gray) and 3 (palette index), gives 1.
int channelsOf(int colourType) {
    switch (colourType) {
    case 2:
        return 3;
    case 6:
        return 4;
    default:
        return 1; // gray, palette
    }
}

// The bytes of row y of the picture (no filter byte), for the columns
// x0, x0 + step, ... below the width.
void fillRow(const LargePng& shape, uint32_t y, uint32_t x0, uint32_t step, std::vector<uint8_t>& row) {
    // The channel count decides how many bytes each column writes below, so row must already hold
    // columns × channels bytes; addImage sizes it that way.
    const int channels = channelsOf(shape.colourType);
    // Write position in row; it advances by one byte for a palette or gray column and by 3 or 4
    // for colour.
    size_t at = 0;
    // A gradient darkens down the page; stripes of 400 pixels run across it.
    const uint8_t shade = static_cast<uint8_t>(40 + (y * 180ull) / std::max<uint32_t>(shape.height, 1));
    // Walks only this image's columns. For example, width 8000, x0 4 and step 8 visit 4, 12, …,
    // 7996: 1000 columns.
    for (uint32_t x = x0; x < shape.width; x += step) {
        // True for x 0–399, false for 400–799, and so on: alternating 400-pixel stripes across the
        // page.
        const bool band = (x / 400) % 2 == 0;
        if (shape.colourType == 3) {
            // A palette picture stores an index. Stripes use 0 or 1, and the gradient uses its
            // shade masked to six bits, so every index stays below 64.
            row[at++] = shape.fill == PngFill::Stripes ? (band ? 0 : 1) : static_cast<uint8_t>(shade & 0x3F);
            continue;
        }
        // Stripes give two fixed colours; the gradient varies red and green with the row's shade
        // and keeps blue at 120.
        const uint8_t r = shape.fill == PngFill::Stripes ? (band ? 196 : 40) : shade;
        const uint8_t g = shape.fill == PngFill::Stripes ? (band ? 60 : 110) : static_cast<uint8_t>(255 - shade);
        const uint8_t b = shape.fill == PngFill::Stripes ? (band ? 50 : 160) : 120;
        // Alpha is always opaque. For 3 channels the loop stops before it, so RGB rows simply
        // leave it out.
        const uint8_t px[4] = {r, g, b, 255};
        // A gray picture takes the red value as its gray: 196 or 40 for stripes, the shade for the
        // gradient.
        if (channels == 1)
            row[at++] = r;
        else
            for (int c = 0; c < channels; ++c)
                row[at++] = px[c];
    }
}

// Deflates rows as they come, each distinct row once: every row ends its
// deflate blocks on a byte (a full flush) and leans on nothing before it, so
// a row's compressed bytes stand for it wherever it comes again, and 256 MB
// of rows cost what their few distinct ones do. The stream's checksum is made
// of the rows' own.
class RowDeflater {
public:
    // The key is the whole filtered row, filter byte included. A new row is deflated once and its
    // Adler-32 taken from start value 1. Then its stored bytes are appended and its checksum is
    // joined to the running one; adler32_combine needs the later piece's length, which is
    // row.size(). Example: an 8000-wide stripes picture has its first row, then 7999 identical Up
    // rows of zeros (32001 bytes each), so only two rows are ever deflated.
    void add(const std::vector<uint8_t>& row) {
        auto it = m_made.find(row);
        if (it == m_made.end())
            it = m_made.emplace(row, Made{deflated(row), adler32(1, row.data(), static_cast<uInt>(row.size()))}).first;
        m_out += it->second.bytes;
        m_adler = adler32_combine(m_adler, it->second.adler, static_cast<z_off_t>(row.size()));
    }
    // The zlib stream: its head, the rows, an empty last block, the checksum.
    std::string finish() {
        // With no rows added, m_adler is still 1, the Adler-32 of nothing, and that is the value
        // written as the trailer.
        std::string out("\x78\x9C", 2);
        out += m_out;
        out += std::string("\x03\x00", 2);
        // The checksum goes after the last block, most significant byte first.
        putBig32(out, static_cast<uint32_t>(m_adler));
        return out;
    }

private:
    struct Made {
        std::string bytes;
        uLong adler;
    };
    // Raw deflate (negative window bits) writes no zlib head or trailer, so the pieces can sit
    // back to back under the single head and trailer that finish() writes. Each piece is
    // compressed with an empty history.
    static std::string deflated(const std::vector<uint8_t>& row) {
        z_stream z{};
        deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        std::string out;
        uint8_t buffer[1 << 16];
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = static_cast<uInt>(row.size());
        // Keeps calling deflate while it fills the whole 64 KiB buffer, because a full buffer may
        // mean more output is still pending; a partly filled buffer means the flush is complete.
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            deflate(&z, Z_FULL_FLUSH);
            out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
        deflateEnd(&z);
        return out;
    }
    // One entry per distinct filtered row, so memory grows with the number of distinct rows, not
    // with the picture's height.
    std::map<std::vector<uint8_t>, Made> m_made;
    // The compressed rows in the order they were added, duplicates included, ready to be framed by
    // finish().
    std::string m_out;
    uLong m_adler = 1;
};

// One image (the whole picture, or one pass of an interlaced one): its rows
// at ystart, ystart + ystep, ..., columns from xstart by xstep; the first row
// unfiltered, each after it as its difference from the one above (filter Up).
void addImage(const LargePng& shape, uint32_t xstart, uint32_t ystart, uint32_t xstep, uint32_t ystep,
              RowDeflater& out) {
    // An interlaced pass can have no pixels in a small picture. For example, width 3 has no column
    // 4, so pass 2 adds nothing, not even filter bytes, as PNG requires for an empty pass.
    if (xstart >= shape.width || ystart >= shape.height)
        return;
    // Ceiling division counts the columns xstart, xstart + xstep, … below the width. Example:
    // width 8000, xstart 2, xstep 4 gives (7998 + 3) / 4 = 2000.
    const size_t columns = (shape.width - xstart + xstep - 1) / xstep;
    const size_t rowBytes = columns * static_cast<size_t>(channelsOf(shape.colourType));
    // written holds one more byte than the pixels, at its front, for the filter type.
    std::vector<uint8_t> above(rowBytes), row(rowBytes), written(rowBytes + 1);
    bool first = true;
    for (uint32_t y = ystart; y < shape.height; y += ystep) {
        fillRow(shape, y, xstart, xstep, row);
        // The first row of each pass uses filter 0 (None), because Up needs a row above from the
        // same pass. Every later row uses filter 2 (Up).
        written[0] = first ? 0 : 2;
        for (size_t i = 0; i < rowBytes; ++i)
            written[i + 1] = first ? row[i] : static_cast<uint8_t>(row[i] - above[i]);
        out.add(written);
        // After the swap, this row becomes the one above for the next row. The old buffer it
        // replaces is fully overwritten by the next fillRow.
        std::swap(above, row);
        first = false;
    }
}

} // namespace

// Only a few distinct rows are deflated and the rest are repeated, so even a 64-million-pixel
// picture comes out at a few hundred kilobytes.
std::string largePng(const LargePng& shape) {
    // The 13 IHDR bytes: width, height, bit depth 8, colour type, compression and filter method 0,
    // then the interlace flag.
    std::string header;
    putBig32(header, shape.width);
    putBig32(header, shape.height);
    header += static_cast<char>(8);
    header += static_cast<char>(shape.colourType);
    header += std::string("\0\0", 2);
    header += static_cast<char>(shape.interlaced ? 1 : 0);
    RowDeflater deflater;
    if (shape.interlaced) {
        // Adam7: each pass's start and step across and down.
        constexpr std::array<std::array<uint32_t, 4>, 7> passes = {
            {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
        // Passes are added in Adam7 order into the one deflater. Each pass starts its filters
        // afresh through addImage's first row.
        for (const auto& p : passes)
            addImage(shape, p[0], p[1], p[2], p[3], deflater);
    } else {
        addImage(shape, 0, 0, 1, 1, deflater);
    }
    // Chunk order: signature, IHDR, PLTE only for palette pictures, one IDAT carrying the whole
    // zlib stream, then IEND.
    std::string png("\x89PNG\r\n\x1a\n", 8);
    png += coverPngChunk("IHDR", header);
    if (shape.colourType == 3) {
        // Stripes' two colours, then the gradient's 64 grays.
        std::string palette = std::string("\xC4\x3C\x32\x28\x6E\xA0", 6);
        // Indices 2 to 63 become grays of k × 4, so the palette ends with 64 entries and covers
        // every index fillRow can write.
        for (int k = 2; k < 64; ++k)
            palette += std::string(3, static_cast<char>(k * 4));
        png += coverPngChunk("PLTE", palette);
    }
    png += coverPngChunk("IDAT", deflater.finish());
    png += coverPngChunk("IEND", "");
    return png;
}

namespace {

// The same picture is asked for by several books: made once a process.
const std::string& madePng(const LargePng& shape) {
    // The lock lets tests on several threads share the cache, and it makes a picture be built only
    // once even when two threads ask for it together.
    static std::mutex mutex;
    static std::map<std::tuple<uint32_t, uint32_t, int, bool, int>, std::string> made;
    std::lock_guard lock(mutex);
    // The key holds all five shape fields that largePng and fillRow read, so equal keys give equal
    // bytes.
    auto key = std::make_tuple(shape.width, shape.height, shape.colourType, shape.interlaced, static_cast<int>(shape.fill));
    auto it = made.find(key);
    if (it == made.end())
        it = made.emplace(key, largePng(shape)).first;
    // The reference outlives the lock: std::map nodes do not move, and nothing here ever erases an
    // entry.
    return it->second;
}

// A number of our own, the same every run.
struct Steps {
    // A 32-bit xorshift with a fixed seed. Each new Steps repeats the same sequence, so
    // svgExportA4 comes out the same byte for byte every run.
    uint32_t state = 2463534242u;
    double next(double most) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Takes the state modulo 10000 and scales it, giving a value from 0 up to just under most.
        // For example, next(24) lies between 0 and 23.9976.
        return most * (state % 10000) / 10000.0;
    }
};

std::string fixed(double v) {
    char b[32];
    // Three decimals, the precision the path data and coordinates here are written with.
    std::snprintf(b, sizeof b, "%.3f", v);
    return b;
}

// A ridge of mountains as a drawing program writes a path: relative cubic
// segments, `segments` of them, across the page's 210 mm.
std::string ridge(Steps& steps, double base, int segments) {
    // The path starts at the left edge at height base. Every later coordinate is relative to the
    // end of the segment before it.
    std::string d = "m 0," + fixed(base);
    const double w = 210.0 / segments;
    for (int i = 0; i < segments; ++i) {
        // rise lies between -12 and just under 12. Each segment ends that far above or below where
        // it began, with its control points at a third and two thirds of its width.
        const double rise = steps.next(24) - 12;
        d += " c " + fixed(w / 3) + "," + fixed(-steps.next(8)) + " " + fixed(2 * w / 3) + "," + fixed(rise + steps.next(6)) +
             " " + fixed(w) + "," + fixed(rise);
    }
    // Drops to the page's bottom, runs back to the left edge and closes, so the ridge is filled
    // down to 297. With 120 segments each one is 1.75 wide.
    return d + " V 297 H 0 Z";
}

// Declared on each exported drawing's root element so the editor-prefixed attributes and the
// metadata elements all have namespaces.
const char* const kExportNamespaces =
    " xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\""
    " xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
    " xmlns=\"http://www.w3.org/2000/svg\""
    " xmlns:svg=\"http://www.w3.org/2000/svg\""
    " xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\""
    " xmlns:cc=\"http://creativecommons.org/ns#\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";

// An A4 cover as a drawing program saves it: its editor's attributes and
// named view, metadata, gradients in defs, layers of paths with hundreds of
// nodes under a blur, and the title set in a CJK font.
std::string svgExportA4() {
    // A fresh Steps on each call, so the three ridges are the same every time.
    Steps steps;
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
        "<svg width=\"210mm\" height=\"297mm\" viewBox=\"0 0 210 297\" version=\"1.1\" id=\"svg5\" "
        "inkscape:version=\"1.2.2 (b0a8486541, 2022-12-01)\" sodipodi:docname=\"封面.svg\"";
    s += kExportNamespaces;
    s += ">\n  <sodipodi:namedview id=\"namedview7\" pagecolor=\"#ffffff\" bordercolor=\"#666666\" "
         "borderopacity=\"1.0\" inkscape:showpageshadow=\"2\" inkscape:pageopacity=\"0.0\" "
         "inkscape:pagecheckerboard=\"0\" inkscape:deskcolor=\"#d1d1d1\" inkscape:document-units=\"mm\" "
         "showgrid=\"false\" inkscape:zoom=\"0.7403\" inkscape:cx=\"396.47\" inkscape:cy=\"561.27\" "
         "inkscape:window-width=\"1920\" inkscape:window-height=\"1011\" inkscape:window-x=\"0\" "
         "inkscape:window-y=\"32\" inkscape:window-maximized=\"1\" inkscape:current-layer=\"layer3\" />\n"
         "  <defs id=\"defs2\">\n"
         "    <linearGradient inkscape:collect=\"always\" id=\"linearGradient1\">"
         "<stop style=\"stop-color:#1d3557;stop-opacity:1\" offset=\"0\" id=\"stop1\" />"
         "<stop style=\"stop-color:#a8dadc;stop-opacity:1\" offset=\"1\" id=\"stop2\" /></linearGradient>\n"
         "    <linearGradient inkscape:collect=\"always\" xlink:href=\"#linearGradient1\" id=\"linearGradient3\" "
         "x1=\"105\" y1=\"0\" x2=\"105\" y2=\"297\" gradientUnits=\"userSpaceOnUse\" />\n"
         "    <radialGradient inkscape:collect=\"always\" id=\"radialGradient4\" cx=\"150\" cy=\"70\" fx=\"150\" "
         "fy=\"70\" r=\"34\" gradientTransform=\"matrix(1,0,0,0.92,0,5.6)\" gradientUnits=\"userSpaceOnUse\">"
         "<stop style=\"stop-color:#fff3b0;stop-opacity:1\" offset=\"0\" id=\"stop3\" />"
         "<stop style=\"stop-color:#fff3b0;stop-opacity:0\" offset=\"1\" id=\"stop4\" /></radialGradient>\n"
         "    <filter inkscape:collect=\"always\" style=\"color-interpolation-filters:sRGB\" id=\"filter5\" "
         "x=\"-0.02\" y=\"-0.08\" width=\"1.04\" height=\"1.16\"><feGaussianBlur inkscape:collect=\"always\" "
         "stdDeviation=\"1.3\" id=\"feGaussianBlur5\" /></filter>\n"
         "  </defs>\n"
         "  <metadata id=\"metadata5\"><rdf:RDF><cc:Work rdf:about=\"\"><dc:format>image/svg+xml</dc:format>"
         "<dc:type rdf:resource=\"http://purl.org/dc/dcmitype/StillImage\" /><dc:title>山居秋暝</dc:title>"
         "<dc:creator><cc:Agent><dc:title>佚名</dc:title></cc:Agent></dc:creator></cc:Work></rdf:RDF></metadata>\n"
         "  <g inkscape:label=\"背景\" inkscape:groupmode=\"layer\" id=\"layer1\">\n"
         "    <rect style=\"fill:url(#linearGradient3);fill-opacity:1;stroke:none;stroke-width:0.264583\" "
         "id=\"rect1\" width=\"210\" height=\"297\" x=\"0\" y=\"0\" />\n"
         "    <circle style=\"fill:url(#radialGradient4);fill-opacity:1;stroke:none\" id=\"path2\" cx=\"150\" "
         "cy=\"70\" r=\"34\" />\n  </g>\n"
         "  <g inkscape:groupmode=\"layer\" id=\"layer2\" inkscape:label=\"山\" transform=\"translate(0,12.5)\">\n";
    // Three ridges at bases 150, 180 and 210, each of 120 segments, all drawn under the blur
    // filter5 defines.
    const char* fills[] = {"#457b9d", "#2a9d8f", "#264653"};
    for (int k = 0; k < 3; ++k)
        s += "    <path style=\"fill:" + std::string(fills[k]) +
             ";fill-opacity:0.9;stroke:#1d3557;stroke-width:0.5;stroke-linejoin:round;filter:url(#filter5)\" d=\"" +
             ridge(steps, 150 + 30 * k, 120) + "\" id=\"path" + std::to_string(3 + k) +
             "\" sodipodi:nodetypes=\"cc\" inkscape:label=\"山" + std::to_string(k + 1) + "\" />\n";
    s += "  </g>\n  <g inkscape:groupmode=\"layer\" id=\"layer3\" inkscape:label=\"文字\">\n"
         "    <text xml:space=\"preserve\" style=\"font-style:normal;font-weight:bold;font-size:22.5778px;"
         "line-height:1.25;font-family:'Noto Serif CJK SC';font-weight:bold;"
         "text-align:center;text-anchor:middle;fill:#f1faee;stroke-width:0.264583\" x=\"105\" y=\"62\" id=\"text1\">"
         "<tspan sodipodi:role=\"line\" id=\"tspan1\" style=\"stroke-width:0.264583\" x=\"105\" y=\"62\">山居秋暝</tspan>"
         "</text>\n"
         "    <text xml:space=\"preserve\" style=\"font-size:9.87778px;line-height:1.25;font-family:sans-serif;"
         "text-align:center;text-anchor:middle;fill:#f1faee;stroke-width:0.264583\" x=\"105\" y=\"80\" "
         "id=\"text2\"><tspan sodipodi:role=\"line\" id=\"tspan2\" x=\"105\" y=\"80\">王维 著</tspan></text>\n"
         "  </g>\n</svg>\n";
    return s;
}

// A page sized by its viewBox alone, a photograph embedded as the program
// embeds one (base64 in a data: URL), and its caption.
std::string svgExportViewBoxOnly() {
    // A 600 by 400 JPEG whose colour varies with column and row. It is embedded base64 in the
    // image's data: URL below.
    const auto photo = gfxtest::jpegOf(600, 400, [](int x, int y) {
        return gfx::Pixel{static_cast<uint8_t>(80 + x % 120), static_cast<uint8_t>(90 + y % 100), 150, 255};
    });
    // The root gives no width or height, so the viewBox's 600 by 800 is the only size; the book
    // states 0 by 0 for it.
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
                    "<svg viewBox=\"0 0 600 800\" version=\"1.1\" id=\"svg8\" sodipodi:docname=\"cover.svg\"";
    s += kExportNamespaces;
    s += ">\n  <sodipodi:namedview id=\"base\" pagecolor=\"#ffffff\" inkscape:document-units=\"px\" "
         "inkscape:current-layer=\"layer1\" />\n  <defs id=\"defs2\" />\n"
         "  <g inkscape:label=\"Layer 1\" inkscape:groupmode=\"layer\" id=\"layer1\">\n"
         "    <rect style=\"fill:#f4ecd8;stroke:none\" id=\"rect10\" width=\"600\" height=\"800\" x=\"0\" y=\"0\" />\n"
         "    <image width=\"600\" height=\"400\" preserveAspectRatio=\"none\" xlink:href=\"data:image/jpeg;base64," +
         gfxtest::base64Of(photo) +
         "\" id=\"image12\" x=\"0\" y=\"120\" />\n"
         "    <text xml:space=\"preserve\" style=\"font-size:48px;font-family:serif;text-anchor:middle;"
         "fill:#3d2c1e\" x=\"300\" y=\"640\" id=\"text14\"><tspan sodipodi:role=\"line\" id=\"tspan16\" x=\"300\" "
         "y=\"640\">江南春</tspan></text>\n  </g>\n</svg>\n";
    return s;
}

// A bare 600 by 800 drawing, matching the size the costly covers state.
std::string svgSized(const std::string& inside) {
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"600\" height=\"800\">" +
           inside + "</svg>\n";
}

// A single turbulence filter asking for a million octaves, applied over the whole page.
std::string svgTurbulence() {
    return svgSized("<filter id=\"f\"><feTurbulence baseFrequency=\"0.05\" numOctaves=\"1000000\"/></filter>"
                    "<rect width=\"600\" height=\"800\" fill=\"#c00\" filter=\"url(#f)\"/>");
}

// u0 is a 1-by-1 rect. Each level groups ten uses of the level below, so the final use of u10
// expands to 10^10 rects while the file stays a few kilobytes.
std::string svgNestedUses() {
    std::string inside = "<defs><rect id=\"u0\" width=\"1\" height=\"1\" fill=\"#c42\"/>";
    for (int level = 1; level <= 10; ++level) {
        inside += "<g id=\"u" + std::to_string(level) + "\">";
        for (int k = 0; k < 10; ++k)
            inside += "<use xlink:href=\"#u" + std::to_string(level - 1) + "\" x=\"" + std::to_string(k) + "\"/>";
        inside += "</g>";
    }
    return svgSized(inside + "</defs><use xlink:href=\"#u10\"/>");
}

// The cached 8000 by 8000 RGBA stripes bitmap (64 million pixels), the same bytes as
// Png8000Declared, embedded in a 600 by 800 image.
std::string svgEmbeddedHugePng() {
    const std::string& png = madePng({8000, 8000, 6, false, PngFill::Stripes});
    return svgSized("<image width=\"600\" height=\"800\" xlink:href=\"data:image/png;base64," +
                    gfxtest::base64Of(gfxtest::Bytes(png.begin(), png.end())) + "\"/>");
}

const char* const kCoverHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Heading and text go into the markup as they are, so callers pass no markup characters.
std::string coverChapter(const std::string& heading, const std::string& text) {
    return std::string(kCoverHead) +
           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>章</title></head>\n<body><h2>" + heading +
           "</h2>\n<p>" + text + "</p>\n</body></html>\n";
}

// Stores why only when the caller gave somewhere to put it, and always answers false.
bool failWith(std::string* problem, const std::string& why) {
    if (problem)
        *problem = why;
    return false;
}

} // namespace

std::optional<CraftedCoverBook> makeCraftedCoverEpub(const std::filesystem::path& path, CraftedCover kind,
                                                     std::string* problem) {
    CraftedCoverBook book;
    book.path = path.string();
    book.title = "封面之书";
    book.author = "佚名";
    // How the package names its cover. Declared uses the manifest property cover-image. Meta uses
    // a meta element pointing at id cover-image. ByName uses neither and gives the item id
    // picture1, so only its file name, cover.png, marks it as the cover.
    enum class Named { Declared, Meta, ByName } named = Named::Declared;
    bool coverPage = false;
    std::string name = "cover.png";
    auto bitmap = [&](LargePng shape) {
        book.coverBytes = madePng(shape);
        book.stateWidth = static_cast<int>(shape.width);
        book.stateHeight = static_cast<int>(shape.height);
        // The bound is 16 << 20 = 16,777,216 pixels. 4000 × 4000 = 16,000,000 is within it; 8000 ×
        // 8000 and 16000 × 4000, both 64,000,000, are not. The product is taken in 64 bits.
        book.withinLimits = uint64_t{shape.width} * shape.height <= 16ull << 20;
    };
    // Switching name to cover.svg is what later selects the SVG media type and the deflated zip
    // entry.
    auto drawing = [&](std::string svg, int width, int height, bool within) {
        name = "cover.svg";
        book.coverBytes = std::move(svg);
        book.stateWidth = width;
        book.stateHeight = height;
        book.withinLimits = within;
    };
    switch (kind) {
    case CraftedCover::Png8000Declared:
        bitmap({8000, 8000, 6, false, PngFill::Stripes});
        break;
    case CraftedCover::Png8000MetaAndPage:
        bitmap({8000, 8000, 2, false, PngFill::Gradient});
        named = Named::Meta;
        coverPage = true;
        name = "front.png";
        break;
    case CraftedCover::Png8000InterlacedByName:
        bitmap({8000, 8000, 0, true, PngFill::Stripes});
        named = Named::ByName;
        break;
    case CraftedCover::Png16000x4000Palette:
        bitmap({16000, 4000, 3, false, PngFill::Gradient});
        break;
    case CraftedCover::Png4000Declared:
        bitmap({4000, 4000, 6, false, PngFill::Stripes});
        break;
    case CraftedCover::Png4000InterlacedMeta:
        bitmap({4000, 4000, 2, true, PngFill::Gradient});
        named = Named::Meta;
        name = "front.png";
        break;
    case CraftedCover::SvgExportA4:
        // 210 x 297 mm at 96 dots an inch.
        drawing(svgExportA4(), 794, 1123, true);
        break;
    case CraftedCover::SvgExportViewBoxOnly:
        // No width or height attributes exist in this drawing, so the stated size is 0 by 0.
        drawing(svgExportViewBoxOnly(), 0, 0, true);
        break;
    case CraftedCover::SvgCostlyTurbulence:
        drawing(svgTurbulence(), 600, 800, false);
        break;
    case CraftedCover::SvgCostlyNestedUses:
        drawing(svgNestedUses(), 600, 800, false);
        break;
    case CraftedCover::SvgCostlyEmbeddedHugePng:
        drawing(svgEmbeddedHugePng(), 600, 800, false);
        break;
    }
    // The manifest's href, images/ plus the name, is relative to OEBPS/content.opf, so it names
    // this same zip entry.
    book.coverEntry = "OEBPS/images/" + name;
    const bool svg = name.ends_with(".svg");
    const std::string mediaType = svg ? "image/svg+xml" : "image/png";

    ZipWriter zip;
    // mimetype is added before every other entry.
    zip.add("mimetype", "application/epub+zip", true);
    zip.add("META-INF/container.xml",
            "<?xml version=\"1.0\"?><container version=\"1.0\" "
            "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
            "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>");
    std::string manifest, spine;
    // Only Png8000MetaAndPage sets coverPage. It adds an XHTML page, first in the spine, that
    // shows the picture through ../images/ plus the name.
    if (coverPage) {
        manifest += "<item id=\"coverpage\" href=\"text/cover.xhtml\" media-type=\"application/xhtml+xml\"/>\n";
        spine += "<itemref idref=\"coverpage\"/>\n";
        zip.add("OEBPS/text/cover.xhtml",
                std::string(kCoverHead) +
                    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>封面</title></head>\n<body><p><img "
                    "src=\"../images/" + name + "\" alt=\"封面\"/></p></body></html>\n");
    }
    const std::pair<const char*, const char*> chapters[] = {{"第一章", "天地玄黄，宇宙洪荒。日月盈昃，辰宿列张。"},
                                                            {"第二章", "寒来暑往，秋收冬藏。闰余成岁，律吕调阳。"},
                                                            {"第三章", "云腾致雨，露结为霜。金生丽水，玉出昆冈。"}};
    for (size_t i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 1);
        manifest += "<item id=\"doc" + n + "\" href=\"text/doc" + n + ".xhtml\" media-type=\"application/xhtml+xml\"/>\n";
        spine += "<itemref idref=\"doc" + n + "\"/>\n";
        zip.add("OEBPS/text/doc" + n + ".xhtml", coverChapter(chapters[i].first, chapters[i].second));
    }
    // The meta element refers to cover-image, so that id is kept for Declared and Meta and is
    // changed only for ByName.
    const std::string id = named == Named::ByName ? "picture1" : "cover-image";
    manifest += "<item id=\"" + id + "\" href=\"images/" + name + "\" media-type=\"" + mediaType + "\"" +
                (named == Named::Declared ? " properties=\"cover-image\"" : "") + "/>\n";
    // The picture as stored: deflating a few hundred kilobytes of deflated
    // rows gains nothing.
    zip.add(book.coverEntry, book.coverBytes, !svg);
    // Meta books are written as package version 2.0 with the cover meta element; all others are
    // 3.0.
    const bool two = named == Named::Meta;
    zip.add("OEBPS/content.opf",
            std::string(kCoverHead) + "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"" +
                (two ? "2.0" : "3.0") +
                "\" unique-identifier=\"id\">\n<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                "xmlns:opf=\"http://www.idpf.org/2007/opf\"><dc:identifier id=\"id\">urn:uuid:crafted-cover-" +
                std::to_string(static_cast<int>(kind)) + "</dc:identifier><dc:title>" + book.title +
                "</dc:title><dc:creator>" + book.author + "</dc:creator><dc:language>zh</dc:language>" +
                (two ? "<meta name=\"cover\" content=\"cover-image\"/>" : "") + "</metadata>\n<manifest>\n" + manifest +
                "</manifest>\n<spine>\n" + spine + "</spine>\n</package>\n");
    // When the zip cannot be written, no book is returned; problem is handed to write as it is.
    if (!zip.write(path, problem))
        return std::nullopt;
    return book;
}

std::optional<CraftedUmdCoverBook> makeCraftedUmdCover(const std::filesystem::path& path, CraftedUmdCover kind,
                                                       std::string* problem) {
    // Each kind chooses a shape also used by an EPUB kind, so madePng returns the same cached
    // bytes for both.
    LargePng shape;
    switch (kind) {
    case CraftedUmdCover::Png8000Stripes:
        shape = {8000, 8000, 6, false, PngFill::Stripes};
        break;
    case CraftedUmdCover::Png8000Gradient:
        shape = {8000, 8000, 2, false, PngFill::Gradient};
        break;
    case CraftedUmdCover::Png8000Interlaced:
        shape = {8000, 8000, 0, true, PngFill::Stripes};
        break;
    case CraftedUmdCover::Png4000:
        shape = {4000, 4000, 6, false, PngFill::Stripes};
        break;
    }
    CraftedUmdCoverBook book;
    book.path = path.string();
    book.title = "封面之书";
    book.author = "佚名";
    book.coverBytes = madePng(shape);
    // The same 16,777,216-pixel bound as the EPUB books: the 4000 picture is within it, each 8000
    // picture is not.
    book.withinLimits = uint64_t{shape.width} * shape.height <= 16ull << 20;
    UmdWriter w;
    w.title = u"封面之书";
    w.author = u"佚名";
    w.chapters = {{u"第一章", u"天地玄黄，宇宙洪荒。日月盈昃，辰宿列张。"},
                  {u"第二章", u"寒来暑往，秋收冬藏。闰余成岁，律吕调阳。"}};
    // The UMD cover is a byte-for-byte copy of the PNG the book reports.
    w.cover.assign(book.coverBytes.begin(), book.coverBytes.end());
    const auto bytes = w.build();
    // trunc replaces any earlier file at path. A failed open or a failed write both leave the
    // stream failed, and that is checked once below.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        // failWith's false is not used here; the nullopt below is the answer.
        failWith(problem, "cannot write " + path.string());
        return std::nullopt;
    }
    return book;
}

} // namespace pw::test
