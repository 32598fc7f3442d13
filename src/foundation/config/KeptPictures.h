#pragma once

// How large a picture from outside the reader is kept: at the size of what
// it holds, never more, and no larger than the largest place any screen of
// the device shows it at, at the screen's scale (a picture is drawn
// stretched to its view, so no side need be more than the view's), never
// less: no screen draws a kept picture larger than it was kept.
//
// The places are named here, one for each view that shows a kept picture,
// and the screens lay their views out by them: a place made larger makes
// its pictures kept larger with it.

#include "foundation/config/DeviceKind.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/OutsidePictures.h"

namespace pw {

// The places, in points.
namespace kept_places {
// A store cover: a store list's row (BookInfoTableCell), the home's
// carousel, the book's details (StoreBookDetailsController), on either device.
inline constexpr gfx::Size kStoreRowCover{74, 92};
inline constexpr gfx::Size kStoreCarouselCover{74, 92};
inline constexpr gfx::Size kStoreDetailsCover{96, 119};
// A store picture by address: the home's and the categories' icons, and the
// profile's head picture.
inline constexpr gfx::Size kStoreIcon{50, 50};
inline constexpr gfx::Size kStoreProfileHead{50, 50};
// A book's cover on the shelf, a site book's or a local one's: the grid's
// tile (a tablet's, a phone's), the list's rows, the update reminders' rows
// and the purchase screen.
inline constexpr gfx::Size kTabletShelfTile{120, 150};
inline constexpr gfx::Size kPhoneShelfTile{74, 92};
inline constexpr gfx::Size kShelfListCover{74, 92};
inline constexpr gfx::Size kRemindersCover{74, 92};
inline constexpr gfx::Size kPurchaseCover{74, 92};
// The login's head picture: the settings' first row.
inline constexpr gfx::Size kSettingsHead{50, 50};
} // namespace kept_places

// The kinds of picture kept, each with the places that show it.
enum class KeptKind {
    StoreCover,   // Library/Caches/Store, by book
    StorePicture, // Library/Caches/Store, by address
    ShelfCover,   // a site book's (Documents/torvane/cover) or a local book's
    HeadPicture,  // the login's head picture
};

// The largest place a picture of the kind is shown at on the device, in
// points: each side the largest of its places'.
gfx::Size largestPlace(KeptKind kind, DeviceKind device);

// A place of this many points on the device's screen, in pixels: the most a
// picture shown there at the largest need be (kOutsidePictureSide at most).
gfx::KeptBox keptBoxFor(gfx::Size points);

// What a picture of the kind is kept within on this device:
// keptBoxFor(largestPlace(kind, currentDeviceKind())).
gfx::KeptBox keptBoxOf(KeptKind kind);

// A cover decoded elsewhere (within keptBoxOf its kind), as it is kept: on
// a phone encoded at JPEG quality 0.5 when it was made smaller than it came
// (a phone keeps its covers as small files, as ever), else near it (0.9).
struct KeptCover {
    gfx::Image image;
    double jpegQuality = 0.9;
};
KeptCover keptCover(const gfx::OutsideDecoded& picture);

} // namespace pw
