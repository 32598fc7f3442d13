/*
 * Checks how RQDownloadCache and RQHTTPRequest behave together against a scripted raw server. The
 * cases cover serving fresh entries without a network trip, refusing to store no-store/no-cache
 * answers, replaying stored redirects and revalidating with ETag. They also cover treating a
 * missing body file as a miss and falling back to the stored copy when a load fails. The fixture
 * points its cache at a per-test directory before each test, and get() runs a request
 * synchronously through that cache with a given policy. server.requestCount() shows whether the
 * cache answered or the server was asked.
 */
#include "NetTest.h"

#include "network/RQDownloadCache.h"

#include <filesystem>
#include <fstream>

using namespace pw;
using namespace pw::test;
using fakesite::RawReply;
using fakesite::RawRequest;
using fakesite::RawServer;

class CacheTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        m_cache.setStoragePath(path("cache"));
    }
    // The policy is passed through unchanged, and 0 is the default argument.
    std::shared_ptr<RQHTTPRequest> get(const std::string& url, int policy = 0) {
        auto r = RQHTTPRequest::requestWithURL(url, &m_cache, policy);
        r->startSynchronous();
        return r;
    }
    RQDownloadCache m_cache;
};

TEST_F(CacheTest, AFreshStoredAnswerIsServedWithoutAskingTheServer) {
    // max-age=3600 keeps the answer fresh for the whole test, so no revalidation happens.
    RawServer server([](const RawRequest&) { return ok("cached body", {{"Cache-Control", "max-age=3600"}}); });
    auto first = get(server.url("/page.php"));
    ASSERT_FALSE(first->error());
    EXPECT_FALSE(first->didUseCachedResponse());
    auto second = get(server.url("/page.php"));
    ASSERT_FALSE(second->error());
    EXPECT_TRUE(second->didUseCachedResponse());
    EXPECT_EQ(second->responseString(), "cached body");
    EXPECT_EQ(second->responseStatusCode(), 200);
    EXPECT_EQ(server.requestCount(), 1u);
    // The URL with a trailing slash is looked up on purpose, to show it resolves to the same
    // entry.
    auto dataPath = m_cache.pathToCachedResponseDataForURL(server.url("/page.php/"));
    ASSERT_TRUE(dataPath); // a trailing slash names the same entry
    // The body file of the .php page is expected to get an ".html" extension.
    EXPECT_EQ(std::filesystem::path(*dataPath).extension(), ".html");
}

// Only a whole "no-store" or "no-cache" value (or a "Pragma: no-cache")
// keeps an answer out; a value listing another directive beside it does not.
TEST_F(CacheTest, NoStoreAndNoCacheValuesKeepAnAnswerOutOnlyWhole) {
    struct Case {
        const char* header;
        const char* value;
        bool kept;
    };
    const Case cases[] = {
        {"Cache-Control", "no-store", false},
        {"Cache-Control", "NO-CACHE", false},
        {"Pragma", "no-cache", false},
        {"Cache-Control", "private, no-store", true},
        {"Cache-Control", "no-store, max-age=3600", true},
        {"Cache-Control", "max-age=3600", true},
    };
    for (const auto& c : cases) {
        RawServer server([&](const RawRequest&) { return ok("x", {{c.header, c.value}}); });
        // Each case uses a different path, /a0 to /a5, taken from the case's index in the array.
        // This way a fresh server on a possibly reused port cannot hit an entry stored by an
        // earlier case.
        auto path = "/a" + std::to_string(&c - cases);
        get(server.url(path));
        EXPECT_EQ(m_cache.cachedResponseHeadersForURL(server.url(path)).has_value(), c.kept) << c.value;
        // For refused values the second get must go to the server, which makes this server's count
        // 2.
        if (!c.kept) {
            auto again = get(server.url(path));
            EXPECT_FALSE(again->didUseCachedResponse()) << c.value;
            EXPECT_EQ(server.requestCount(), 2u) << c.value;
        }
    }
}

