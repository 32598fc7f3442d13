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

std::optional<Bytes> markedAsOwnForTest(const Bytes& png, const std::filesystem::path& keptAt) {
    return pw::gfx::detail::markedAsOwn(png, OwnFormat::Png, keptAt);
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
    const auto cut = outsideScratch("cut.png");
    auto marked = *ownPictureBytes(picture, cut, OwnFormat::Png);
    marked.resize(marked.size() / 2);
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

// A file marked as the program's own is decoded here only within the bounds
// of what the program writes: 2,048 pixels a side, the bytes such a picture
// takes. Past them it is of another making, whatever its mark says, and
// nothing of it is decoded here: an 8,000 pixels square PNG marked with a
// digest that holds, the earlier fixed mark on one, a mark copied onto other
// bytes, a byte changed behind a mark.
TEST_F(OutsidePictures, AMarkedFilePastTheProgramsBoundsIsNotItsOwn) {
    const Image small = Image::filled(40, 30, {20, 120, 200, 255});
    const auto path = outsideScratch("marked.png");
    const auto kept = outsideScratch("kept.png");
    const Bytes own = *ownPictureBytes(small, path, OwnFormat::Png);
    const Bytes ownJpeg = *ownPictureBytes(small, path, OwnFormat::Jpeg);
    ASSERT_TRUE(isOwnPicture(own, path));
    ASSERT_TRUE(isOwnPicture(ownJpeg, path));

    // The mark of earlier files: a text chunk of fixed words after the header.
    Bytes fixedMark = pngOfBlack(8000, 8000);
    const std::string words = std::string("Software") + '\0' + "pagewell own 1";
    const Bytes text = pngChunk("tEXt", Bytes(words.begin(), words.end()));
    fixedMark.insert(fixedMark.begin() + 33, text.begin(), text.end());
    // A small picture followed by more bytes than any such picture takes.
    Bytes padded = pngOf(40, 30, [](int, int) { return Pixel{1, 2, 3, 255}; });
    padded.insert(padded.end(), (17u << 20) + 1 - padded.size(), 0);
    Bytes copied(own.begin(), own.begin() + 61); // signature, header, mark
    const Bytes other = pngOf(40, 30, [](int, int) { return Pixel{250, 0, 0, 255}; });
    copied.insert(copied.end(), other.begin() + 33, other.end());
    Bytes changed = own;
    changed[changed.size() - 20] ^= 0x40;
    Bytes changedJpeg = ownJpeg;
    changedJpeg[changedJpeg.size() / 2] ^= 0x01;

    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"an 8,000 square PNG, its digest holding", *markedAsOwnForTest(pngOfBlack(8000, 8000), path)},
        {"a 3,000 x 10 JPEG, its digest holding",
         *pw::gfx::detail::markedAsOwn(jpegOf(3000, 10, [](int, int) { return Pixel{9, 9, 9, 255}; }),
                                       OwnFormat::Jpeg, path)},
        {"the earlier fixed mark on an 8,000 square PNG", fixedMark},
        {"more bytes than such a picture takes, its digest holding", *markedAsOwnForTest(padded, path)},
        {"the mark copied onto other bytes", copied},
        {"a byte changed behind the mark", changed},
        {"a byte changed behind a JPEG's mark", changedJpeg},
    };
    for (const auto& c : cases) {
        writeOutsideBytes(path, c.bytes);
        const DecodesHere before = decodesHere();
        EXPECT_FALSE(isOwnPicture(c.bytes, path)) << c.name;
        EXPECT_FALSE(isOwnPicture(path)) << c.name;
        EXPECT_FALSE(ownPictureFromFile(path.string())) << c.name;
        EXPECT_EQ(decodesHere().own, before.own) << c.name << ": decoded here";
        EXPECT_EQ(decodesHere().other, before.other) << c.name << ": decoded here";
    }
    // A file found to be the program's own and then changed where it stands:
    // the read checks the very bytes it decodes, whatever was found before.
    const Bytes ownKept = *ownPictureBytes(small, kept, OwnFormat::Png);
    Bytes changedKept = ownKept;
    changedKept[changedKept.size() - 20] ^= 0x40;
    writeOutsideBytes(kept, ownKept);
    ASSERT_TRUE(isOwnPicture(kept));
    writeOutsideBytes(kept, changedKept);
    const DecodesHere before = decodesHere();
    EXPECT_FALSE(ownPictureFromFile(kept.string()));
    EXPECT_EQ(decodesHere().own + decodesHere().other, before.own + before.other) << "decoded here";
    // Nor does the look a row takes trust what it found of a file since grown.
    writeOutsideBytes(kept, ownKept);
    ASSERT_TRUE(isOwnPicture(kept));
    Bytes grown = ownKept;
    grown.push_back(0);
    writeOutsideBytes(kept, grown);
    EXPECT_FALSE(isOwnPicture(kept));
    // A picture larger than the bounds is not written as the program's own.
    EXPECT_FALSE(ownPictureBytes(Image::filled(2049, 4, {0, 0, 0, 255}), kept, OwnFormat::Png));
    EXPECT_TRUE(ownPictureBytes(Image::filled(2048, 4, {0, 0, 0, 255}), kept, OwnFormat::Png));
    std::filesystem::remove_all(outsideScratch("").parent_path());
}

