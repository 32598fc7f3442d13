// The store against a site that is gone: its ports closed, or a listener
// that takes each connection and never answers.
#include "StoreScreenTest.h"

#include "store/StoreCategoryViewController.h"
#include "store/StoreHomeViewController.h"
#include "store/StoreSearchResultController.h"
#include "store/StoreSearchViewController.h"
#include "store/StoreUserProfileViewController.h"
#include "foundation/widgets/MyActivityIndicatorView.h"

#include "site/SilentListener.h"

namespace pw::test {
namespace {

using standin::Host;

const std::string kUnreachable = "似乎无法访问墨川书库，请检查下网络吧";

class StoreDeadSiteTest : public StoreScreenTest {};

// Every screen's requests end (refused at once, or by their time-out on the
// clock), every spinner stops, and a failure never reads as an answer.
TEST_F(StoreDeadSiteTest, EveryRequestEndsItsSpinnerStopsAndNoFailureReadsAsAnAnswer) {
    logInAsReader();
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "a listener that never answers" : "ports closed");
        std::optional<SilentListener> listener;
        if (silent) {
            listener.emplace();
            for (Host h : {Host::Store, Host::Interface, Host::Image})
                SiteHosts::set(h, listener->baseUrl());
        } else {
            m_site->goAway();
        }
        std::vector<std::shared_ptr<StoreBaseViewController>> screens;
        screens.push_back(show(StoreHomeViewController::create()));
        screens.push_back(StoreCategoryViewController::create());
        screens.push_back(StoreSearchViewController::create());
        auto profile = StoreUserProfileViewController::create();
        screens.push_back(profile);
        auto results = StoreSearchResultController::create();
        results->isSearchByKeyword = true;
        results->keyword = "论语";
        screens.push_back(results);
        for (size_t i = 1; i < screens.size(); ++i)
            push(screens[i]);
        profile->requestForProfile(); // as choosing its tab does
        ASSERT_TRUE(waitFor([&] {
            advance(1);
            settle();
            return std::all_of(screens.begin(), screens.end(),
                               [](const auto& s) { return s->requestsInFlight() == 0; });
        })) << "a request never ended";
        pass(1);
        for (const auto& s : screens) {
            SCOPED_TRACE(s->className());
            ASSERT_NE(s->myIndicator(), nullptr);
            EXPECT_EQ(s->myIndicator()->count(), 0);
            EXPECT_TRUE(s->myIndicator()->isHidden());
        }
        EXPECT_TRUE(waitFor([&] {
            pass(0.5);
            return !ui::Application::shared().isNetworkActivityIndicatorVisible();
        }));
        // The search found nothing because the site gave no answer: the list
        // says so behind its footer's "点击或向上拉加载更多", for as long as it
        // stays empty.
        EXPECT_TRUE(results->arrBookData().empty());
        EXPECT_TRUE(StoreBaseViewController::showsLoadFailed(*results->table()));
        // The personal centre's shelves are not "暂无书籍" when nothing answered.
        for (int shelf = 0; shelf < StoreUserProfileViewController::kShelves; ++shelf) {
            auto* table = profile->table(shelf);
            ASSERT_NE(table, nullptr);
            ASSERT_EQ(profile->numberOfRows(*table, 0), 1);
            EXPECT_EQ(profile->cellForRow(*table, {0, 0})->textLabel().text(), kUnreachable)
                << shelf;
        }
        m_nav->setViewControllers({}, false);
        settle();
        if (!silent) {
            m_site->comeBack();
            m_site->pointApp();
        }
    }
}

} // namespace
} // namespace pw::test
