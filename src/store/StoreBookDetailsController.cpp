/*
 * Shows one store book: a header with cover, name, author, counts, three buttons and description
 * above a table of related books. On load it builds the header, sets the cover from the cover
 * cache and listens for whole-book download starts. It then sends two requests, the detail
 * (kTagDetail) and the related list (kTagRelated, handed to the list base). Adding to the shelf
 * passes through request tags. A -997 answer on a first try pushes the login screen, whose
 * callback sends the add again with an after-login tag. An add made before a download that answers
 * 0 or -3 sets StoreActionDownloadBook and runs the login check.
 */
#include "store/StoreBookDetailsController.h"

#include "account/ReplyValue.h"
#include "foundation/config/KeptPictures.h"

#include "foundation/util/Utils.h"
#include "platform/core/NotificationCenter.h"
#include "platform/gfx/Font.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/NavigationController.h"
#include "site/DownManager.h"
#include "site/RZHTTPRequest.h"
#include "site/SiteAnswer.h"
#include "site/ZELLoginViewController.h"
#include "store/StoreBookCoverDownloader.h"
#include "store/StoreBookRow.h"
#include "store/StoreEnvironment.h"

namespace pw {
namespace {

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    // The search resumes just past the inserted text, so a replacement is never scanned again; for
    // "a<br>b<br>" the second search starts right after the first "\n", giving "a\nb\n".
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// Numbers and texts as the site sends them.
// Counts and texts as the site wrote them ("2.5" stays "2.5").
std::string shown(const core::Value& v) {
    return ReplyValue::textOf(v);
}

// Adds a clear-backed label to parent that stretches with its width; grey gives text at one third
// white, otherwise the label's default colour.
std::shared_ptr<ui::Label> infoLabel(ui::View& parent, const gfx::Rect& frame, double fontSize, bool grey) {
    auto label = ui::View::create<ui::Label>(frame);
    label->setFont(gfx::Font::systemFont(fontSize));
    label->setBackgroundColor(gfx::Color::clear());
    label->setAutoresizingMask(ui::FlexibleWidth);
    if (grey)
        label->setTextColor(gfx::Color::fromWhite(1.0 / 3));
    parent.addSubview(label);
    return label;
}

} // namespace

// The related list is the table itself, tagged kTagRelated: one unpaged page of 125-point rows
// under a 35-point section header. It is not requested at load by the base, because viewDidLoad
// asks for it after the header is built.
StoreBookDetailsController::StoreBookDetailsController()
    : StoreBookListController(
          Setup{.tableTag = kTagRelated,
                .rowHeight = 125,
                .paged = false,
                .sectionHeaderHeight = 35,
                .requestsAtLoad = false}) {
    setTitle("作品简介");
}

StoreBookDetailsController::~StoreBookDetailsController() {
    clean();
}

// For id 42 this is the store address of /BookStoreAPI/GetBookDetail.ashx followed by
// "?BookId=42".
std::string StoreBookDetailsController::detailUrl(int64_t id) {
    return storeUrl("/BookStoreAPI/GetBookDetail.ashx") + "?BookId=" + std::to_string(id);
}

std::string StoreBookDetailsController::relatedUrl(int64_t id) {
    return storeUrl("/BookStoreAPI/GetRelatedBooks.ashx") + "?BookId=" + std::to_string(id);
}

// Only the name goes through encodingStringParameter; the id is plain digits.
std::string StoreBookDetailsController::addBookcaseUrl(int64_t id, const std::string& name) {
    return storeUrl("/api/AddFavoriteBook.ashx") + "?bid=" + std::to_string(id) +
           "&bname=" + encodingStringParameter(name);
}

// The three break spellings become newlines and "&nbsp;" a space; any other tag or entity stays as
// sent, so "a<br/>b&nbsp;c" gives "a\nb c".
std::string StoreBookDetailsController::descriptionText(std::string html) {
    for (const char* br : {"<br>", "</br>", "<br/>"})
        replaceAll(html, br, "\n");
    replaceAll(html, "&nbsp;", " ");
    return html;
}

void StoreBookDetailsController::viewDidLoad() {
    const double w = view()->bounds().size.width;
    m_sectionView = ui::View::create<ui::ImageView>(ui::BundleImage::named("buy_chapter_title.png").stretchable(8, 10));
    m_sectionView->setFrame({0, 0, w, 35});
    m_sectionView->setAlpha(0.9);
    m_sectionView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    auto label = ui::View::create<ui::Label>(gfx::Rect{10, 5, 300, 25});
    label->setFont(gfx::Font::systemFont(14));
    label->setTextColor(gfx::Color::fromWhite(1.0 / 3));
    label->setBackgroundColor(gfx::Color::clear());
    label->setText("您可能还喜欢");
    m_sectionView->addSubview(label);
    // The table, the base's set-up and the related books.
    StoreBookListController::viewDidLoad();
    buildInfoView(w);
    m_table->setTableHeaderView(m_bookInfoView);
    setCoverPicture();
    std::weak_ptr<StoreBaseViewController> weak = weakSelf();
    // The token keeps the observer; the weak capture lets the screen go away while still
    // registered, after which notes do nothing.
    m_downBeginToken = core::NotificationCenter::defaultCenter().addObserver(
        "NSNotificationCenter_BookAllDownBegin", [weak](const core::Notification& n) {
            if (auto s = weak.lock())
                static_cast<StoreBookDetailsController*>(s.get())->beginToDownWholeBook(n.payload);
        });
    requestBookDetail();
    requestRelativeBooks();
}

// The header is 325 points tall, with labels 22 points apart beside the cover. For w = 320 each
// half button is (320 - 50) / 2 = 135 wide, at x 20 and 165, and the download button is 280 wide.
void StoreBookDetailsController::buildInfoView(double w) {
    m_bookInfoView = ui::View::create(gfx::Rect{0, 0, w, 325});
    m_bookInfoView->setBackgroundColor(gfx::Color::fromRGB255(236, 237, 239));
    auto frame = ui::View::create<ui::ImageView>(ui::BundleImage::named("bookmask.9.png"));
    frame->setFrame({{22, 12}, kept_places::kStoreDetailsCover});
    m_bookInfoView->addSubview(frame);
    m_imgBookCover = ui::View::create<ui::ImageView>();
    m_imgBookCover->setFrame({{20, 10}, kept_places::kStoreDetailsCover});
    m_bookInfoView->addSubview(m_imgBookCover);
    const gfx::Rect cover = m_imgBookCover->frame();
    const double x = cover.maxX() + 20;
    // The texts start 20 past the cover and end at the screen's side: one
    // 15 narrower than the screen beside the cover would run 5 past it and
    // cut a long name's end.
    const double lw = w - x;
    m_lblName = infoLabel(*m_bookInfoView, {x, cover.y(), lw, 19}, 14, false);
    double y = m_lblName->frame().maxY() + 3;
    m_lblAuthor = infoLabel(*m_bookInfoView, {x, y, lw, 19}, 13, true);
    y += 22;
    m_lblTotalClick = infoLabel(*m_bookInfoView, {x, y, lw, 19}, 12, true);
    y += 22;
    m_lblWeekClick = infoLabel(*m_bookInfoView, {x, y, lw, 19}, 12, true);
    y += 22;
    m_lblTotalRecommend = infoLabel(*m_bookInfoView, {x, y, lw, 19}, 12, true);
    y += 22;
    m_lblWords = infoLabel(*m_bookInfoView, {x, y, lw, 19}, 12, true);
    const double bw = (w - 40 - 10) / 2;
    const double by = m_lblWords->frame().maxY() + 10;
    std::weak_ptr<StoreBaseViewController> weak = weakSelf();
    // Buttons are pushed in creation order (list, add, download), and layoutInfoButtons relies on
    // exactly those three indexes. Each action runs through a weak reference, so a tap after the
    // screen is gone does nothing.
    auto makeButton = [&](const char* title, const gfx::Rect& r, void (StoreBookDetailsController::*action)()) {
        auto button = ui::Button::create();
        button->setFrame(r);
        button->setBackgroundImage(ui::BundleImage::named("buy_chapter_button.png").stretchable(8, 10));
        button->titleLabel().setFont(gfx::Font::systemFont(12));
        button->setTitleColor(gfx::Color::black());
        button->setTitle(title);
        button->addTarget(
            [weak, action](ui::Control&) {
                if (auto s = weak.lock())
                    (static_cast<StoreBookDetailsController*>(s.get())->*action)();
            },
            ui::ControlEventTouchUpInside);
        m_bookInfoView->addSubview(button);
        m_buttons.push_back(button);
        return button;
    };
    auto list = makeButton("目录", {20, by, bw, 35}, &StoreBookDetailsController::downChapterList);
    auto add =
        makeButton("加入墨川书架", {list->frame().maxX() + 10, by, bw, 35}, &StoreBookDetailsController::addBookcase);
    m_btnDownWholeBook =
        makeButton("下载/更新本书", {20, add->frame().maxY() + 10, w - 40, 35}, &StoreBookDetailsController::downBook);
    const gfx::Rect down = m_btnDownWholeBook->frame();
    m_lblDes = infoLabel(*m_bookInfoView, {down.x(), down.maxY() + 3, down.size.width, 95}, 12, true);
    m_lblDes->setNumberOfLines(5);
}

void StoreBookDetailsController::viewWillAppear(bool animated) {
    // Turned while another screen covered it, the screen is told nothing
    // of the turn: its buttons follow the header's width when it shows again.
    layoutInfoButtons();
    StoreBookListController::viewWillAppear(animated);
}

void StoreBookDetailsController::willAnimateRotationToInterfaceOrientation(device::Orientation o, double duration) {
    layoutInfoButtons();
    StoreBookListController::willAnimateRotationToInterfaceOrientation(o, duration);
}

// Does nothing before buildInfoView has made all three buttons. For a 480-wide header: halves of
// 215, the add button at x 245, the download button and description 440 wide.
void StoreBookDetailsController::layoutInfoButtons() {
    if (!m_bookInfoView || m_buttons.size() < 3)
        return;
    // Halves and the whole of the width between 20-point sides, as when the
    // header was built; stretching the buttons by their resizing flags would
    // not keep the two halves equal.
    const double w = m_bookInfoView->bounds().width();
    const double bw = (w - 40 - 10) / 2;
    gfx::Rect list = m_buttons[0]->frame(), add = m_buttons[1]->frame(), down = m_buttons[2]->frame();
    list.size.width = bw;
    add.origin.x = list.maxX() + 10;
    add.size.width = bw;
    down.size.width = w - 40;
    m_buttons[0]->setFrame(list);
    m_buttons[1]->setFrame(add);
    m_buttons[2]->setFrame(down);
    if (m_lblDes) {
        gfx::Rect des = m_lblDes->frame();
        des.size.width = down.width();
        m_lblDes->setFrame(des);
    }
}

// The path is the cache file for rzBookId; in no-image mode an empty path is passed and only the
// placeholder is given.
void StoreBookDetailsController::setCoverPicture() {
    // The placeholder until the kept cover is loaded off the main thread.
    m_imgBookCover->setOwnPicture(m_isNoImageMode ? std::string()
                                                  : StoreBookCoverDownloader::cachePath(rzBookId).string(),
                                  ui::BundleImage::named("nopicsite_topscroll.png"));
}

// No detail is asked for a book id of 0 or below. The indicator started here stops when
// requestFinished or requestFailed sees a tag other than kTagRelated.
void StoreBookDetailsController::requestBookDetail() {
    if (rzBookId <= 0)
        return;
    startIndicator();
    startStoreRequest(detailUrl(rzBookId), kTagDetail, 30);
}

void StoreBookDetailsController::requestRelativeBooks() {
    requestPage(0);
}

// The page number is ignored because the list is not paged; every call asks for the whole related
// list again.
void StoreBookDetailsController::requestPage(int) {
    startIndicator();
    startStoreRequest(relatedUrl(rzBookId), kTagRelated, 30);
}

// The tag records which step the answer belongs to, and is read back in takeFavorite. pageView is
// false, so no page view is queued for this request.
void StoreBookDetailsController::doAddBookcase(int tag) {
    startIndicator();
    startStoreRequest(addBookcaseUrl(rzBookId, m_bookName), tag, 30, false);
}

void StoreBookDetailsController::downChapterList() {
    // A null download manager does not block the chapter list; only a book the manager reports as
    // downloading is refused.
    if (auto* manager = StoreEnvironment::downManager(); manager && manager->isBookDownloadingNow(rzBookId)) {
        tip("书籍正在下载中，请稍后再试");
        return;
    }
    setDownType(StoreActionChapterList);
    checkIsLoginWithInfo(rzBookId);
}

void StoreBookDetailsController::addBookcase() {
    doAddBookcase(kTagAddShelf);
}

// Once a download of this book has begun, the button leads back to the shelf. Before that, it
// first adds the book to the site shelf, and only that answer can lead to the download.
void StoreBookDetailsController::downBook() {
    if (m_leavesToShelf) {
        backToBookcase();
        return;
    }
    if (auto* manager = StoreEnvironment::downManager(); manager && manager->isBookDownloadingNow(rzBookId)) {
        tip("书籍正在下载中，请稍后再试");
        return;
    }
    doAddBookcase(kTagAddBeforeDownload);
}

void StoreBookDetailsController::loginCallback(const std::any& userPack) {
    // The pack is an int only when the login screen was given kTagAddBeforeDownload; an empty or
    // other pack continues as a plain shelf add.
    const int* pack = std::any_cast<int>(&userPack);
    doAddBookcase(pack && *pack == kTagAddBeforeDownload ? kTagAddBeforeDownloadAfterLogin : kTagAddShelfAfterLogin);
}

// Notes for other books are ignored. After a match, downBook posts the back-to-bookcase note
// instead of downloading.
void StoreBookDetailsController::beginToDownWholeBook(const DownloadNote& note) {
    if (note["rzbid"].asInt() != rzBookId)
        return;
    m_btnDownWholeBook->setTitle("返回书架");
    m_leavesToShelf = true;
}

void StoreBookDetailsController::backToBookcase() {
    core::NotificationCenter::defaultCenter().post("NSNotificationCenter_BackToBookcase");
}

// A missing, non-array or empty "Data" yields no rows rather than an empty list. Each row is built
// with the base's update-time format.
std::optional<StoreBookListController::Rows> StoreBookDetailsController::rowsOf(const core::Value& answer) {
    const core::Value* data = answer.get("Data");
    if (!data || !data->asArray() || data->asArray()->empty())
        return std::nullopt;
    Rows rows;
    for (const auto& row : *data->asArray())
        rows.push_back(StoreBookRow(row).cellBookInfo(format(), {}));
    return rows;
}

// Related answers go whole to the list base. Other tags stop the indicator first, and an answer
// that does not clean to JSON is dropped without a word.
void StoreBookDetailsController::requestFinished(RQHTTPRequest& request) {
    const int tag = request.tag();
    if (tag == kTagRelated) {
        takeListAnswer(request);
        return;
    }
    stopIndicator();
    auto answer = SiteAnswer::cleanedJSON(request);
    if (!answer)
        return;
    if (tag == kTagDetail)
        takeDetail(*answer);
    else
        takeFavorite(tag, *answer);
}

void StoreBookDetailsController::requestFailed(RQHTTPRequest& request) {
    if (request.tag() == kTagRelated)
        listFailed();
    else
        stopIndicator();
}

// Missing ids fall back to 0. The name is kept because later shelf adds send it, and counts are
// shown as the site's text.
void StoreBookDetailsController::takeDetail(const core::Value& answer) {
    const core::Value* data = answer.get("Data");
    if (!data || !data->asMap())
        return;
    const BookDetailReply& d = *data;
    m_categoryId = d["CategoryId"].asInt().value_or(0);
    m_authorId = d["AuthorId"].asInt().value_or(0);
    m_channelId = d["ChannelId"].asInt().value_or(0);
    m_subCategoryId = d["SubCategoryId"].asInt().value_or(0);
    m_bookName = shown(d["BookName"]);
    m_lblName->setText(m_bookName);
    m_lblAuthor->setText(shown(d["AuthorName"]));
    m_lblTotalClick->setText("总点击：" + shown(d["ClickAll"]));
    m_lblWeekClick->setText("周点击：" + shown(d["ClickWeek"]));
    m_lblTotalRecommend->setText("总推荐：" + shown(d["RecommendAll"]));
    m_lblWords->setText("总字数：" + shown(d["WordsCnt"]));
    m_lblDes->setText(descriptionText(shown(d["Description"])));
}

void StoreBookDetailsController::takeFavorite(int tag, const FavoriteAddReply& answer) {
    // A missing or non-numeric "data" becomes INT64_MIN, which matches no code below, so an add
    // before download ends in the failure tip.
    const int64_t code = answer["data"].asInt().value_or(INT64_MIN);
    const std::string msg = shown(answer["msg"]);
    // Login is offered only on first tries. A -997 answer to an after-login tag falls through to
    // the plain tip for a shelf add or to the failure tip for a download, so login is never pushed
    // twice in a row.
    if ((tag == kTagAddShelf || tag == kTagAddBeforeDownload) && code == -997) {
        auto login = ZELLoginViewController::create();
        login->setHidesBottomBarWhenPushed(true);
        // The login screen is given this screen as a strong target, while the callback holds it
        // only weakly.
        login->setCallbackTarget(shared_from_this());
        if (tag == kTagAddBeforeDownload)
            login->setUserPack(static_cast<int>(kTagAddBeforeDownload));
        std::weak_ptr<StoreBaseViewController> weak = weakSelf();
        login->setCallbackSelector([weak](const std::any& pack) {
            if (auto s = weak.lock())
                static_cast<StoreBookDetailsController*>(s.get())->loginCallback(pack);
        });
        if (auto* nav = navigationController())
            nav->pushViewController(login, true);
        return;
    }
    if (tag == kTagAddShelf || tag == kTagAddShelfAfterLogin) {
        tip(msg);
        return;
    }
    if (tag == kTagAddBeforeDownload || tag == kTagAddBeforeDownloadAfterLogin) {
        if (code == 0 || code == -3) {
            setDownType(StoreActionDownloadBook);
            checkIsLoginWithInfo(rzBookId);
        } else {
            tip(msg + "，书籍下载失败。");
        }
    }
}

// The base updates its rows first, then the header cover is set again for the new mode.
void StoreBookDetailsController::switchImageMode() {
    StoreBookListController::switchImageMode();
    setCoverPicture();
}

// Drops the header views and the name after the base's own cleaning; the destructor runs this same
// clean.
void StoreBookDetailsController::clean() {
    StoreBookListController::clean();
    m_sectionView.reset();
    m_bookInfoView.reset();
    m_bookName.clear();
}

} // namespace pw
