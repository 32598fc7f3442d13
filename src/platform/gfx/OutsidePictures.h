#pragma once

// Pictures whose bytes came from outside the program (a download), and the
// picture files the program makes of them.
//
// Bytes from outside are never decoded in this process: no C decoder
// (libpng, libjpeg, giflib, librsvg) reads them here. They go to a decoder
// the program installs (setConfinedDecoder), which decodes them in a
// process the kernel confines and bounds and that may be ended at any
// moment; what comes back is only pixels, checked against what was asked.
// Without one installed they are refused. An SVG document that reaches
// decodePicture in a process that draws none of its own goes the same way.
//
// What is kept of such a picture is a file of the program's own making
// (writeOwnPicture: PNG or JPEG, marked as its own at its head by a chunk or
// a comment that carries a keyed digest of the place it is kept at and of
// the rest of the file: a file of its making copied to another place is not
// that place's own), so the
// pictures read back in this process are only files the program wrote from
// checked pixels (ownPictureFromFile), and only within the bounds of what it
// writes: 2,048 pixels a side, the bytes such a picture can take. The key is
// a secret made once and kept in the app's data (keepOwnPictureKeyIn), so a
// file put in a cache folder by any other hand, with whatever mark, is not of
// this making: it is not decoded here, and is fetched or made again.

#include "platform/core/FileManager.h"
#include "platform/gfx/Picture.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pw::gfx {

// What is asked of a picture decoded elsewhere: a size, or, with none, a box
// the picture is made within (ShownPicture::boxWidth).
struct ConfinedDecode {
    ShownPicture shown;
    DecodeLimits limits;
};

// Decodes the bytes elsewhere; fills in a Decoded as decodePicture would
// (exactly the pixels asked for, or a refusal).
using ConfinedDecoder = Decoded (*)(std::span<const uint8_t> bytes, const ConfinedDecode& ask);
void setConfinedDecoder(ConfinedDecoder decoder);
bool hasConfinedDecoder();

// By the installed decoder, never in this process: refused (DrawingFailed)
// when none is installed.
Decoded decodeConfined(std::span<const uint8_t> bytes, const ConfinedDecode& ask);

// The most a side of a downloaded picture is kept at: one larger is shrunk
// to it. Twice a tablet's screen, more than any screen shows a picture at.
constexpr int kOutsidePictureSide = 2048;

// The most a kept picture is made at, in pixels a side: the largest place
// it is shown, at the screen's scale. Never past kOutsidePictureSide.
struct KeptBox {
    int width = kOutsidePictureSide, height = kOutsidePictureSide;
};

// What a downloaded picture may state and cost: a store's picture, a cover
// or a head picture is a few hundred pixels a side, and none comes near.
DecodeLimits outsidePictureLimits();

// A picture decoded elsewhere: its pixels, and the size of what the bytes
// hold (what its pixels fill; an SVG's own size), before it was made
// smaller for its box.
struct OutsideDecoded {
    Image image;
    int naturalWidth = 0, naturalHeight = 0;
};

// The picture the bytes hold, decoded elsewhere, held to
// outsidePictureLimits(): at the size of what it holds, never more (a size
// its file states but no pixel fills is not made), a side past the box's
// made the box's (an SVG fitted within the box, its aspect kept). nullopt
// when they hold none that can be shown; `refused` then gets why, or
// Refusal::None when there were no bytes to decode. An SVG is drawn whole
// when `wholeDrawing`.
std::optional<OutsideDecoded> outsidePictureWithin(std::span<const uint8_t> bytes, KeptBox box,
                                                   bool wholeDrawing = false, Refusal* refused = nullptr);
// The same within kOutsidePictureSide a side, its pixels alone.
std::optional<Image> outsidePicture(std::span<const uint8_t> bytes, bool wholeDrawing = false);

enum class OwnFormat { Png, Jpeg };

// The most a picture of this program's own making is: what it writes, and
// all it decodes of one.
constexpr int kOwnPictureSide = kOutsidePictureSide;
// The bytes of a PNG of the largest such picture whose pixels do not
// compress at all, with room to spare; a JPEG is smaller.
constexpr uint64_t kOwnPictureMostBytes = 17ull << 20;
// What decoding one of them may cost here.
DecodeLimits ownPictureLimits();

