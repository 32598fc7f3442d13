#include "platform/gfx/Font.h"

#include "platform/gfx/PangoShared.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <iterator>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

// Fontconfig, Pango and Cairo keep process-wide font caches for the life of the
// process and offer no safe way to empty them while their own helper threads may
// still hold entries. The leak checker of sanitizer builds is told to ignore
// them; every leak of our own is still reported. (Defined once, here, for every
// program that draws text.) So do librsvg and the libraries under it in a
// process that draws SVG in its own (pw_gfx_svg): its CSS and picture loaders'
// caches, GLib's type system, and the values of a document's entity
// declarations, which librsvg's parser keeps (the fast unwinder stops in
// libxml2 there: a document or parser of our own left unfreed still shows
// through its other allocations).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:librsvg-2.so\n"
           "leak:xmlParseEntityValue\n"
           "leak:libgdk_pixbuf-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libfontconfig.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpangocairo-1.0.so\n"
           "leak:libcairo.so\n"
           "leak:libharfbuzz.so\n";
}

namespace pw::gfx {

namespace detail {

namespace {

// The scripts books come in that neither the default family nor the rare
// characters' face draws, each from the Noto family made for it. A text's run
// of such a script is laid out for the language Pango gives the script (its
// sample language, "xx" for a script that has none), and the font configuration
// is asked for that language: the app's rules name the script's family there,
// right after the families a font names itself, as strongly. Left to
// fontconfig's order, a script would draw from whatever sans-serif face holds
// some of its letters (DejaVu Sans draws Arabic, Hebrew, Georgian, Armenian and
// Lao) or from the serif family (Gujarati, Kannada, Sinhala), and a word could
// mix faces. Runs of Chinese and of Latin letters (Noto Sans comes first among
// fontconfig's own sans-serif faces for what the default family lacks) meet no
// rule: their fonts are looked up exactly as before, at no cost.
struct ScriptFamily {
    const char* language;
    const char* family;
};
constexpr ScriptFamily kOtherScripts[] = {
    {"ar", "Noto Sans Arabic"},
    {"he", "Noto Sans Hebrew"},
    {"hi", "Noto Sans Devanagari"},
    {"bn", "Noto Sans Bengali"},
    {"pa", "Noto Sans Gurmukhi"},
    {"gu", "Noto Sans Gujarati"},
    {"or", "Noto Sans Oriya"},
    {"ta", "Noto Sans Tamil"},
    {"te", "Noto Sans Telugu"},
    {"kn", "Noto Sans Kannada"},
    {"ml", "Noto Sans Malayalam"},
    {"si", "Noto Sans Sinhala"},
    {"th", "Noto Sans Thai"},
    {"lo", "Noto Sans Lao"},
    {"km", "Noto Sans Khmer"},
    {"my", "Noto Sans Myanmar"},
    {"bo", "Noto Serif Tibetan"},
    {"ka", "Noto Sans Georgian"},
    {"hy", "Noto Sans Armenian"},
    {"am", "Noto Sans Ethiopic"},
    {"dv", "Noto Sans Thaana"},
    {"syr", "Noto Sans Syriac"},
    {"mn", "Noto Sans Mongolian"},
    {"chr", "Noto Sans Cherokee"},
    {"iu", "Noto Sans Canadian Aboriginal"},
    {"nqo", "Noto Sans NKo"},
    {"xx", "Noto Sans Tifinagh"},
    {"xx", "Noto Sans Javanese"},
    {"xx", "Noto Sans Balinese"},
    {"xx", "Noto Sans Sundanese"},
    {"xx", "Noto Sans Adlam"},
    {"xx", "Noto Sans Ol Chiki"},
    {"xx", "Noto Sans Vai"},
    {"xx", "Noto Sans Yi"},
};

// The families, in order, for Font::otherScriptFamilies.
const std::vector<const char*>& otherScriptFamilyList() {
    static const std::vector<const char*> families = [] {
        std::vector<const char*> out;
        for (const ScriptFamily& s : kOtherScripts)
            out.push_back(s.family);
        return out;
    }();
    return families;
}

// The app's own addition to the machine's font configuration: for each
// language, its scripts' families after those the pattern names.
std::string otherScriptsRules() {
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
    for (size_t i = 0; i < std::size(kOtherScripts);) {
        const std::string language = kOtherScripts[i].language;
        xml += "  <match target=\"pattern\">\n    <test name=\"lang\" compare=\"contains\"><string>" + language +
               "</string></test>\n    <edit name=\"family\" mode=\"append_last\" binding=\"strong\">\n";
        for (; i < std::size(kOtherScripts) && language == kOtherScripts[i].language; ++i)
            xml += std::string("      <string>") + kOtherScripts[i].family + "</string>\n";
        xml += "    </edit>\n  </match>\n";
    }
    return xml + "</fontconfig>\n";
}

} // namespace

void configureFonts() {
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string xml = otherScriptsRules();
        FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue);
    });
}

