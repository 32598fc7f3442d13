// The store's screens read the pictures they keep (covers, icons) off the
// main thread: each shows its placeholder until its picture is loaded, and
// the main thread decodes none of them.

#include "StoreScreenTest.h"

#include "platform/gfx/OutsidePictures.h"
#include "platform/gfx/OwnPictureLoads.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/Button.h"
#include "store/AutoHorizontalScroll.h"
#include "store/BookChannelInfoCell.h"
#include "store/BookInfoTableCell.h"
#include "store/StoreBookCoverDownloader.h"
#include "store/StoreBookDetailsController.h"
#include "store/StoreChannelBooksController.h"
#include "store/StoreHomeViewController.h"

namespace pw::test {
namespace {

using standin::Catalogue;

class StorePicturesTest : public StoreScreenTest {
protected:
    void SetUp() override {
        StoreScreenTest::SetUp();
        gfx::OwnPictureLoads::clear();
    }
    void TearDown() override {
        core::OperationQueue::pictures().setSuspended(false);
        gfx::OwnPictureLoads::clear();
        StoreScreenTest::TearDown();
    }
    static void holdPictures(bool hold) { core::OperationQueue::pictures().setSuspended(hold); }
    static bool downloadsDone() { return core::OperationQueue::shared().operationCount() == 0; }

    // The pictures a screen shows in views, and their placeholder.
    struct Shown {
        std::vector<ui::ImageView*> views;
        std::vector<ui::Button*> buttons;
        gfx::Image placeholder;
        bool loading() const {
            for (auto* v : views)
                if (!v->isLoadingOwnPicture())
                    return false;
            for (auto* b : buttons)
                if (!b->isLoadingBackground())
                    return false;
            return !views.empty() || !buttons.empty();
        }
        // Each asked for: loading, or (loaded where it should not have
        // been) showing something other than its placeholder.
        bool asked() const {
            for (auto* v : views)
                if (!v->isLoadingOwnPicture() && v->image().surface() == placeholder.surface())
                    return false;
            for (auto* b : buttons)
                if (!b->isLoadingBackground() && b->currentBackgroundImage().surface() == placeholder.surface())
                    return false;
            return !views.empty() || !buttons.empty();
        }
        bool loaded() const {
            for (auto* v : views)
                if (v->isLoadingOwnPicture())
                    return false;
            for (auto* b : buttons)
                if (b->isLoadingBackground())
                    return false;
            return true;
        }
    };
    // Held, each shows its placeholder; let go, each shows its picture (not
    // the placeholder), and the main thread decoded none of them.
    void expectPlaceholderThenPicture(const std::vector<const Shown*>& screen, const char* what) {
        SCOPED_TRACE(what);
        auto all = [&](bool (Shown::*state)() const) {
            for (const Shown* s : screen)
                if (!(s->*state)())
                    return false;
            return true;
        };
        for (const Shown* s : screen) {
            for (auto* v : s->views)
                EXPECT_EQ(v->image().surface(), s->placeholder.surface());
            for (auto* b : s->buttons)
                EXPECT_EQ(b->currentBackgroundImage().surface(), s->placeholder.surface());
        }
        pass(0.2);
        EXPECT_TRUE(all(&Shown::loading)) << "shown before it was loaded";
        const gfx::DecodesHere here = gfx::decodesHere();
        holdPictures(false);
        ASSERT_TRUE(waitFor([&] { return all(&Shown::loaded); }));
        for (const Shown* s : screen) {
            for (auto* v : s->views) {
                EXPECT_NE(v->image().surface(), s->placeholder.surface());
                EXPECT_GT(v->image().pixelWidth(), 0);
            }
            for (auto* b : s->buttons)
                EXPECT_NE(b->currentBackgroundImage().surface(), s->placeholder.surface());
        }
        EXPECT_GT(gfx::decodesHere().own, here.own);
        EXPECT_EQ(gfx::decodesHere().ownOnMain, here.ownOnMain) << "decoded on the main thread";
        EXPECT_EQ(gfx::decodesHere().other, here.other);
    }
};

// The home's carousel covers and its rows' icons, a group's list of books
// with their covers, and a book's details with its cover.
TEST_F(StorePicturesTest, EveryScreenShowsItsPlaceholderUntilItsPictureIsReadOffTheMainThread) {
    const gfx::DecodesHere before = gfx::decodesHere();
    holdPictures(true);
    auto home = show(StoreHomeViewController::create());
    Shown homeIcons{{}, {}, ui::BundleImage::named("placeholder_empty.png")};
    Shown carousel{{}, {}, ui::BundleImage::named("nopicsite_v2.png")};
    ASSERT_TRUE(waitFor([&] {
        m_window->layoutIfNeeded();
        if (!home->topScroll() || home->topScroll()->arrButtons().size() != 6 || !downloadsDone())
            return false;
        homeIcons.views.clear();
        for (ui::TableViewCell* c : home->recTable()->visibleCells())
            if (auto* cell = dynamic_cast<BookChannelInfoCell*>(c); cell && !cell->imgIcon().isHidden())
                homeIcons.views.push_back(&cell->imgIcon());
        carousel.buttons.clear();
        for (const auto& b : home->topScroll()->arrButtons())
            carousel.buttons.push_back(b.get());
        return homeIcons.asked() && carousel.asked();
    }));
    ASSERT_TRUE(homeIcons.loading() && carousel.loading()) << "shown before it was loaded";
    expectPlaceholderThenPicture({&carousel, &homeIcons}, "the home");
    keepScreen("home_pictures");

    // A group's books (their covers, the carousel's among them, no longer
    // kept decoded).
    holdPictures(true);
    gfx::OwnPictureLoads::clear();
    home->didSelectRow(*home->recTable(), {0, 0});
    settle();
    auto* group = dynamic_cast<StoreChannelBooksController*>(top());
    ASSERT_NE(group, nullptr);
    Shown covers{{}, {}, ui::BundleImage::named("nopicsite_v2.png")};
    ASSERT_TRUE(waitFor([&] {
        m_window->layoutIfNeeded();
        if (group->currPage() != 1 || !downloadsDone())
            return false;
        covers.views.clear();
        for (ui::TableViewCell* c : group->table()->visibleCells())
            if (auto* cell = dynamic_cast<BookInfoTableCell*>(c); cell && !cell->imgCover().isHidden())
                covers.views.push_back(&cell->imgCover());
        return covers.asked();
    }));
    ASSERT_TRUE(covers.loading()) << "shown before it was loaded";
    expectPlaceholderThenPicture({&covers}, "a group's list");
    keepScreen("group_pictures");
    m_nav->popViewControllerAnimated(false);
    settle();

    // A book's details: its kept cover.
    const auto kept = StoreBookCoverDownloader::cachePath(Catalogue::kLunyu);
    ASSERT_TRUE(gfx::writeOwnPicture(gfx::Image::filled(96, 119, {30, 140, 60, 255}), kept, gfx::OwnFormat::Jpeg));
    holdPictures(true);
    auto details = StoreBookDetailsController::create();
    details->rzBookId = Catalogue::kLunyu;
    push(details);
    Shown cover{{&details->imgBookCover()}, {}, ui::BundleImage::named("nopicsite_topscroll.png")};
    ASSERT_TRUE(cover.loading());
    expectPlaceholderThenPicture({&cover}, "a book's details");
    EXPECT_GT(details->imgBookCover().image().pixelAt(40, 40).g, 100);
    EXPECT_EQ(gfx::decodesHere().ownOnMain, before.ownOnMain) << "decoded on the main thread";
}

} // namespace
} // namespace pw::test