// The secret the mark is keyed with, kept in `folder` (the app's data, never
// a folder the user or a transfer writes to): read from its file, or made
// at the first start and written there. False when it can be neither read
// nor written: this run's pictures are then marked with a secret of its
// own, and made again in the next. Until it is called, the process uses a
// secret of its own (tests, tools).
bool keepOwnPictureKeyIn(const std::filesystem::path& folder);

// The picture encoded as a file of this program's own making, to be kept at
// `keptAt` (its mark holds for that place alone); nullopt past
// kOwnPictureSide a side or kOwnPictureMostBytes.
std::optional<std::vector<uint8_t>> ownPictureBytes(const Image& image, const std::filesystem::path& keptAt,
                                                    OwnFormat format, double jpegQuality = 0.9);
// Written at `path` (its folder made), atomically; a cache's picture with
// only its contents made durable (core::Durability).
bool writeOwnPicture(const Image& image, const std::filesystem::path& path, OwnFormat format, double jpegQuality = 0.9,
                     core::Durability durability = core::Durability::FileAndName);
inline bool writeOwnPicture(const Image& image, const std::filesystem::path& path, OwnFormat format,
                            core::Durability durability) {
    return writeOwnPicture(image, path, format, 0.9, durability);
}
// Whether the bytes kept at `keptAt`, or the file, are a picture of this
// program's own making for that place, within its bounds: the mark at its
// head, its digest of the place and of the whole under this process's key,
// the size it states and its bytes. A file is read whole for it
// (kOwnPictureMostBytes at the most), and not again while the file system
// says it stands unchanged; one past the bounds is of another making, and
// so is one made for another place.
bool isOwnPicture(std::span<const uint8_t> bytes, const std::filesystem::path& keptAt);
bool isOwnPicture(const std::filesystem::path& path);
// Decoded here only when the file is of this program's own making for its
// place, held to ownPictureLimits(); nullopt otherwise (it is left for a
// decoder elsewhere to make again, or fetched again). From any thread. A
// name "x@2x.png" gets scale 2 unless a scale is given, as Image::fromFile.
std::optional<Image> ownPictureFromFile(const std::string& path, std::optional<double> scale = std::nullopt);

// A file of another making (kept before pictures were kept this way, or
// put there by a hand other than this program's) made again: its bytes
// decoded elsewhere (outsidePictureWithin, in `box`) and written back in
// place as a file of this program's own making. False, and the file
// removed, when it holds no picture that can be shown. Never on the main
// thread: it waits for the decode.
bool remakeOwnPicture(const std::filesystem::path& path, OwnFormat format, double jpegQuality = 0.9,
                      KeptBox box = {});

// Pictures decoded in this process since it started, by what they were
// (tests hold the reader to never decoding bytes from outside here).
struct DecodesHere {
    uint64_t own = 0;   // PNG and JPEG files of this program's own making
    uint64_t other = 0; // everything else handed to decodePicture here
    // Of those, the ones decoded on the main thread (tests hold the screens
    // to none of their pictures' files: OwnPictureLoads decodes them).
    uint64_t ownOnMain = 0;
    uint64_t otherOnMain = 0;
};
DecodesHere decodesHere();

namespace detail {
// Counted by decodePicture.
void countDecodeHere(bool own);
// Whether the head carries the mark of this program's own making (its
// digest is not looked at: decodePicture counts by it).
bool hasOwnMark(std::span<const uint8_t> head);
// The bytes hasOwnMark looks at.
size_t ownPictureHeadBytes();
// A PNG's or a JPEG's bytes as this program marks its own for `keptAt`,
// whatever they state (tests: a file past the bounds whose digest holds);
// nullopt for other bytes.
std::optional<std::vector<uint8_t>> markedAsOwn(const std::vector<uint8_t>& encoded, OwnFormat format,
                                                const std::filesystem::path& keptAt);
} // namespace detail

} // namespace pw::gfx