namespace {
struct ThreadContext {
    PangoContext* ctx = nullptr;
    ThreadContext() {
        configureFonts();
        ctx = pango_font_map_create_context(pango_cairo_font_map_get_default());
        cairo_font_options_t* opts = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(ctx, opts);
        cairo_font_options_destroy(opts);
        pango_context_set_language(ctx, pango_language_from_string("zh-cn"));
        pango_context_set_round_glyph_positions(ctx, FALSE);
    }
    ~ThreadContext() {
        g_object_unref(ctx);
        // Drops this thread's font map now rather than leaving it to the thread's
        // end (which never comes for the main thread).
        pango_cairo_font_map_set_default(nullptr);
    }
};

} // namespace

PangoContext* threadPangoContext() {
    thread_local ThreadContext tc;
    return tc.ctx;
}

} // namespace detail

struct Font::Data {
    std::string name;
    std::string family;
    FontWeight weight = FontWeight::Regular;
    double size = 0;
    PangoFontDescription* desc = nullptr;
    double ascent = 0;
    double descent = 0;
    double leading = 0;
    ~Data() {
        if (desc)
            pango_font_description_free(desc);
    }
};

namespace {

struct TableEntry {
    const char* name;
    const char* family;
    FontWeight weight;
};

// Every font name the system asks for, and what stands for it here. The reading
// font and the interface texts are Chinese; the Latin display faces map to DejaVu.
const TableEntry kFontTable[] = {
    {"STHeitiK-Light", Font::kDefaultFamily, FontWeight::Regular},
    {"STHeitiK-Medium", Font::kDefaultFamily, FontWeight::Bold},
    {"STHeitiSC-Light", Font::kDefaultFamily, FontWeight::Regular},
    {"STHeitiSC-Medium", Font::kDefaultFamily, FontWeight::Bold},
    {"HelveticaNeue", "DejaVu Sans", FontWeight::Regular},
    {"HelveticaNeue-Bold", "DejaVu Sans", FontWeight::Bold},
    {"Helvetica", "DejaVu Sans", FontWeight::Regular},
    {"Helvetica-Bold", "DejaVu Sans", FontWeight::Bold},
    {"system", Font::kDefaultFamily, FontWeight::Regular},
    {"system-bold", Font::kDefaultFamily, FontWeight::Bold},
};

std::mutex g_cacheMutex;

std::map<std::tuple<std::string, int, double>, std::weak_ptr<const Font::Data>>& cache() {
    static auto* c = new std::map<std::tuple<std::string, int, double>, std::weak_ptr<const Font::Data>>();
    return *c;
}

} // namespace

bool Font::isFamilyInstalled(const std::string& family) {
    static std::mutex m;
    static std::map<std::string, bool>* known = new std::map<std::string, bool>();
    std::lock_guard lock(m);
    auto it = known->find(family);
    if (it != known->end())
        return it->second;
    bool found = false;
    detail::configureFonts();
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fs = FcFontList(nullptr, pat, os);
    found = fs && fs->nfont > 0;
    if (fs)
        FcFontSetDestroy(fs);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    (*known)[family] = found;
    return found;
}