// A redirect answer is stored like any other, so a later request follows it
// from the cache without asking the server for either hop.
TEST_F(CacheTest, ARedirectIsStoredAndFollowedFromTheCache) {
    RawServer server([](const RawRequest& req) {
        if (req.target == "/old")
            return RawReply::bytes(fakesite::httpResponse(
                301, "Moved Permanently", {{"Location", "/new"}, {"Cache-Control", "max-age=3600"}}, ""));
        return ok("moved here", {{"Cache-Control", "max-age=3600"}});
    });
    // The first fetch costs two requests: /old answers 301 and /new answers 200. Both answers are
    // stored.
    auto first = get(server.url("/old"));
    ASSERT_FALSE(first->error());
    EXPECT_EQ(first->responseString(), "moved here");
    EXPECT_TRUE(m_cache.cachedResponseHeadersForURL(server.url("/old")).has_value());
    auto second = get(server.url("/old"));
    ASSERT_FALSE(second->error());
    EXPECT_TRUE(second->didUseCachedResponse());
    // The request served from the cache reports the redirect target as its URL.
    EXPECT_EQ(second->url(), server.url("/new"));
    EXPECT_EQ(second->responseString(), "moved here");
    EXPECT_EQ(server.requestCount(), 2u);

    // Followed from the cache into a file, the answer at the end of the
    // redirect is where the caller looks, and the stored redirect is no answer.
    std::filesystem::remove(*m_cache.pathToCachedResponseDataForURL(server.url("/new")));
    auto toFile = RQHTTPRequest::requestWithURL(server.url("/old"), &m_cache);
    toFile->setDownloadDestinationPath(path("moved.txt"));
    toFile->startSynchronous();
    ASSERT_FALSE(toFile->error());
    // The redirect is taken from the cache, and only /new is fetched again: 2 + 1 = 3.
    EXPECT_EQ(server.requestCount(), 3u); // only the answer whose body went missing
    // The destination is the final answer's body, not the empty body of the stored redirect.
    EXPECT_EQ(toFile->downloadDestinationPath(), path("moved.txt"));
    std::ifstream in(path("moved.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "moved here");
}

TEST_F(CacheTest, AskingTheServerEveryTimeUsesTheStoredCopyOnNotModified) {
    RawServer server([](const RawRequest& req) {
        // The second request must send the stored ETag. The server then answers 304 with no body,
        // and the stored "original" becomes the response.
        if (req.header("If-None-Match") == "\"v1\"")
            return RawReply::bytes(fakesite::httpResponse(304, "Not Modified", {{"Etag", "\"v1\""}}, ""));
        return ok("original", {{"Etag", "\"v1\""}});
    });
    get(server.url("/doc.txt"), RQAskServerIfModifiedCachePolicy);
    auto second = get(server.url("/doc.txt"), RQAskServerIfModifiedCachePolicy);
    ASSERT_FALSE(second->error());
    EXPECT_TRUE(second->didUseCachedResponse());
    EXPECT_EQ(second->responseString(), "original");
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests()[1].header("If-None-Match"), "\"v1\"");
}

TEST_F(CacheTest, AnEntryMissingItsBodyIsAMissNotAnEmptySuccess) {
    RawServer server([](const RawRequest&) { return ok("fresh", {{"Cache-Control", "max-age=3600"}}); });
    get(server.url("/b.txt"));
    auto dataPath = m_cache.pathToCachedResponseDataForURL(server.url("/b.txt"));
    ASSERT_TRUE(dataPath);
    // Headers remain stored but the body file is deleted, so the lookup must count as a miss and
    // fetch again.
    std::filesystem::remove(*dataPath);
    auto again = get(server.url("/b.txt"));
    EXPECT_FALSE(again->didUseCachedResponse());
    EXPECT_EQ(again->responseString(), "fresh");
    EXPECT_EQ(server.requestCount(), 2u);

    // Told to load nothing, an incomplete entry fails instead of answering nothing.
    std::filesystem::remove(*m_cache.pathToCachedResponseDataForURL(server.url("/b.txt")));
    // RQDontLoadCachePolicy forbids the network. With the body missing again the request errors,
    // and the count stays at 2.
    auto offline = get(server.url("/b.txt"), RQDontLoadCachePolicy);
    EXPECT_TRUE(offline->error());
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(CacheTest, AFailedLoadFallsBackToTheStoredCopyWhenAsked) {
    std::string url;
    {
        // The server exists only inside this block, so the second get cannot connect. The first
        // answer has no Cache-Control and is still stored.
        RawServer server([](const RawRequest&) { return ok("kept"); });
        url = server.url("/c.txt");
        get(url);
    }
    auto r = get(url, RQAskServerIfModifiedCachePolicy | RQFallbackToCacheIfLoadFailsCachePolicy);
    ASSERT_FALSE(r->error());
    EXPECT_TRUE(r->didUseCachedResponse());
    EXPECT_EQ(r->responseString(), "kept");
}

TEST_F(CacheTest, PolicyAndStoreHousekeeping) {
    // Setting 0 stores RQAskServerIfModifiedWhenStaleCachePolicy in its place.
    m_cache.setDefaultCachePolicy(0);
    EXPECT_EQ(m_cache.defaultCachePolicy(), RQAskServerIfModifiedWhenStaleCachePolicy);
    RawServer server([](const RawRequest&) { return ok("s", {{"Cache-Control", "max-age=60"}}); });
    get(server.url("/s.jpg"));
    auto p = m_cache.pathToCachedResponseDataForURL(server.url("/s.jpg"));
    ASSERT_TRUE(p);
    EXPECT_EQ(std::filesystem::path(*p).extension(), ".jpg");
    // The path is the same as before, yet setting it still drops the entry for /s.jpg.
    m_cache.setStoragePath(path("cache")); // a path change empties the session store
    EXPECT_FALSE(m_cache.pathToCachedResponseDataForURL(server.url("/s.jpg")));
    std::ofstream(path("afile")) << "x";
    // A regular file cannot serve as the storage directory, so setStoragePath throws.
    EXPECT_THROW(m_cache.setStoragePath(path("afile")), RQCacheException);
}

TEST_F(CacheTest, ACacheThatMayGoFirstIsHeldWeakly) {
    RawServer server([](const RawRequest&) { return ok("fresh", {{"Cache-Control", "max-age=3600"}}); });
    auto cache = std::make_shared<RQDownloadCache>();
    cache->setStoragePath(path("own-cache"));
    auto viaCache = [&] {
        auto r = RQHTTPRequest::requestWithURL(server.url("/weak.txt"));
        // The request holds only a weak_ptr, so it does not keep the cache alive.
        r->setDownloadCache(std::weak_ptr<RQCacheDelegate>(cache));
        return r;
    };
    auto first = viaCache();
    first->startSynchronous();
    auto second = viaCache();
    second->startSynchronous();
    EXPECT_TRUE(second->didUseCachedResponse());
    EXPECT_EQ(server.requestCount(), 1u);
    // After both requests finish, the test's shared_ptr is the only owner.
    EXPECT_EQ(cache.use_count(), 1); // finished requests hold no share of it

    auto third = viaCache();
    // The cache is destroyed between creating the request and starting it. The request then goes
    // to the server as if no cache had been set.
    cache.reset(); // gone before the request starts
    third->startSynchronous();
    ASSERT_FALSE(third->error());
    EXPECT_FALSE(third->didUseCachedResponse());
    EXPECT_EQ(third->responseString(), "fresh");
    EXPECT_EQ(server.requestCount(), 2u);
}
