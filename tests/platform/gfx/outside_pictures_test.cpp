// Bytes from outside are decoded by the decoder a program installs, never in
// its own process; without one they are refused. What a program keeps of a
// picture is a file of its own making, the only kind decoded here as a
// screen draws.

#include "PictureMaking.h"

#include "platform/gfx/OutsidePictures.h"
#include "platform/gfx/Picture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace pw::gfx;
using namespace pw::gfxtest;

namespace {

std::filesystem::path outsideScratch(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / ("pw-outside-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

void writeOutsideBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

const Bytes& outsidePng() {
    static const Bytes png = pngOf(30, 20, [](int x, int) {
        return x < 15 ? Pixel{255, 0, 0, 255} : Pixel{0, 0, 255, 128};
    });
    return png;
}

// What the stand-in decoder was asked, and how often.
ConfinedDecode g_outsideAsked;
int g_outsideCalls = 0;

Decoded standInDecoder(std::span<const uint8_t> bytes, const ConfinedDecode& ask) {
    g_outsideAsked = ask;
    ++g_outsideCalls;
    Decoded d;
    d.bytesRead = bytes.size();
    d.naturalWidth = 30;
    d.naturalHeight = 20;
    d.image = Image::filled(30, 20, {0, 200, 0, 255});
    return d;
}

class OutsidePictures : public testing::Test {
protected:
    void TearDown() override {
        setConfinedDecoder(nullptr);
        setSvgDrawer(nullptr);
    }
};

} // namespace

// No decoder installed: nothing from outside is decoded, here or anywhere,
// and a drawing handed to decodePicture in a process that draws none of its
// own is refused, never drawn here.
TEST_F(OutsidePictures, WithoutAConfinedDecoderNothingFromOutsideIsDecoded) {
    setConfinedDecoder(nullptr);
    const DecodesHere before = decodesHere();
    const Decoded d = decodeConfined(outsidePng(), {});
    EXPECT_FALSE(d.image);
    EXPECT_EQ(d.refusal, Refusal::DrawingFailed) << d.why;
    EXPECT_FALSE(outsidePicture(outsidePng()));
    EXPECT_EQ(decodesHere().other, before.other) << "decoded in this process";
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>)";
    const Bytes svgBytes(svg.begin(), svg.end());
    SpanSource source(svgBytes);
    const Decoded drawing = decodePicture(source, {}, DecodeLimits{});
    EXPECT_FALSE(drawing.image);
    EXPECT_EQ(drawing.refusal, Refusal::DrawingFailed) << drawing.why;
}

// With one installed, the bytes go to it, at their own size within the
// platform's box for a download, and its pixels come back; an SVG handed to
// decodePicture goes to it with the size and band asked.
TEST_F(OutsidePictures, TheInstalledDecoderIsAskedAndNothingIsDecodedHere) {
    setConfinedDecoder(&standInDecoder);
    g_outsideCalls = 0;
    const DecodesHere before = decodesHere();
    const auto picture = outsidePicture(outsidePng());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelAt(5, 5), (Pixel{0, 200, 0, 255}));
    EXPECT_EQ(g_outsideCalls, 1);
    EXPECT_EQ(g_outsideAsked.shown.boxWidth, 2048);
    EXPECT_EQ(g_outsideAsked.shown.boxHeight, 2048);
    EXPECT_EQ(g_outsideAsked.shown.width, 0);
    // A box of the caller's, within the platform's.
    const auto within = outsidePictureWithin(outsidePng(), {96, 4000});
    ASSERT_TRUE(within);
    EXPECT_EQ(g_outsideAsked.shown.boxWidth, 96);
    EXPECT_EQ(g_outsideAsked.shown.boxHeight, 2048);
    EXPECT_EQ(within->naturalWidth, 30);
    EXPECT_EQ(decodesHere().other, before.other) << "decoded in this process";

    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)";
    const Bytes svgBytes(svg.begin(), svg.end());
    SpanSource source(svgBytes);
    const Decoded drawing = decodePicture(source, {60, 40, 10, 30}, DecodeLimits{});
    EXPECT_EQ(g_outsideCalls, 3);
    EXPECT_EQ(g_outsideAsked.shown.width, 60);
    EXPECT_EQ(g_outsideAsked.shown.fromRow, 10);
    EXPECT_EQ(g_outsideAsked.shown.toRow, 30);
    EXPECT_EQ(drawing.bytesRead, svg.size());
}