std::optional<std::string> Font::familyForName(const std::string& name) {
    for (const auto& e : kFontTable)
        if (name == e.name)
            return std::string(e.family);
    if (!name.empty() && isFamilyInstalled(name))
        return name;
    return std::nullopt;
}

Font Font::make(const std::string& name, const std::string& family, FontWeight weight, double size) {
    if (!(size > 0))
        size = 1;
    std::lock_guard lock(g_cacheMutex);
    auto key = std::make_tuple(name, static_cast<int>(weight), size);
    if (auto it = cache().find(key); it != cache().end())
        if (auto d = it->second.lock())
            return Font(std::move(d));

    auto d = std::make_shared<Data>();
    d->name = name;
    d->family = family;
    d->weight = weight;
    d->size = size;
    d->desc = pango_font_description_new();
    // The fallbacks are named rather than left to fontconfig's ordering, so a
    // character outside the Basic Multilingual Plane never depends on what
    // else a machine has installed. The rare-character family follows the
    // default one: it also holds a few common characters, which must keep
    // coming from the default family. The app's font configuration adds the
    // other scripts' families after both for those scripts' runs alone, so
    // nothing either draws changes. (Rare characters inside the
    // plane, which the default family also lacks, come from fontconfig's
    // order, where the same package's first face follows the Latin ones.)
    std::string families = family;
    if (family != kDefaultFamily)
        families += std::string(",") + kDefaultFamily;
    families += std::string(",") + kRareCharacterFamily;
    pango_font_description_set_family(d->desc, families.c_str());
    pango_font_description_set_weight(d->desc, weight == FontWeight::Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(d->desc, size * PANGO_SCALE);
    PangoFontMetrics* m = pango_context_get_metrics(detail::threadPangoContext(), d->desc, nullptr);
    d->ascent = static_cast<double>(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
    d->descent = static_cast<double>(pango_font_metrics_get_descent(m)) / PANGO_SCALE;
    double height = static_cast<double>(pango_font_metrics_get_height(m)) / PANGO_SCALE;
    d->leading = std::max(0.0, height - d->ascent - d->descent);
    pango_font_metrics_unref(m);
    cache()[key] = d;
    return Font(std::move(d));
}

std::optional<Font> Font::named(const std::string& name, double size) {
    for (const auto& e : kFontTable)
        if (name == e.name)
            return make(name, e.family, e.weight, size);
    if (!name.empty() && isFamilyInstalled(name))
        return make(name, name, FontWeight::Regular, size);
    return std::nullopt;
}

Font Font::systemFont(double size) {
    return make("system", kDefaultFamily, FontWeight::Regular, size);
}

Font Font::boldSystemFont(double size) {
    return make("system-bold", kDefaultFamily, FontWeight::Bold, size);
}

const std::string& Font::name() const {
    return m_d->name;
}
const std::string& Font::family() const {
    return m_d->family;
}
double Font::size() const {
    return m_d->size;
}
FontWeight Font::weight() const {
    return m_d->weight;
}
double Font::ascent() const {
    return m_d->ascent;
}
double Font::descent() const {
    return m_d->descent;
}
double Font::leading() const {
    return m_d->leading;
}
const PangoFontDescription* Font::description() const {
    return m_d->desc;
}

std::span<const char* const> Font::otherScriptFamilies() {
    return detail::otherScriptFamilyList();
}

bool Font::setsQuotesFullWidth() const {
    return m_d->family == kDefaultFamily;
}

Font Font::withSize(double size) const {
    return make(m_d->name, m_d->family, m_d->weight, size);
}

bool operator==(const Font& l, const Font& r) {
    return l.m_d == r.m_d || (l.m_d->name == r.m_d->name && l.m_d->family == r.m_d->family &&
                              l.m_d->weight == r.m_d->weight && l.m_d->size == r.m_d->size);
}

} // namespace pw::gfx
