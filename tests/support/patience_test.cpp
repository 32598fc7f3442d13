// The tests' waits for what is due: a wait that gives up says which it was,
// and every named limit ends inside the time CTest gives one case, so that a
// failed wait is told rather than killed unnamed.
#include "support/Patience.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

namespace pw::test {
namespace {

TEST(Patience, AWaitThatGivesUpSaysWhichWaitItWas) {
    ::testing::internal::CaptureStderr();
    const int line = __LINE__ + 1;
    const bool came = waitUntilDue([] { return false; }, 1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(came);
    EXPECT_NE(said.find("patience_test.cpp:" + std::to_string(line) + ": waited 1 s"), std::string::npos) << said;

    // A wait for what must not happen ends quietly.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(waitUntilDue([] { return false; }, 0.05));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(waitUntilDue([] { return true; }));
}

// A case holds more than its one wait: a minute is left for the rest.
TEST(Patience, EveryLimitEndsInsideTheTimeCTestGivesACase) {
    std::ifstream presets(PW_SOURCE_DIR "/CMakePresets.json");
    ASSERT_TRUE(presets);
    const auto json = nlohmann::json::parse(presets);
    int checked = 0;
    for (const auto& preset : json.at("testPresets")) {
        const std::string name = preset.at("name");
        if (name != "dev" && name != "asan")
            continue;
        const double caseSeconds = preset.at("execution").at("timeout");
        for (double limit : {kAnswerSeconds, kWholeBookSeconds})
            EXPECT_LE(limit + 60, caseSeconds) << name;
        ++checked;
    }
    EXPECT_EQ(checked, 2);
}

} // namespace
} // namespace pw::test