// A file of the program's own making is read back here; the same picture
// in a file of another making (the bytes as they came) is not decoded here
// at all.
TEST_F(OutsidePictures, OnlyFilesOfTheProgramsOwnMakingAreDecodedHere) {
    const Image picture = *Image::fromBytes(outsidePng());
    struct Case {
        const char* name;
        OwnFormat format;
        pw::core::Durability durability;
    } cases[] = {{"png", OwnFormat::Png, pw::core::Durability::FileAndName},
                 {"jpg", OwnFormat::Jpeg, pw::core::Durability::FileAndName},
                 {"cached.png", OwnFormat::Png, pw::core::Durability::ContentsOnly},
                 {"cached.jpg", OwnFormat::Jpeg, pw::core::Durability::ContentsOnly}};
    for (const Case& c : cases) {
        const auto own = outsideScratch(std::string("own.") + c.name);
        ASSERT_TRUE(writeOwnPicture(picture, own, c.format, 0.9, c.durability)) << c.name;
        EXPECT_TRUE(isOwnPicture(own)) << c.name;
        const DecodesHere before = decodesHere();
        const auto back = ownPictureFromFile(own.string());
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(back->pixelWidth(), 30) << c.name;
        EXPECT_EQ(back->pixelHeight(), 20) << c.name;
        EXPECT_EQ(decodesHere().own, before.own + 1) << c.name;
        EXPECT_EQ(decodesHere().other, before.other) << c.name;
    }
    const Bytes jpeg = jpegOf(30, 20, [](int, int) { return Pixel{10, 20, 30, 255}; });
    for (const Bytes* bytes : {&outsidePng(), &jpeg}) {
        const auto other = outsideScratch("other.bin");
        writeOutsideBytes(other, *bytes);
        EXPECT_FALSE(isOwnPicture(other));
        const DecodesHere before = decodesHere();
        EXPECT_FALSE(ownPictureFromFile(other.string()));
        EXPECT_EQ(decodesHere().other, before.other) << "decoded in this process";
        EXPECT_EQ(decodesHere().own, before.own);
    }
    // A mark alone is not a picture: the bytes behind it are still checked.
    auto marked = *ownPictureBytes(picture, OwnFormat::Png);
    marked.resize(marked.size() / 2);
    const auto cut = outsideScratch("cut.png");
    writeOutsideBytes(cut, marked);
    EXPECT_FALSE(ownPictureFromFile(cut.string()));
    std::filesystem::remove_all(cut.parent_path());
}

// A file of another making is made again by the decoder elsewhere and
// written back as the program's own; one that holds no picture is removed.
TEST_F(OutsidePictures, AFileOfAnotherMakingIsMadeAgainElsewhere) {
    setConfinedDecoder(&standInDecoder);
    g_outsideCalls = 0;
    const auto kept = outsideScratch("kept.jpg");
    writeOutsideBytes(kept, outsidePng());
    ASSERT_TRUE(remakeOwnPicture(kept, OwnFormat::Jpeg));
    EXPECT_EQ(g_outsideCalls, 1);
    EXPECT_TRUE(isOwnPicture(kept));
    const auto back = ownPictureFromFile(kept.string());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 30);
    setConfinedDecoder(nullptr);
    const auto broken = outsideScratch("broken.jpg");
    writeOutsideBytes(broken, Bytes{1, 2, 3});
    EXPECT_FALSE(remakeOwnPicture(broken, OwnFormat::Jpeg));
    EXPECT_FALSE(std::filesystem::exists(broken));
    std::filesystem::remove_all(kept.parent_path());
}
