// The reader's chapter loading talks to the page manager through the engine. Once
// the screen has let its page manager go (the view unloaded, the screen closing),
// a chapter that still arrives reaches an engine without one.

#include "reader/PageManagerEngine.h"
#include "reading/page/FixedAdvanceTypesetter.h"
#include "reading/turn/PageManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pw::test {
namespace {

TEST(PageManagerEngineTest, CallsWithoutAManagerAreDropped) {
    const std::vector<std::pair<std::string, std::function<void(PageManagerEngine&)>>> calls = {
        {"setChapterId", [](PageManagerEngine& e) { e.setChapterId(7); }},
        {"setData", [](PageManagerEngine& e) { e.setData(u"第二章"); }},
        {"setTitle", [](PageManagerEngine& e) { e.setTitle("第二章"); }},
        {"getPageFromPosition", [](PageManagerEngine& e) { e.getPageFromPosition(-1); }},
        {"getPageToPosition", [](PageManagerEngine& e) { e.getPageToPosition(3); }},
    };
    PageManager manager([] { return std::make_unique<FixedAdvanceTypesetter>(); });
    manager.setChapterId(5);
    manager.setData(u"第一章");
    manager.setTitle("第一章");
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        PageManagerEngine never;
        call(never);
        PageManagerEngine released(&manager);
        released.setManager(nullptr);
        call(released);
    }
    EXPECT_EQ(manager.chapterId(), 5);
    EXPECT_EQ(manager.data(), u"第一章");
    EXPECT_EQ(manager.title(), "第一章");
    EXPECT_FALSE(manager.currPage());
}

} // namespace
} // namespace pw::test
