#pragma once

// Lays a text (a chapter, or a chunk of a TXT file) out into pages. Given a
// position it lays out either the page that begins right after it or the page that
// ends right before it, draws that page into the caller's bitmap context in the
// configured font, colours, spacing and margins, and returns its record.
//
// Pages are never listed: each is found from a neighbour's boundary. Only a window
// of about a page's worth of characters is laid out per page: the estimate for
// the font size, made for characters an em wide. A window that gives less than a
// page (a Latin script's narrow letters hold about twice as many to a line) or
// cuts the page's last line short is widened and laid out again, so a page is as
// full as the text allows; Chinese text never needs it. The page after P begins
// at P.end + 1 and the page before P ends at P.start - 1.
//
// One per page manager. It runs on the main thread and on preload threads; each
// call draws into the context it is given and keeps no state of its own apart from
// what setupConfig derives from the configuration.

#include "foundation/config/RZConfig.h"
#include "reading/page/PageContent.h"
#include "reading/page/PageMarks.h"
#include "reading/page/PageTypesetter.h"
#include "reading/page/PageWindow.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace pw {

namespace gfx {
class BitmapContext;
}

class ContentManager {
public:
    using TextConverter = std::function<std::u16string(std::u16string_view)>;

    ContentManager();
    explicit ContentManager(std::unique_ptr<PageTypesetter> typesetter);
    ~ContentManager();

    const std::shared_ptr<RZConfig>& rzConfig() const { return m_rzConfig; }
    void setRzConfig(std::shared_ptr<RZConfig> config) { m_rzConfig = std::move(config); }
    // Rebuilds font, colour, line pitch and lines per page from the configuration;
    // due after every change of font, size, colours, spacing or canvas.
    void setupConfig();

    // Clears the rect, fills it with the page background and, with flip, turns the
    // context so y grows upwards from the rect's bottom (as the text is placed).
    void setupContext(gfx::Context& ctx, const gfx::Rect& rect, bool flip);

    // The page beginning at position + 1 (-1 for the first page), or null when
    // there is none: a position below -1, past the end, or no line to show.
    // The context is turned for the text first. `marks`, when given, are the
    // text's own: bold and italic runs, and pictures, each a paragraph of one
    // U+FFFC shown whole in as many line slots as its height needs.
    std::shared_ptr<PageContent> getBackwardPageContent(std::u16string_view text, int64_t position,
                                                        gfx::BitmapContext& ctx, const PageMarks* marks = nullptr) {
        return getBackwardPageContent(text, position, ctx, true, marks);
    }
    // The same, turning the context only with flip (one already turned is not
    // turned back).
    std::shared_ptr<PageContent> getBackwardPageContent(std::u16string_view text, int64_t position,
                                                        gfx::BitmapContext& ctx, bool flip,
                                                        const PageMarks* marks = nullptr);
    // The page ending at position - 1; the first page when less than a page of text
    // lies before the position; null when the position is past the end.
    std::shared_ptr<PageContent> getForwardPageContent(std::u16string_view text, int64_t position,
                                                       gfx::BitmapContext& ctx, const PageMarks* marks = nullptr);
    // Where each page begins as the text is turned through from its first
    // page, each page the one getBackwardPageContent gives after the one
    // before (nothing drawn): the pages a chapter entered going back shows.
    // `scale` is the pixels per point of the contexts the pages are drawn
    // in. Empty once `stopped` says so, or past limits::kMaxPagedPages.
    std::vector<int64_t> pageStarts(std::u16string_view text, const PageMarks* marks, double scale,
                                    const std::function<bool()>& stopped = {}) const;

    double lineHeight() const { return m_lineHeight; }
    int totalLines() const { return m_totalLines; }
    // The attributes every page's text is laid out and drawn with.
    struct TextAttributes {
        std::optional<gfx::Font> font;
        gfx::Color foregroundColor = gfx::Color::black();
    };
    const TextAttributes& attributedStringSetting() const { return m_attributedStringSetting; }

    // Simplified to traditional characters, for the display only; the shared
    // character tables unless replaced.
    void setTraditionalConverter(TextConverter converter) { m_toTraditional = std::move(converter); }

