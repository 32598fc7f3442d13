#include "platform/net/MimeTypes.h"
#include "platform/net/Url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using pw::net::Url;

TEST(Url, SplitsAnAbsoluteUrlIntoItsParts) {
    auto u = Url::parse("HTTP://us%40er:p%3Ass@Example.com:8080/a/b.php?x=1&y=2#frag");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme(), "http");
    EXPECT_EQ(u->user(), "us@er");
    EXPECT_EQ(u->password(), "p:ss");
    EXPECT_EQ(u->host(), "example.com");
    EXPECT_EQ(u->port(), 8080);
    EXPECT_EQ(u->path(), "/a/b.php");
    EXPECT_EQ(u->query(), "x=1&y=2");
    EXPECT_EQ(u->fragment(), "frag");
    EXPECT_EQ(u->pathExtension(), "php");
    EXPECT_EQ(u->requestTarget(), "/a/b.php?x=1&y=2");
}

TEST(Url, RejectsTextThatIsNoAbsoluteUrl) {
    for (const char* text : {"", "not a url", "/relative/only", "http://exa mple.com/"})
        EXPECT_FALSE(Url::parse(text)) << text;
}

TEST(Url, ResolvesReferencesAfterRfc3986) {
    auto base = Url::parse("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    const std::pair<const char*, const char*> cases[] = {
        {"g", "http://a/b/c/g"},  {"./g", "http://a/b/c/g"}, {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},     {"//g", "http://g/"},      {"?y", "http://a/b/c/d;p?y"},
        {"../g", "http://a/b/g"}, {"../../g", "http://a/g"}, {"https://other.example/x", "https://other.example/x"},
    };
    for (const auto& [ref, expected] : cases) {
        auto r = base->resolve(ref);
        ASSERT_TRUE(r) << ref;
        EXPECT_EQ(r->absoluteString(), expected) << ref;
    }
}

TEST(Url, EscapesEverythingButLettersDigitsAndTheKeptCharacters) {
    EXPECT_EQ(Url::percentEscape("x y&z"), "x%20y%26z");
    EXPECT_EQ(Url::percentEscape(":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`"),
              "%3A%2F%3F%23%5B%5D%40%21%24%20%26%27%28%29%2A%2B%2C%3B%3D%22%3C%3E%25%7B%7D%7C%5C%5E%7E%60");
    EXPECT_EQ(Url::percentEscape("a-b_c.d"), "a-b_c.d");
    EXPECT_EQ(Url::percentEscape("\xe4\xb8\xad"), "%E4%B8%AD");
    EXPECT_EQ(Url::percentUnescape("%E4%B8%ADx%2"), "\xe4\xb8\xadx%2");
}

TEST(MimeTypes, ByExtensionAndOnlyForFilesThatExist) {
    auto dir = std::filesystem::temp_directory_path() / ("pw-mime-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "cover.JPG") << "x";
    std::ofstream(dir / "thing.unknownext") << "x";
    EXPECT_EQ(pw::net::mimeTypeForFileAtPath((dir / "cover.JPG").string()), "image/jpeg");
    EXPECT_EQ(pw::net::mimeTypeForFileAtPath((dir / "thing.unknownext").string()), "application/octet-stream");
    EXPECT_EQ(pw::net::mimeTypeForFileAtPath((dir / "missing.txt").string()), std::nullopt);
    std::filesystem::remove_all(dir);
}
