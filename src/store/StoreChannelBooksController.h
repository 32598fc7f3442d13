/*
 * Shows the books of one recommendation group, page by page. The base list controller drives the
 * table and the paging. This class supplies each page's address, built from the stored group id,
 * and the reading of rows from the site's answer.
 */
#pragma once
// The books of one recommendation group of the home screen, page by page.
#include "store/StoreBookListController.h"

namespace pw {

class StoreChannelBooksController : public StoreBookListController {
public:
    static constexpr int kTableTag = 206;
    static std::shared_ptr<StoreChannelBooksController> create() {
        return ViewController::create<StoreChannelBooksController>();
    }
    static std::string groupBooksUrl(int64_t groupId, int page);

    void setGroupId(int64_t id) { m_groupId = id; }
    int64_t groupId() const { return m_groupId; }
    // Only another name for requestPage, so the same paging rules apply.
    void requestTopBooks(int page) { requestPage(page); }
    std::string className() const override { return "StoreChannelBooksController"; }

protected:
    StoreChannelBooksController()
        : StoreBookListController(
              Setup{.tableTag = kTableTag,
                    .background = gfx::Color::fromRGB255(243, 243, 245),
                    .paged = true,
                    .sectionHeaderHeight = 35}) {}
    friend class ui::ViewController;
    std::string pageUrl(int page) override { return groupBooksUrl(m_groupId, page); }
    std::optional<Rows> rowsOf(const core::Value& answer) override;

private:
    // Stays 0 until setGroupId runs, and pageUrl reads it when each page is asked for, so the id
    // must be set before the first request.
    int64_t m_groupId = 0;
};

} // namespace pw
