/*
 * Assembles UMD book bytes in memory from the fields set on a UmdWriter: a fixed header, one info
 * block per metadata field, a chapter-offsets pair, a chapter-titles pair, the text as
 * zlib-compressed content blocks (optionally with a filler block after each), an end pair and an
 * optional cover pair. build() fills the `...At` fields with the byte positions where each
 * structure starts, so they describe only the most recent build, and write() saves the bytes to a
 * file. All numbers are stored little-endian and all text as UTF-16LE.
 */
#pragma once

// Builds UMD book files for the tests, with the offsets of every structure
// kept so that a test can damage exactly one of them.

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace pw::test {

struct UmdChapter {
    std::u16string title;
    std::u16string text;
};

struct UmdWriter {
    using Bytes = std::vector<uint8_t>;

    int kind = 1;
    std::u16string title = u"红楼梦";
    std::u16string author = u"曹雪芹";
    bool withAuthor = true;
    std::u16string year = u"2010", month = u"1", day = u"5";
    std::u16string storyType = u"古典";
    bool withStoryType = true;
    std::u16string publisher = u"出版社";
    std::u16string retailer = u"书店";
    std::vector<UmdChapter> chapters;
    // Bytes of a cover image; none when empty.
    Bytes cover;
    // A function block between content blocks whose payload holds a "$".
    bool fillerBetweenBlocks = true;

    // Where things landed in the last build.
    size_t offsetsPairAt = 0;
    size_t titlesPairAt = 0;
    std::vector<size_t> contentBlocksAt;
    size_t endPairAt = 0;
    size_t coverPairAt = 0;

    // Low byte first, as put32 and putText also write.
    static void put16(Bytes& b, uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    }
    static void put32(Bytes& b, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // Grown once and written in place: a unit at a time through push_back,
    // the crafted books' megabytes of text took most of their tests' time
    // unoptimised.
    static void putText(Bytes& b, const std::u16string& s) {
        // Resizes once, then fills each UTF-16 unit as low byte then high byte; the text takes 2 *
        // s.size() bytes.
        const size_t at = b.size();
        b.resize(at + 2 * s.size());
        uint8_t* out = b.data() + at;
        const char16_t* in = s.data();
        for (size_t k = 0, n = s.size(); k < n; ++k) {
            out[2 * k] = static_cast<uint8_t>(in[k]);
            out[2 * k + 1] = static_cast<uint8_t>(in[k] >> 8);
        }
    }
    static void infoBlock(Bytes& b, uint16_t type, const Bytes& payload) {
        b.push_back('#');
        put16(b, type);
        b.push_back(0);
        // One byte counting the 5 header bytes plus the payload: a 3-unit title gives a 6-byte
        // payload and a length of 11.
        b.push_back(static_cast<uint8_t>(5 + payload.size()));
        b.insert(b.end(), payload.begin(), payload.end());
    }
    static Bytes utf16(const std::u16string& s) {
        Bytes b;
        putText(b, s);
        return b;
    }
    static void dataBlock(Bytes& b, uint32_t check, const Bytes& data) {
        b.push_back('$');
        put32(b, check);
        // The length counts the 9 header bytes ('$', check, length) plus the data.
        put32(b, static_cast<uint32_t>(9 + data.size()));
        b.insert(b.end(), data.begin(), data.end());
    }
    // A 9-byte '#' header carries the check, then a data block repeats the same check, tying the
    // header to the data that follows it.
    static void pair(Bytes& b, uint8_t type, uint32_t check, const Bytes& data) {
        b.push_back('#');
        put16(b, type);
        b.push_back(0x01);
        b.push_back(9);
        put32(b, check);
        dataBlock(b, check, data);
    }

    std::u16string wholeText() const {
        std::u16string all;
        for (const auto& c : chapters)
            all += c.text;
        return all;
    }
    // Byte offsets of each chapter within wholeText(), at two bytes per unit: chapters of 10 and 5
    // units give 0 and 20.
    std::vector<int64_t> chapterOffsets() const {
        std::vector<int64_t> offsets;
        int64_t at = 0;
        for (const auto& c : chapters) {
            offsets.push_back(at);
            at += static_cast<int64_t>(c.text.size()) * 2;
        }
        return offsets;
    }

    Bytes build() {
        Bytes b{0x89, 0x9B, 0x9A, 0xDE, '#', 0x01, 0x00, 0x00, 0x08, static_cast<uint8_t>(kind), 0x11, 0x22};
        infoBlock(b, 2, utf16(title));
        if (withAuthor)
            infoBlock(b, 3, utf16(author));
        infoBlock(b, 4, utf16(year));
        infoBlock(b, 5, utf16(month));
        infoBlock(b, 6, utf16(day));
        if (withStoryType)
            infoBlock(b, 7, utf16(storyType));
        infoBlock(b, 8, utf16(publisher));
        infoBlock(b, 9, utf16(retailer));
        const std::u16string all = wholeText();
        Bytes length;
        // The info block holds the byte length of the whole text, not its unit count.
        put32(length, static_cast<uint32_t>(all.size() * 2));
        infoBlock(b, 11, length);

        offsetsPairAt = b.size();
        Bytes offsets;
        for (int64_t o : chapterOffsets())
            put32(offsets, static_cast<uint32_t>(o));
        pair(b, 0x83, 0x01020304, offsets);
        titlesPairAt = b.size();
        Bytes titles;
        for (const auto& c : chapters) {
            // Each title is preceded by its byte count: a 3-unit title gets 6.
            titles.push_back(static_cast<uint8_t>(c.title.size() * 2));
            putText(titles, c.title);
        }
        pair(b, 0x84, 0x05060708, titles);

        const Bytes raw = utf16(all);
        contentBlocksAt.clear();
        // The raw text is cut into 32768-byte pieces, each compressed on its own: 70000 bytes
        // gives pieces of 32768, 32768 and 4464. Each block's check is a base value plus the
        // piece's raw offset, so every block has a different check.
        for (size_t at = 0; at < raw.size(); at += 32768) {
            const size_t n = std::min<size_t>(32768, raw.size() - at);
            uLongf size = compressBound(n);
            Bytes packed(size);
            compress(packed.data(), &size, raw.data() + at, n);
            packed.resize(size);
            // Records where the block's '$' starts, before it is written.
            contentBlocksAt.push_back(b.size());
            dataBlock(b, 0x0A0B0C0D + static_cast<uint32_t>(at), packed);
            if (fillerBetweenBlocks) {
                // 21 bytes: header and 16 payload bytes, a "$" among them.
                b.insert(b.end(), {'#', 0xF1, 0x00, 0x00, 21});
                for (int i = 0; i < 16; ++i)
                    b.push_back(i == 3 ? '$' : static_cast<uint8_t>(0x40 + i));
            }
        }
        // The end pair holds one 32-bit index per content block, 0 to n-1.
        endPairAt = b.size();
        Bytes ends;
        for (size_t i = 0; i < contentBlocksAt.size(); ++i)
            put32(ends, static_cast<uint32_t>(i));
        pair(b, 0x81, 0x11111111, ends);
        // Set even when there is no cover; it then equals the size of the finished book.
        coverPairAt = b.size();
        if (!cover.empty()) {
            b.insert(b.end(), {'#', 0x82, 0x00, 0x01, 10, 0x01});
            put32(b, 0x22222222);
            dataBlock(b, 0x22222222, cover);
        }
        return b;
    }

    static void write(const std::string& path, const Bytes& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

} // namespace pw::test
