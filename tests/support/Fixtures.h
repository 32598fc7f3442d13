#pragma once
// The packages scripts/setup.sh installs beside the build, which some tests
// need (the chinese-poetry classics the stand-in site's books and the
// long-text tests are made of). A clone that never ran the set-up skips
// those tests, each saying what is missing. The test command
// (scripts/test.sh) sets PW_REQUIRE_FIXTURES: there a missing package fails
// them, so that a run without it cannot pass with every such test skipped.
#include <cstdlib>
#include <string_view>

namespace pw::test {

inline bool fixturesRequired() {
    const char* required = std::getenv("PW_REQUIRE_FIXTURES");
    return required && *required && std::string_view(required) != "0";
}

} // namespace pw::test

// In a test's body or SetUp: a fixture is missing, for `why`. Fails where the
// test command requires the fixtures, else skips; either way the test ends.
#define PW_FIXTURE_MISSING(why)                                                                            \
    do {                                                                                                   \
        if (::pw::test::fixturesRequired())                                                                \
            GTEST_FAIL() << (why) << " (PW_REQUIRE_FIXTURES is set: the test command needs every fixture)"; \
        GTEST_SKIP() << (why);                                                                             \
    } while (false)