// A file of the program's own making is its own for the place it was made
// for alone: copied, linked or moved under another name (one book's cover as
// another's), it is of another making there, nothing of it decoded here,
// while the place it was made for, however spelt, keeps it.
TEST_F(OutsidePictures, AKeptPictureCopiedUnderAnotherNameIsNotThatNamesOwn) {
    const Image picture = Image::filled(40, 30, {200, 40, 90, 255});
    const auto folder = outsideScratch("covers");
    const auto elsewhere = outsideScratch("other-covers");
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(elsewhere);
    enum class How { Copied, Linked, Moved };
    const struct {
        const char* name;
        OwnFormat format;
        How how;
        std::filesystem::path to;
    } cases[] = {
        {"a JPEG copied as another book's cover", OwnFormat::Jpeg, How::Copied, folder / "2.jpg"},
        {"a PNG copied as another book's cover", OwnFormat::Png, How::Copied, folder / "2.png"},
        {"a JPEG copied to another folder under its name", OwnFormat::Jpeg, How::Copied, elsewhere / "1.jpg"},
        {"a JPEG linked as another book's cover", OwnFormat::Jpeg, How::Linked, folder / "3.jpg"},
        {"a PNG moved to another book's name", OwnFormat::Png, How::Moved, folder / "4.png"},
    };
    for (const auto& c : cases) {
        const auto made = folder / (c.format == OwnFormat::Png ? "1.png" : "1.jpg");
        std::filesystem::remove(c.to);
        ASSERT_TRUE(writeOwnPicture(picture, made, c.format)) << c.name;
        ASSERT_TRUE(isOwnPicture(made)) << c.name;
        ASSERT_TRUE(ownPictureFromFile(made.string())) << c.name;
        // The same place, spelt otherwise.
        EXPECT_TRUE(isOwnPicture(folder / "." / made.filename())) << c.name;
        EXPECT_TRUE(ownPictureFromFile((elsewhere / ".." / "covers" / made.filename()).string())) << c.name;
        if (c.how == How::Copied)
            std::filesystem::copy_file(made, c.to);
        else if (c.how == How::Linked)
            std::filesystem::create_hard_link(made, c.to);
        else
            std::filesystem::rename(made, c.to);
        const DecodesHere before = decodesHere();
        EXPECT_FALSE(isOwnPicture(c.to)) << c.name;
        EXPECT_FALSE(ownPictureFromFile(c.to.string())) << c.name;
        EXPECT_EQ(decodesHere().own + decodesHere().other, before.own + before.other) << c.name << ": decoded here";
        if (c.how != How::Moved)
            EXPECT_TRUE(ownPictureFromFile(made.string())) << c.name << ": no longer its own where it was made";
    }
    // The bytes alone: their own for the place they were made for.
    const Bytes bytes = *ownPictureBytes(picture, folder / "5.jpg", OwnFormat::Jpeg);
    EXPECT_TRUE(isOwnPicture(bytes, folder / "5.jpg"));
    EXPECT_FALSE(isOwnPicture(bytes, folder / "6.jpg"));
    EXPECT_FALSE(isOwnPicture(bytes, elsewhere / "5.jpg"));
    std::filesystem::remove_all(folder.parent_path());
}

// The key is made once and kept in the folder given: files the program
// wrote stay its own from one start to the next, and files marked before a
// key of the folder's (or with another) are not: they are made again.
TEST_F(OutsidePictures, TheMarksKeyIsKeptInTheAppsDataAndFilesOfAnotherKeyAreMadeAgain) {
    setConfinedDecoder(&standInDecoder);
    const auto data = outsideScratch("data");
    std::filesystem::create_directories(data);
    const Image picture = Image::filled(30, 20, {0, 200, 0, 255});
    const auto before = outsideScratch("before.jpg");
    ASSERT_TRUE(writeOwnPicture(picture, before, OwnFormat::Jpeg));
    ASSERT_TRUE(isOwnPicture(before));

    ASSERT_TRUE(keepOwnPictureKeyIn(data));
    const auto keyFile = data / "own-pictures.key";
    ASSERT_TRUE(std::filesystem::exists(keyFile));
    EXPECT_EQ(std::filesystem::file_size(keyFile), 32u);
    EXPECT_EQ(std::filesystem::status(keyFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(isOwnPicture(before)) << "a file marked before the key was made";
    const auto kept = outsideScratch("kept.jpg");
    ASSERT_TRUE(writeOwnPicture(picture, kept, OwnFormat::Jpeg));
    // The next start reads the same key.
    ASSERT_TRUE(keepOwnPictureKeyIn(data));
    EXPECT_TRUE(isOwnPicture(kept));
    EXPECT_TRUE(ownPictureFromFile(kept.string()));
    // Another folder's key: the file is of another making, and made again.
    const auto elsewhere = outsideScratch("elsewhere");
    std::filesystem::create_directories(elsewhere);
    ASSERT_TRUE(keepOwnPictureKeyIn(elsewhere));
    EXPECT_FALSE(isOwnPicture(kept));
    ASSERT_TRUE(remakeOwnPicture(kept, OwnFormat::Jpeg));
    EXPECT_TRUE(isOwnPicture(kept));
    // A folder the key cannot be written in: false, and a key of this run's.
    EXPECT_FALSE(keepOwnPictureKeyIn(outsideScratch("nowhere") / "missing"));
    std::filesystem::remove_all(data.parent_path());
}
