#include "reading/epub/EpubContents.h"

#include "reading/ReadingLimits.h"
#include "reading/epub/EpubPaths.h"
#include "reading/epub/EpubXml.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <span>

namespace pw::epub {

namespace {

bool typeHas(std::string_view types, std::string_view wanted) {
    size_t start = 0;
    while (start < types.size()) {
        size_t end = types.find_first_of(" \t\r\n", start);
        if (end == std::string_view::npos)
            end = types.size();
        if (types.substr(start, end - start) == wanted)
            return true;
        start = end + 1;
    }
    return false;
}

bool isName(std::string_view name, std::string_view wanted) {
    return name.size() == wanted.size() &&
           std::equal(name.begin(), name.end(), wanted.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Entries as they are listed: a title, where it points (unresolved), and
// the entry it stands under.
struct Listing {
    struct Raw {
        std::string title, href;
        int parent = -1;
    };
    std::vector<Raw> raw;

    std::vector<ListedEntry> resolved(const std::string& base) const {
        // An entry without a title, or pointing nowhere in the book, keeps
        // its place only for those under it (the contents lift them up).
        std::vector<ListedEntry> out;
        const size_t rows = std::min(raw.size(), limits::kMaxContentsRows);
        out.reserve(rows);
        for (const Raw& r : std::span(raw).first(rows)) {
            ListedEntry e;
            e.title = collapsedSpaces(r.title);
            e.parent = r.parent;
            if (!e.title.empty())
                if (const auto target = resolveHref(base, r.href)) {
                    e.entry = target->entry;
                    e.fragment = target->fragment;
                }
            out.push_back(std::move(e));
        }
        return out;
    }
};

constexpr size_t kMaxTitleBytes = 4096;

// One nav as it is read: its open lists and items, and its entries.
struct NavItem {
    int entry; // its entry in the listing, -1 before its label
    int depth; // the depth its <li> opened at
    int parent;
    // The entry of the nearest item open under which it stands (itself
    // included) that has one: whatever opens inside it stands under that.
    int over() const { return entry >= 0 ? entry : parent; }
};

struct NavList {
    bool isToc = false;
    int depth = 0;
    std::vector<int> lists; // the depths the open lists opened at
    bool closed = false;
    int label = 0; // the depth of the label being read, 0 when none
    std::vector<NavItem> items;
    // Entries of open items whose label has no link yet, outermost first.
    std::vector<int> unlinked;
    Listing listing;
};

// The navigation document's toc nav (else its first nav that is no landmarks
// or page list): nested ol > li > (a | span), ol.
class NavReader final : public MarkupHandler {
public:
    NavReader() { restart(); }

    void restart() override {
        m_toc.reset();
        m_first.reset();
        m_current.reset();
        m_depth = 0;
    }

    void startElement(std::string_view name, const MarkupAttributes& a) override {
        ++m_depth;
        if (!m_current) {
            if (isName(name, "nav")) {
                const std::string_view type = a.get("type");
                if (typeHas(type, "toc") || (!typeHas(type, "landmarks") && !typeHas(type, "page-list"))) {
                    m_current.emplace();
                    m_current->isToc = typeHas(type, "toc");
                    m_current->depth = m_depth;
                }
            }
            return;
        }
        NavList& nav = *m_current;
        if (isName(name, "ol")) {
            // The nav's first list and the lists in it; a second list beside
            // the first is not the contents.
            if (!nav.closed)
                nav.lists.push_back(m_depth);
        } else if (isName(name, "li") && !nav.lists.empty()) {
            // The entry this one stands under: the nearest open item's that
            // has one (an item's label is read before any item inside it, so
            // what the one above stood under stands).
            const int parent = nav.items.empty() ? -1 : nav.items.back().over();
            nav.items.push_back({-1, m_depth, parent});
        } else if ((isName(name, "a") || isName(name, "span")) && !nav.items.empty() &&
                   nav.items.back().entry < 0 && nav.items.back().depth == m_depth - 1) {
            // The item's label.
            NavItem& item = nav.items.back();
            item.entry = static_cast<int>(nav.listing.raw.size());
            nav.listing.raw.push_back({{}, std::string(a.get("href")), item.parent});
            nav.label = m_depth;
            if (nav.listing.raw.back().href.empty())
                nav.unlinked.push_back(item.entry);
        }
        if (isName(name, "a") && !a.get("href").empty()) {
            // A heading over a group points where its first link does.
            for (const int entry : nav.unlinked)
                nav.listing.raw[static_cast<size_t>(entry)].href = std::string(a.get("href"));
            nav.unlinked.clear();
        }
    }

    void endElement() override {
        if (m_current) {
            NavList& nav = *m_current;
            if (nav.label == m_depth)
                nav.label = 0;
            if (!nav.items.empty() && nav.items.back().depth == m_depth) {
                if (!nav.unlinked.empty() && nav.unlinked.back() == nav.items.back().entry)
                    nav.unlinked.pop_back();
                nav.items.pop_back();
            }
            if (!nav.lists.empty() && nav.lists.back() == m_depth) {
                nav.lists.pop_back();
                nav.closed = nav.closed || nav.lists.empty();
            }
            if (m_depth == nav.depth) {
                if (nav.isToc && !m_toc)
                    m_toc = std::move(nav.listing);
                else if (!nav.isToc && !m_first)
                    m_first = std::move(nav.listing);
                m_current.reset();
            }
        }
        --m_depth;
    }

    void characters(std::string_view utf8) override {
        if (!m_current || m_current->label == 0 || m_current->listing.raw.empty())
            return;
        std::string& title = m_current->listing.raw.back().title;
        if (title.size() < kMaxTitleBytes)
            title.append(utf8);
    }

    // Rows past the contents' bound end the read; the nav being read then
    // is as far as it was read.
    bool full() const override { return m_current && m_current->listing.raw.size() > limits::kMaxContentsRows; }

    const Listing* chosen() const {
        if (m_toc)
            return &*m_toc;
        if (m_current && (m_current->isToc || !m_first))
            return &m_current->listing;
        return m_first ? &*m_first : nullptr;
    }

private:
    std::optional<Listing> m_toc, m_first;
    std::optional<NavList> m_current;
    int m_depth = 0;
};

// The NCX's navMap: nested navPoint > navLabel > text, content src.
class NcxReader final : public MarkupHandler {
public:
    NcxReader() { restart(); }

    void restart() override {
        m_listing = Listing();
        m_points.clear();
        m_inMap = false;
        m_depth = 0;
        m_text = 0;
    }

    void startElement(std::string_view name, const MarkupAttributes& a) override {
        ++m_depth;
        if (name == "navMap") {
            m_inMap = true;
        } else if (m_inMap && name == "navPoint") {
            const int parent = m_points.empty() ? -1 : m_points.back().entry;
            m_points.push_back({static_cast<int>(m_listing.raw.size()), m_depth, false});
            m_listing.raw.push_back({{}, {}, parent});
        } else if (!m_points.empty() && name == "text" && !m_points.back().titled) {
            m_text = m_depth;
        } else if (!m_points.empty() && name == "content" && m_points.back().depth == m_depth - 1) {
            Listing::Raw& raw = m_listing.raw[static_cast<size_t>(m_points.back().entry)];
            if (raw.href.empty())
                raw.href = std::string(a.get("src"));
        }
    }

    void endElement() override {
        if (m_text == m_depth) {
            m_text = 0;
            m_points.back().titled = true;
        }
        if (!m_points.empty() && m_points.back().depth == m_depth)
            m_points.pop_back();
        --m_depth;
    }

    void characters(std::string_view utf8) override {
        if (m_text == 0 || m_points.empty())
            return;
        std::string& title = m_listing.raw[static_cast<size_t>(m_points.back().entry)].title;
        if (title.size() < kMaxTitleBytes)
            title.append(utf8);
    }

    bool full() const override { return m_listing.raw.size() > limits::kMaxContentsRows; }

    const Listing& listing() const { return m_listing; }

private:
    struct Point {
        int entry;
        int depth;
        bool titled;
    };
    Listing m_listing;
    std::vector<Point> m_points;
    bool m_inMap = false;
    int m_depth = 0;
    int m_text = 0; // the depth of the <text> being read, 0 when none
};

} // namespace

std::vector<ListedEntry> navigationEntries(std::string_view bytes, const std::string& navEntry, bool* cut) {
    NavReader reader;
    streamMarkup(bytes, reader);
    const Listing* listing = reader.chosen();
    if (cut)
        *cut = listing && listing->raw.size() > limits::kMaxContentsRows;
    return listing ? listing->resolved(navEntry) : std::vector<ListedEntry>();
}

std::vector<ListedEntry> ncxEntries(std::string_view bytes, const std::string& ncxEntry, bool* cut) {
    NcxReader reader;
    streamXml(bytes, reader);
    if (cut)
        *cut = reader.listing().raw.size() > limits::kMaxContentsRows;
    return reader.listing().resolved(ncxEntry);
}

} // namespace pw::epub