    // Whether a layout decodes the pictures its page shows (a preload's does)
    // or leaves their room and names them in the page's picturesWanted (the
    // main thread's must never wait for a picture). On unless switched off.
    // `whileWanted`, when given, says whether the page is still wanted: a
    // layout decodes nothing once it is not (a preload of an older turn).
    void setDecodesPictures(bool decodes, std::function<bool()> whileWanted = {}) {
        m_decodesPictures = decodes;
        m_decodeWhileWanted = std::move(whileWanted);
    }
    bool decodesPictures() const { return m_decodesPictures; }

private:
    // The window text with each CR as a space (one for one, so indices hold).
    static std::u16string windowText(std::u16string_view window);
    // What is laid out and drawn: the window text, traditional when asked.
    std::u16string displayText(const std::u16string& window) const;
    // The window's lines, in its bold and italic where the text has marks.
    std::unique_ptr<TypesetLines> typeset(const std::u16string& display, const PageWindow& window,
                                          const PageMarks* marks) const;
    void drawLines(const TypesetLines& lines, size_t first, size_t count, gfx::Context& ctx) const;
    // Draws one line at its baseline, its ink kept between the text area's
    // top and foot: a letter under thousands of stacked marks reaches many
    // lines above and below its own, and would cross the margins and the
    // status strip to the window's edge.
    void drawLineInTextArea(const TypesetLines& lines, size_t line, gfx::Context& ctx, gfx::Point baseline) const;
    int estimate() const;

    // --- pages with pictures ---
    // One item of such a page, top to bottom: a line of text in one line slot,
    // or a picture paragraph in the slots its picture (or its alt text) needs,
    // or a run of a picture's parts, one paragraph each, shown together.
    struct PageItem {
        size_t line = 0;     // the window's typeset line
        size_t lastLine = 0; // the last, for a run of parts
        int slots = 1;
        const TextPicture* picture = nullptr;
        int firstPart = 0;
        int lastPart = 0;
        // A band of a picture shown over pages: it stands at its slots' top.
        bool sliced = false;
        // Its room (none: its alt text stands in its place, in lines of its own).
        PageMarks::Room room;
        // Its pixels, once the page is settled; none while `pending` (decoded
        // elsewhere, the room left light) or where its alt text shows in the
        // room.
        gfx::Image image;
        bool pending = false;
        // The alt text's lines, where the picture cannot be shown.
        std::shared_ptr<TypesetLines> alt;
    };
    // The lines of a window that holds pictures, cut to a page.
    struct PageItems {
        std::vector<PageItem> items;
        // From the bottom: the window's lines ran out before the page was full.
        bool ranOut = false;
    };
    PictureFrame pictureFrame(const gfx::BitmapContext& ctx) const;
    PictureFrame pictureFrame(double scale) const;
    // The page beginning at position + 1, as far as its lines and items:
    // `lines` is how many of the window's lines it shows (0: none).
    struct PageFit {
        PageWindow window;
        std::u16string text;
        std::unique_ptr<TypesetLines> typeset;
        std::optional<PageItems> items;
        size_t lines = 0;
        // The index of its last character.
        int64_t end() const;
    };
    PageFit fitFrom(std::u16string_view text, int64_t position, const PageMarks* marks,
                    const PictureFrame& frame) const;
    // The item a typeset line makes: a picture's when the line holds one alone;
    // for a part of a picture, the run of its parts on the lines that follow
    // it (`down`) or come before it, as far as a page shows together. `cut`:
    // the window's lines ended before the run did.
    PageItem itemOf(const TypesetLines& lines, size_t line, bool down, const std::u16string& window,
                    int64_t windowStart, const PageMarks& marks, const PictureFrame& frame, bool& cut) const;
    // The room a picture item takes and its alt text where it gets none.
    void measure(PageItem& item) const;
    // The pixels of a settled page's pictures, in the page's order, within
    // the page's budget; the alt text in the room of those that show none.
    void fetchPixels(std::vector<PageItem>& items, const PageMarks& marks, const PictureFrame& frame,
                     PageDecodes& decodes) const;
    std::shared_ptr<TypesetLines> altLines(const std::u16string& alt) const;
    // The page from the window's first line on / ending with its last line. A
    // picture that does not fit in what is left ends the page before it; a
    // whole-page picture stands on a page alone.
    PageItems itemsFromTop(const TypesetLines& lines, const std::u16string& window, int64_t windowStart,
                           const PageMarks& marks, const PictureFrame& frame) const;
    PageItems itemsFromBottom(const TypesetLines& lines, const std::u16string& window, int64_t windowStart,
                              const PageMarks& marks, const PictureFrame& frame) const;
    // `scale`: the context's pixels per point, so pictures land on whole pixels.
    void drawItems(const TypesetLines& lines, const std::vector<PageItem>& items, gfx::Context& ctx,
                   double scale) const;
    // A settled page with pictures: their pixels fetched (or named in the
    // page's picturesWanted), then drawn.
    void drawPictureItems(const TypesetLines& lines, std::vector<PageItem>& items, const PageMarks& marks,
                          gfx::BitmapContext& ctx, PageContent& page) const;

    std::shared_ptr<RZConfig> m_rzConfig;
    std::unique_ptr<PageTypesetter> m_typesetter;
    TextAttributes m_attributedStringSetting;
    double m_lineHeight = 0;
    int m_totalLines = 0;
    TextConverter m_toTraditional;
    bool m_decodesPictures = true;
    std::function<bool()> m_decodeWhileWanted;
};

} // namespace pw
