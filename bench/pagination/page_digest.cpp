// Prints a digest of every page of the shared Chinese novel: each page's
// character range and the bytes of its picture, paged forward and back on
// the phone and forward on the tablet at the default reading settings. Run
// by two builds, equal lines say that a change left Chinese pages byte for
// byte as they were (a check beside the benchmarks, not a test: the pictures
// depend on the machine's fonts).

#include "platform/gfx/BitmapContext.h"
#include "reading/page/ContentManager.h"

#include "support/Novel.h"
#include "support/SharedFixture.h"

#include <cairo.h>

#include <cstdint>
#include <cstdio>

namespace {

struct Digest {
    uint64_t hash = 0xcbf29ce484222325ull; // FNV-1a
    size_t pages = 0;
    void add(const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ p[i]) * 0x100000001b3ull;
    }
    void add(const pw::PageContent& page) {
        ++pages;
        add(&page.start, sizeof page.start);
        add(&page.end, sizeof page.end);
        cairo_surface_t* s = page.pageImage.surface();
        cairo_surface_flush(s);
        const int stride = cairo_image_surface_get_stride(s);
        const auto* data = cairo_image_surface_get_data(s);
        const size_t row = static_cast<size_t>(page.pageImage.pixelWidth()) * 4;
        for (int y = 0; y < page.pageImage.pixelHeight(); ++y)
            add(data + static_cast<size_t>(y) * static_cast<size_t>(stride), row);
    }
};

Digest paginate(const std::u16string& text, pw::DeviceKind kind, pw::gfx::Size canvas, bool backward) {
    pw::ContentManager cm;
    auto cfg = std::make_shared<pw::RZConfig>(kind);
    cfg->setCanvasSize(canvas);
    cm.setRzConfig(cfg);
    cm.setupConfig();
    Digest d;
    int64_t position = backward ? static_cast<int64_t>(text.size()) : -1;
    for (;;) {
        pw::gfx::BitmapContext ctx(canvas, 2, true);
        auto page = backward ? cm.getForwardPageContent(text, position, ctx) : cm.getBackwardPageContent(text, position, ctx);
        if (!page)
            break;
        d.add(*page);
        if (backward) {
            if (page->start <= 0)
                break;
            position = page->start;
        } else {
            position = page->end;
        }
    }
    return d;
}

} // namespace

int main() {
    if (!pw::bench::sharedFixture("pw_page_digest", PW_FIXTURES_DIR, "hongloumeng-gb18030.txt"))
        return 0;
    const std::u16string text = pw::bench::loadNovel();
    const struct {
        const char* name;
        pw::DeviceKind kind;
        pw::gfx::Size canvas;
        bool backward;
    } runs[] = {
        {"phone forward", pw::DeviceKind::Phone, {320, 480}, false},
        {"phone backward", pw::DeviceKind::Phone, {320, 480}, true},
        {"tablet forward", pw::DeviceKind::Tablet, {768, 1024}, false},
    };
    for (const auto& r : runs) {
        const Digest d = paginate(text, r.kind, r.canvas, r.backward);
        std::printf("%s: %zu pages, digest %016llx\n", r.name, d.pages, static_cast<unsigned long long>(d.hash));
    }
    return 0;
}
