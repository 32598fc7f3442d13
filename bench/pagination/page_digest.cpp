// Prints a digest of every page of the shared Chinese novel, of a Latin
// book (the GNU GPL's text, which every Debian system holds) and of a text
// of tall scripts (Vietnamese, Tibetan, Devanagari, Thai, Arabic with its
// vowel marks, the classics' rare characters of CJK Extension B): each
// page's character range and the bytes of its picture, paged forward and
// back on the phone and forward on the tablet at the default reading
// settings. Run by two builds, equal lines say that a change left these
// pages byte for byte as they were (a check beside the benchmarks, not a
// test: the pictures depend on the machine's fonts).

#include "platform/core/FileManager.h"
#include "platform/core/Text.h"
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

// Paragraphs of scripts whose marks stand tall above or deep below their
// letters, and the rare characters of the classics.
std::u16string tallScripts() {
    const char* const paragraphs[] = {
        "Tiếng Việt: Ặ ẫ ỗ ự ỹ Ỳ ẵ ằ ặ — Người ở đâu nhớ về đâu, những ngày xưa cũ.",
        "བོད་ཡིག: བསྒྲུབས་ཀྱི་ སྒྲོལ་མ། ཧཱུྃ་ ཀྵྣ་ གསྐྱེད་ བརྒྱུད་ ཕྱྭ་ སྤྲུལ་སྐུ། ཨོཾ་མ་ཎི་པདྨེ་ཧཱུྃ།",
        "हिन्दी: क्षत्रिय द्ध्र्य श्रृंखला स्त्री कृष्ण ह्रीं र्‍य — प्रत्येक शब्द।",
        "ไทย: ปู่ที่ผู้ญี่ปุ่น ฏ้ ฐั่ กิ่ง ฟ้ำ — น้ำใจไม่ตรี",
        "العربية: بِسْمِ ٱللَّٰهِ ٱلرَّحْمَٰنِ ٱلرَّحِيمِ ، مُحَمَّدٌ ، تَّ ، شَّ",
        "古籍罕字：𠀀𠁁𪚥𠮷𡈽𤴓𦫳𨳒𩸽 䲜䨺龘靐齉 〇㐀㐁 —— 子曰：學而時習之。",
        "Latin marks: ǘ ṩ ḯ ǚ Ǻ ẍ̈ q̣̇ a̧̋ o̤̊ n̈ — café naïve Øresund Ångström.",
    };
    std::string utf8;
    for (int i = 0; i < 60; ++i)
        for (const char* p : paragraphs) {
            utf8 += p;
            utf8 += '\n';
        }
    return pw::core::text::toUtf16Lenient(utf8);
}

void printRuns(const char* book, const std::u16string& text) {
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
        std::printf("%s, %s: %zu pages, digest %016llx\n", book, r.name, d.pages,
                    static_cast<unsigned long long>(d.hash));
    }
}

} // namespace

int main() {
    if (pw::bench::sharedFixture("pw_page_digest", PW_FIXTURES_DIR, "hongloumeng-gb18030.txt"))
        printRuns("novel", pw::bench::loadNovel());
    if (auto latin = pw::core::FileManager::readText("/usr/share/common-licenses/GPL-3"))
        printRuns("latin", pw::core::text::toUtf16Lenient(*latin));
    else
        std::printf("latin: skipped, /usr/share/common-licenses/GPL-3 not found\n");
    printRuns("tall scripts", tallScripts());
    return 0;
}
