/*
 * A store screen for one site book, built on the shared book list: the inherited table holds the
 * related books, asked for at relatedUrl whatever the page number, while the book's own cover,
 * name, author, counts, description and three buttons sit in a separate info view built for a
 * given width. The detail answer fills m_bookName and the author, category, channel and
 * sub-category ids, which the getters expose. Adding to the shelf goes through doAddBookcase with
 * one of the Tag values, and takeFavorite gets that same tag back with the reply.
 */
#pragma once
// One site book in the store: cover, name, author, counts and description,
// the buttons "目录" (chapter list), "加入墨川书架" (add to the user's site
// shelf) and "下载/更新本书" (download the whole book), and the related books.
#include "platform/core/ObserverToken.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "site/SiteRecords.h"
#include "store/StoreBookListController.h"
#include "store/StoreRecords.h"

#include <any>
#include <cstdint>
#include <memory>
#include <string>

namespace pw {

// The list part comes from StoreBookListController: numberOfRows, cellForRow and the cover
// handling there serve the related books unchanged.
class StoreBookDetailsController : public StoreBookListController {
public:
    // The six values differ from each other, so each request or step can be told apart. Each
    // AfterLogin value is one more than its plain one: 5 and 6, 7 and 8.
    enum Tag : int {
        kTagDetail = 3,
        kTagRelated = 204,
        kTagAddShelf = 5,
        kTagAddShelfAfterLogin = 6,
        kTagAddBeforeDownload = 7,
        kTagAddBeforeDownloadAfterLogin = 8,
    };
    // The constructor is protected; ViewController::create can call it because of the friend
    // declaration below.
    static std::shared_ptr<StoreBookDetailsController> create() {
        return ViewController::create<StoreBookDetailsController>();
    }
    ~StoreBookDetailsController() override;

    // The list screen sets this right after create and before the push. The static address
    // builders take it as an argument.
    int64_t rzBookId = 0;

    // The request addresses.
    static std::string detailUrl(int64_t rzBookId);
    static std::string relatedUrl(int64_t rzBookId);
    static std::string addBookcaseUrl(int64_t rzBookId, const std::string& bookName);
    // The description as shown: HTML line breaks and non-breaking spaces undone.
    static std::string descriptionText(std::string html);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(device::Orientation o, double duration) override;
    void requestBookDetail();
    void requestRelativeBooks();
    void doAddBookcase(int tag);
    void downChapterList();
    void addBookcase();
    void downBook();
    void loginCallback(const std::any& userPack);
    void beginToDownWholeBook(const DownloadNote& note);
    void backToBookcase();
    void requestFinished(RQHTTPRequest& request) override;
    void requestFailed(RQHTTPRequest& request) override;
    // Every section gets the same header view, m_sectionView, at the fixed height of 35 from
    // heightForHeader.
    std::shared_ptr<ui::View> viewForHeader(ui::TableView&, int64_t) override { return m_sectionView; }
    double heightForHeader(ui::TableView&, int64_t) override { return 35; }
    void switchImageMode() override;
    void clean() override;
    std::string className() const override { return "StoreBookDetailsController"; }

    const std::string& bookName() const { return m_bookName; }
    // The related books, as the list's rows.
    const Rows& arrRelative() const { return arrBookData(); }
    int64_t authorId() const { return m_authorId; }
    int64_t categoryId() const { return m_categoryId; }
    int64_t channelId() const { return m_channelId; }
    int64_t subCategoryId() const { return m_subCategoryId; }
    ui::Label& lblName() { return *m_lblName; }
    ui::Label& lblAuthor() { return *m_lblAuthor; }
    ui::Label& lblTotalClick() { return *m_lblTotalClick; }
    ui::Label& lblWeekClick() { return *m_lblWeekClick; }
    ui::Label& lblTotalRecommend() { return *m_lblTotalRecommend; }
    ui::Label& lblWords() { return *m_lblWords; }
    ui::Label& lblDes() { return *m_lblDes; }
    ui::Button& btnDownWholeBook() { return *m_btnDownWholeBook; }
    ui::ImageView& imgBookCover() { return *m_imgBookCover; }
    ui::View& bookInfoView() { return *m_bookInfoView; }
    // The three buttons in order: "目录", "加入墨川书架", the download button.
    const std::vector<std::shared_ptr<ui::Button>>& buttons() const { return m_buttons; }

protected:
    StoreBookDetailsController();
    friend class ui::ViewController;
    // The page argument is ignored, so every page asks for the same address.
    std::string pageUrl(int) override { return relatedUrl(rzBookId); }
    // Turns a related-books answer into rows. It gives nullopt when the answer holds no page.
    std::optional<Rows> rowsOf(const core::Value& answer) override;
    void requestPage(int page) override;

private:
    // The width given here is the width the info view is built for.
    void buildInfoView(double w);
    // The three buttons and the description for the header's width.
    void layoutInfoButtons();
    void setCoverPicture();
    void takeDetail(const core::Value& answer);
    // The tag is the Tag value the add was started with, so the reply can be handled for that
    // flow.
    void takeFavorite(int tag, const FavoriteAddReply& answer);

    std::string m_bookName;
    // These stay 0 until a detail answer fills them.
    int64_t m_authorId = 0, m_categoryId = 0, m_channelId = 0, m_subCategoryId = 0;
    bool m_leavesToShelf = false;
    std::shared_ptr<ui::ImageView> m_sectionView;
    std::shared_ptr<ui::View> m_bookInfoView;
    std::shared_ptr<ui::ImageView> m_imgBookCover;
    std::shared_ptr<ui::Label> m_lblName, m_lblAuthor, m_lblTotalClick, m_lblWeekClick, m_lblTotalRecommend, m_lblWords,
        m_lblDes;
    std::shared_ptr<ui::Button> m_btnDownWholeBook;
    // The order matters: layoutInfoButtons and the buttons() getter both depend on it.
    std::vector<std::shared_ptr<ui::Button>> m_buttons;
    core::ObserverToken m_downBeginToken;
};

} // namespace pw
