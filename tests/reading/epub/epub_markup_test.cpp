// One markup at a time: what each element, white space, entity, encoding and
// picture becomes in a chapter's text and marks.

#include "EpubExpect.h"
#include "reading/epub/EpubBook.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace pw {
namespace {

using namespace pw::test;

// Short aliases for the style flags, so an expected run reads as {start, length, flags} and a run
// both bold and italic is written B | I.
constexpr uint8_t B = kTextStyleBold;
constexpr uint8_t I = kTextStyleItalic;

// Wraps a body fragment in a whole UTF-8 XHTML document with a head title of "题". That head title
// never becomes the chapter's title: the first chapter of the elements test has no heading and
// expects an empty title.
std::string xhtml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
           "<head><title>题</title></head>\n<body>" + body + "</body></html>\n";
}

// Renders runs as text such as "[4+2 b]" for {4, 2, B}, so that one EXPECT_EQ compares whole lists
// and a mismatch prints both sides readably. Only the bold and italic flags are written, so runs
// that differ only in other flags compare equal.
std::string styles(const std::vector<TextStyleRun>& runs) {
    std::string out;
    for (const auto& r : runs)
        out += "[" + std::to_string(r.start) + "+" + std::to_string(r.length) + (r.flags & B ? " b" : "") +
               (r.flags & I ? " i" : "") + "]";
    return out;
}

// One spine document and what it must read as. Offsets in styles and anchors count UTF-16 units of
// text. Only the anchors listed are looked up, so extra anchors in a chapter do not fail a case.
struct MarkupCase {
    const char* name;
    std::string document;
    std::u16string text;
    std::vector<TextStyleRun> styles = {};
    std::map<std::string, int64_t> anchors = {};
};

// Cases go into one book in the order given, so case i is spine item i and m_chapters[i]. Tests
// that index m_chapters after check wrap the call in ASSERT_NO_FATAL_FAILURE, because a failed
// ASSERT inside check only returns from check.
class EpubMarkupTest : public ::testing::Test {
protected:
    // All cases as the spine items of one book, each read and checked.
    void check(const std::vector<MarkupCase>& cases, const std::map<std::string, std::string>& pictures = {}) {
        std::vector<std::string> documents;
        for (const MarkupCase& c : cases)
            documents.push_back(c.document);
        std::string problem;
        const auto path = m_dir / "markup.epub";
        // The pictures map zip entry paths to their bytes and is written into the same book as the
        // documents; documents refer to these entries by relative src.
        ASSERT_TRUE(writeEpubOfDocuments(path, documents, pictures, &problem)) << problem;
        m_book = EpubBook::openHere(path.string());
        ASSERT_TRUE(m_book);
        // One spine item per document, or the case-by-index pairing below would not hold.
        ASSERT_EQ(m_book->spineCount(), cases.size());
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            std::string error;
            // The chapter is stored before it is checked, so m_chapters stays in step with cases
            // up to the case that failed.
            m_chapters.push_back(m_book->chapter(i, &error));
            const auto& chapter = m_chapters.back();
            ASSERT_TRUE(chapter) << error;
            EXPECT_TRUE(sameText(chapter->text, cases[i].text));
            EXPECT_EQ(styles(chapter->marks.styles), styles(cases[i].styles));
            for (const auto& [id, at] : cases[i].anchors) {
                const auto found = chapter->anchors.find(id);
                ASSERT_NE(found, chapter->anchors.end()) << id;
                EXPECT_EQ(found->second, at) << id;
            }
            // None of these cases is cut or damaged; damage is tested in the guard tests.
            EXPECT_FALSE(chapter->damaged);
        }
    }

    TempDir m_dir{"pw-epub-markup"};
    // The book and chapters are kept as members so tests can read titles and marks after check
    // returns.
    std::shared_ptr<EpubBook> m_book;
    std::vector<std::shared_ptr<const EpubChapter>> m_chapters;
};

TEST_F(EpubMarkupTest, ElementsBecomeParagraphsAndMarks) {
    ASSERT_NO_FATAL_FAILURE(check({
        {"bold and italic", xhtml("<p>子曰<b>学而</b>时<i>习</i>之</p>"), u"　　子曰学而时习之\n", {{4, 2, B}, {7, 1, I}}},
        {"bold in italic", xhtml("<p><strong>甲<em>乙</em></strong><cite>丙</cite></p>"), u"　　甲乙丙\n",
         {{2, 1, B}, {3, 1, B | I}, {4, 1, I}}},
        {"a heading between paragraphs", xhtml("<p>一</p><h3>二<small>三</small></h3><p>四</p>"),
         u"　　一\n\n二三\n\n　　四\n", {{5, 2, B}}},
        {"line breaks", xhtml("<p>床前明月光，<br/>疑是地上霜。<br/><br/>举头望明月</p>"),
         u"　　床前明月光，\n　　疑是地上霜。\n\n　　举头望明月\n"},
        {"lists", xhtml("<ul><li>甲</li><li>乙<ol start=\"3\"><li>丙</li><li>丁</li></ol></li></ul>"),
         u"　　• 甲\n　　• 乙\n　　　　3. 丙\n　　　　4. 丁\n"},
        {"a block quote", xhtml("<p>他说：</p><blockquote><p>学而时习之</p><p>不亦说乎</p></blockquote>"),
         u"　　他说：\n　　　　学而时习之\n　　　　不亦说乎\n"},
        {"a table row by row",
         xhtml("<table><caption>表</caption><thead><tr><th>名</th><th>字</th></tr></thead><tbody>"
               "<tr><td>孔丘</td><td><p>仲尼</p></td></tr><tr><td></td><td>子舆</td></tr></tbody></table>"),
         u"　　表\n名　字\n孔丘　仲尼\n子舆\n", {{4, 1, B}, {6, 1, B}}},
        {"ruby shows its base", xhtml("<p><ruby>論<rp>（</rp><rt>lún</rt><rp>）</rp>語<rt>yǔ</rt></ruby>之言</p>"),
         u"　　論語之言\n"},
        {"scripts, styles and forms are left out; media show what they hold besides",
         xhtml("<p>甲<script>document.write(\"x\")</script>乙</p><style>p{color:red}</style>"
               "<form><input value=\"v\"/><button>按</button><select><option>选</option></select>"
               "<textarea>文</textarea></form><audio src=\"a.mp3\">听</audio><video src=\"v.mp4\">看</video>"),
         u"　　甲乙\n　　听看\n"},
        {"hidden and empty paragraphs", xhtml("<p hidden=\"\">藏</p><p></p><p> </p><p>显</p>"), u"　　显\n"},
        {"a heading of two lines", xhtml("<h1>第一章<br/>少年</h1>"), u"第一章\n少年\n", {{0, 3, B}, {4, 2, B}}},
        {"a rule sets a blank line", xhtml("<p>甲</p><hr/><p>乙</p>"), u"　　甲\n\n　　乙\n"},
        {"text directly in a div", xhtml("<div>甲<p>乙</p>丙</div>"), u"　　甲\n　　乙\n　　丙\n"},
        {"vertical writing is laid flat",
         xhtml("<div style=\"writing-mode: vertical-rl; -epub-writing-mode: vertical-rl\"><p>竖排文字</p></div>"),
         u"　　竖排文字\n"},
        {"preformatted lines", xhtml("<pre>a  b\n  c</pre>"), u"a  b\n  c\n"},
        {"anchors at the next character",
         xhtml("<p id=\"a\">甲</p><p>乙<a id=\"b\"></a>丙</p><h2 id=\"c\">丁</h2><p><a name=\"d\">戊</a></p>"
               "<div id=\"e\"></div>"),
         u"　　甲\n　　乙丙\n\n丁\n\n　　戊\n", {{10, 1, B}}, {{"a", 0}, {"b", 7}, {"c", 10}, {"d", 13}, {"e", 17}}},
        // A contents page: its rows read as the book labels them, at every
        // depth, with no number of ours before the book's own.
        {"a navigation list's rows",
         xhtml("<nav><h2>目录</h2><ol><li><a href=\"#a\">第一部</a><ol><li><a href=\"#b\">190 A FOUR-LEAVED "
               "CLOVER</a></li><li><a href=\"#c\">191 THE ELFIN HILL</a></li></ol></li><li><span>第二部</span>"
               "<ul><li><a href=\"#d\">二之一</a></li></ul></li></ol></nav><ol><li>列</li></ol>"),
         u"目录\n\n　　第一部\n　　　　190 A FOUR-LEAVED CLOVER\n　　　　191 THE ELFIN HILL\n　　第二部\n　　　　二之一\n"
         u"　　1. 列\n",
         {{0, 2, B}}},
    }));
    // The first heading is the chapter's title.
    EXPECT_EQ(m_chapters[2]->title, "二三");
    // The title comes from the first heading, not from the head's title element. A heading broken
    // by <br/> joins its lines with a space.
    EXPECT_EQ(m_chapters[0]->title, "");
    EXPECT_EQ(m_chapters[10]->title, "第一章 少年");
}

TEST_F(EpubMarkupTest, WhiteSpaceCollapsesAsABrowsersDoes) {
    // Not wrapped in ASSERT_NO_FATAL_FAILURE: nothing after the call reads m_chapters.
    check({
        {"runs of white space", xhtml("<p>  Pride \n\t and   Prejudice  </p>"), u"　　Pride and Prejudice\n"},
        // Editors wrap Chinese lines anywhere; the break is no space there.
        {"line breaks between CJK characters",
         xhtml("<p>  子曰：\n      学而时习之，\n   不亦说乎？  Hello \n  world  </p>"),
         u"　　子曰：学而时习之，不亦说乎？ Hello world\n"},
        {"line breaks beside quotation marks", xhtml("<p>他说\n“好”\n。</p>"), u"　　他说“好”。\n"},
        {"a space typed between CJK characters stays", xhtml("<p>甲 乙</p>"), u"　　甲 乙\n"},
        {"across elements", xhtml("<p>甲\n<b>乙</b>\n丙 <i>d</i> e</p>"), u"　　甲乙丙 d e\n", {{3, 1, B}, {6, 1, I}}},
        // The book's own indent gives way to ours.
        {"an indent written in the text", xhtml("<p>　　已有缩进</p><p>&#160;&#160;也有</p><p>&#160;</p>"),
         u"　　已有缩进\n　　也有\n"},
    });
}

TEST_F(EpubMarkupTest, BrokenMarkupEntitiesAndEncodingsRead) {
    // An encoding that fails yields an empty document, and that case then fails on its text rather
    // than on an empty optional.
    auto encoded = [](const std::string& utf8, const char* charset) {
        return core::text::encodeFromUtf8(utf8, charset).value_or("");
    };
    // The UTF-16LE bytes get the little-endian byte-order mark FF FE put before them by hand, so
    // the document starts as a marked UTF-16LE file.
    std::string utf16 = encoded("<?xml version=\"1.0\" encoding=\"UTF-16\"?><html><body><p>十六位</p></body></html>",
                                "UTF-16LE");
    utf16.insert(0, "\xFF\xFE");
    // Entities in terms of others, three deep of ten: 10,000 characters.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE html [<!ENTITY a \"哈哈哈哈哈哈哈哈哈哈\">";
    // For b, c and d, c - 1 names the entity before it: b is ten &a;, c ten &b;, d ten &c;. With a
    // of 10 characters, that gives 100, 1,000 and 10,000, which is the 10,000 哈 expected between 甲
    // and 乙.
    for (char c = 'b'; c <= 'd'; ++c) {
        laughs += std::string("<!ENTITY ") + c + " \"";
        for (int k = 0; k < 10; ++k)
            laughs += std::string("&") + static_cast<char>(c - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><html><body><p>甲&d;乙</p></body></html>";
    // Used often, but not so often that its text passes the bound: read whole.
    std::string hundred, often = "<?xml version=\"1.0\"?><!DOCTYPE html [<!ENTITY h \"";
    // h is 100 百. Its 3,000 uses below expand to 300,000 characters, and oftenText is built in the
    // same loop so that the expected text matches use for use.
    for (int k = 0; k < 100; ++k)
        hundred += "百";
    often += hundred + "\">]><html><body><p>";
    std::u16string oftenText = u"　　";
    for (int k = 0; k < 3000; ++k) {
        often += "&h;";
        oftenText += u16(hundred);
    }
    often += "</p></body></html>";
    check({
        {"HTML entities under an XHTML doctype",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
         "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>"
         "<p>甲&nbsp;乙&mdash;丙&hellip;&amp;</p></body></html>",
         u"　　甲\u00A0乙—丙…&\n"},
        {"unclosed HTML", "<html><body><p>甲<p>乙&nbsp;丙<br>丁<P>戊</body>", u"　　甲\n　　乙\u00A0丙\n　　丁\n　　戊\n"},
        {"an XML declaration's encoding",
         encoded("<?xml version=\"1.0\" encoding=\"GB18030\"?><html><body><p>国标码</p></body></html>", "GB18030"),
         u"　　国标码\n"},
        {"a meta charset in broken HTML",
         encoded("<html><head><meta charset=\"gbk\"><title>t</title></head><body><p>汉字编码<p>二", "GBK"),
         u"　　汉字编码\n　　二\n"},
        {"a Content-Type meta",
         encoded("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
                 "</head><body><p>简体</p></body></html>",
                 "GB18030"),
         u"　　简体\n"},
        {"GB18030 that says nothing", encoded("<html><body><p>未声明<br>编码</body></html>", "GB18030"),
         u"　　未声明\n　　编码\n"},
        {"UTF-16 with its byte-order mark", utf16, u"　　十六位\n"},
        {"a byte-order mark before broken HTML", "\xEF\xBB\xBF<html><body><p>甲<br></body>", u"　　甲\n"},
        {"an entity declared as plain text",
         "<?xml version=\"1.0\"?><!DOCTYPE html [<!ENTITY author \"孔子\">]><html><body><p>作者&author;</p></body>"
         "</html>",
         u"　　作者孔子\n"},
        // Entities declared in terms of others expand, within the bound
        // all a chapter's entities share.
        {"entities that multiply themselves", laughs, u"　　甲" + std::u16string(10000, u'哈') + u"乙\n"},
        {"an entity used 3,000 times", often, oftenText + u"\n"},
        {"HTML entities without a doctype", xhtml("<p>甲&nbsp;乙&copy;</p>"), u"　　甲\u00A0乙©\n"},
    });
}

// Nothing a book holds for a reader that cannot play or lay out an element
// is lost: the fallback of audio, video, objects, canvases and frames (their
// sources, tracks and parameters left out), a formula's own text (without
// its annotations) or else its alternative text, a drawing's texts and titles, in
// XHTML and in HTML alike.
TEST_F(EpubMarkupTest, FallbacksFormulasAndDrawingsShowWhatTheyHold) {
    // The opening svg tag the drawing cases share; each case closes its own.
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 60\">";
    // Only a.png is in the book. fig.svg, the media files and quiz.xhtml are absent, so only
    // fallbacks and text can show.
    ASSERT_NO_FATAL_FAILURE(check(
        {
            {"a figure in an object with a picture as its fallback",
             xhtml("<figure><object data=\"../images/fig.svg\" type=\"image/svg+xml\"><param name=\"p\" "
                   "value=\"参数\"/><img src=\"../images/a.png\" alt=\"图\"/></object>"
                   "<figcaption>图一　说明</figcaption></figure>"),
             u"\uFFFC\n　　图一　说明\n"},
            {"objects in objects: the innermost fallback",
             xhtml("<object data=\"a.mp4\"><object data=\"b.swf\"><p>内层</p></object></object>"), u"　　内层\n"},
            {"a video's fallback, not its sources or tracks",
             xhtml("<video controls=\"\"><source src=\"v.mp4\" type=\"video/mp4\"/><track src=\"t.vtt\" "
                   "label=\"字幕\"/><p>Your reading system does not support this video.</p></video>"),
             u"　　Your reading system does not support this video.\n"},
            {"audio within a paragraph", xhtml("<p>听<audio src=\"a.mp3\">（音频）</audio>之</p>"), u"　　听（音频）之\n"},
            {"a canvas and a frame", xhtml("<canvas width=\"9\" height=\"9\"><p>画布</p></canvas>"
                                          "<iframe src=\"quiz.xhtml\"><p>测验：<b>甲</b></p></iframe>"),
             u"　　画布\n　　测验：甲\n", {{10, 1, B}}},
            // A converter may give every formula of a book the same sentence.
            {"a formula's own text before its alternative text, the spaces of its markup none of it",
             xhtml("<p>质能：<math xmlns=\"http://www.w3.org/1998/Math/MathML\" alttext=\"Alternative text not "
                   "available\">\n  <mrow>\n    <mi>E</mi>\n    <mo>=</mo>\n    <mi>m</mi>\n    <msup><mi>c</mi>"
                   "<mn>2</mn></msup>\n  </mrow>\n</math>，<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>x</mi>"
                   "<mtext> if </mtext><mi>y</mi></math>。</p>"),
             u"　　质能：E=mc2，x if y。\n"},
            {"a formula's alternative text where it holds no text of its own",
             xhtml("<p>勾股：<math xmlns=\"http://www.w3.org/1998/Math/MathML\" alttext=\"a^2 + b^2 =  c^2\">"
                   "<semantics><annotation encoding=\"TeX\">a^2+b^2=c^2</annotation></semantics></math>。</p>"),
             u"　　勾股：a^2 + b^2 = c^2。\n"},
            {"a formula without one: its text, not its annotations",
             xhtml("<p><m:math xmlns:m=\"http://www.w3.org/1998/Math/MathML\"><m:semantics><m:mrow><m:mi>x</m:mi>"
                   "<m:mo>+</m:mo><m:mn>1</m:mn></m:mrow><m:annotation encoding=\"TeX\">x+1</m:annotation>"
                   "<m:annotation-xml><m:mi>y</m:mi></m:annotation-xml></m:semantics></m:math></p>"),
             u"　　x+1\n"},
            {"a drawing's title and texts, its runs placed anew on lines of their own",
             xhtml("<p>前</p>" + svg + "<title>示意图</title><desc>不显示</desc><rect width=\"9\" height=\"9\"/>"
                   "<text x=\"0\" y=\"10\">甲<tspan font-weight=\"bold\">乙</tspan></text><text>"
                   "<tspan x=\"0\" y=\"20\">丙</tspan><tspan x=\"0\" y=\"40\">丁</tspan></text></svg><p>后</p>"),
             u"　　前\n　　示意图\n　　甲乙\n　　丙\n　　丁\n　　后\n"},
            {"a page that is only a drawing of text", xhtml(svg + "<text>第一行</text><text>第二行</text></svg>"),
             u"　　第一行\n　　第二行\n"},
            {"a drawing's picture with its text",
             xhtml("<div>" + svg + "<image width=\"30\" height=\"20\" href=\"../images/a.png\"/>"
                   "<text x=\"0\" y=\"50\">题字</text></svg></div>"),
             u"\uFFFC\n　　题字\n"},
            {"the same in HTML",
             "<html><body><p>听<audio>（音频）</audio><math alttext=\"E=mc^2\"><mi>E</mi><mo>=</mo></math>"
             "<svg><title>图</title><text><tspan x=\"0\">甲</tspan><textPath x=\"0\">乙</textPath></text></svg>",
             u"　　听（音频）E=\n　　图\n　　甲\n　　乙\n"},
        },
        {{"OEBPS/images/a.png", pngPicture(30, 20)}}));
    // The figure's one picture comes from the img inside the object's fallback; it is not marked
    // as a whole page, although its caption follows.
    ASSERT_EQ(m_chapters[0]->marks.pictures.size(), 1u);
    EXPECT_FALSE(m_chapters[0]->marks.pictures[0].wholePage);
    // Chapter 10 is the drawing holding both an image and a text. Because of that text, its
    // picture is not marked as a whole page, unlike the svgCover wrapper in the pictures test.
    ASSERT_EQ(m_chapters[10]->marks.pictures.size(), 1u);
    EXPECT_FALSE(m_chapters[10]->marks.pictures[0].wholePage);
}

// A JPEG whose frame header lies beyond the first 64 KB, after comments.
std::string jpegWithLongComments() {
    // Each COM segment is FF FE followed by a big-endian two-byte length that counts its own two
    // bytes. Here 40000 is 0x9C40, so 38,998 bytes of filler follow. Two of them push the frame
    // header past 80,000 bytes.
    std::string jpeg = jpegPicture(64, 48);
    std::string comments;
    for (int k = 0; k < 2; ++k) {
        const int length = 40000;
        comments += "\xFF\xFE";
        comments += static_cast<char>(length >> 8);
        comments += static_cast<char>(length & 0xFF);
        comments += std::string(static_cast<size_t>(length - 2), 'c');
    }
    // Inserted after the two-byte start-of-image marker, so the stream still opens as a JPEG and
    // its segments still parse in order.
    jpeg.insert(2, comments);
    return jpeg;
}

TEST_F(EpubMarkupTest, PicturesStandInParagraphsOfTheirOwn) {
    // broken.png holds the PNG signature and nothing usable after it. d.svg states its width as
    // "50px". e.svg gives only a comma-separated viewBox. These check that sizes are read from
    // each form.
    const std::map<std::string, std::string> pictures = {
        {"OEBPS/images/a.png", pngPicture(30, 20)},
        {"OEBPS/images/b.jpg", jpegPicture(300, 400)},
        {"OEBPS/images/c.gif", gifPicture(12, 34)},
        {"OEBPS/images/d.svg", "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50px\" "
                               "height=\"20\"><rect width=\"50\" height=\"20\"/></svg>"},
        {"OEBPS/images/e.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0,0,80,60\"></svg>"},
        {"OEBPS/images/long.jpg", jpegWithLongComments()},
        {"OEBPS/images/broken.png", "\x89PNG\r\n\x1A\nnothing after"},
        // An editor's notes of 160 KB before the drawing.
        {"OEBPS/images/noted.svg", "<?xml version=\"1.0\"?>\n<!--" + std::string(160 * 1024, 'n') +
                                       "-->\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"70\" height=\"30\">"
                                       "<rect width=\"70\" height=\"30\" fill=\"#00ff00\"/></svg>"},
    };
    // An SVG wrapper whose only drawn content is an xlink:href image of b.jpg, beside a desc that
    // is not shown. Its one picture is expected to stand as a whole page at 300x400.
    const std::string svgCover = "<div><svg xmlns=\"http://www.w3.org/2000/svg\" "
                                 "xmlns:xlink=\"http://www.w3.org/1999/xlink\" viewBox=\"0 0 300 400\">"
                                 "<desc>不显示</desc>"
                                 "<image width=\"300\" height=\"400\" xlink:href=\"../images/b.jpg\"/></svg></div>";
    ASSERT_NO_FATAL_FAILURE(check(
        {
            {"inside a paragraph", xhtml("<p>前<img src=\"../images/a.png\" alt=\"图甲\"/>后</p>"),
             u"　　前\n\uFFFC\n　　后\n"},
            {"alone: a whole page", xhtml("<div class=\"pic\"><img src=\"../images/a.png\"/></div>"), u"\uFFFC\n"},
            {"an SVG wrapper: a whole page", xhtml(svgCover), u"\uFFFC\n"},
            {"GIF and SVG sizes",
             xhtml("<p><img src=\"../images/c.gif\"/><img src=\"../images/d.svg\"/>"
                   "<img src=\"images/../../images/e.svg\"/></p>"),
             u"\uFFFC\n\uFFFC\n\uFFFC\n"},
            {"a JPEG with its size far in", xhtml("<p><img src=\"../images/long.jpg\"/></p><p>文</p>"),
             u"\uFFFC\n　　文\n"},
            {"an SVG whose root lies past a long comment",
             xhtml("<p>前<img src=\"../images/noted.svg\" alt=\"注\"/>后</p>"), u"　　前\n\uFFFC\n　　后\n"},
            {"missing, with alt", xhtml("<p>前<img src=\"../images/none.png\" alt=\"无此图\"/>后</p>"),
             u"　　前\n无此图\n　　后\n"},
            {"missing, without alt", xhtml("<img src=\"../images/none.png\"/>"), u"[图片]\n"},
            {"not a picture", xhtml("<img src=\"../images/broken.png\" alt=\"坏\"/>"), u"坏\n"},
            {"outside the book", xhtml("<img src=\"../../../../etc/passwd\" alt=\"外\"/>"), u"外\n"},
            {"on the web", xhtml("<img src=\"http://127.0.0.1/a.png\" alt=\"网\"/>"), u"网\n"},
        },
        pictures));
    // A picture mark reduced to the fields compared. gfx::Size is compared only through ==, hence
    // the negation in same.
    struct Seen {
        int64_t index;
        gfx::Size size;
        std::u16string alt;
        bool wholePage;
    };
    auto seen = [&](size_t chapter) {
        std::vector<Seen> out;
        for (const auto& p : m_chapters[chapter]->marks.pictures)
            out.push_back({p.index, p.pixelSize, p.alt, p.wholePage});
        return out;
    };
    // Lists must match in length and in order, field by field.
    auto same = [](const std::vector<Seen>& a, const std::vector<Seen>& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].index != b[i].index || !(a[i].size == b[i].size) || a[i].alt != b[i].alt ||
                a[i].wholePage != b[i].wholePage)
                return false;
        return true;
    };
    EXPECT_TRUE(same(seen(0), {{4, {30, 20}, u"图甲", false}}));
    // A picture alone in its block, whether as img in a div or in an SVG wrapper, is a whole page;
    // pictures inside a paragraph are not.
    EXPECT_TRUE(same(seen(1), {{0, {30, 20}, u"[图片]", true}}));
    EXPECT_TRUE(same(seen(2), {{0, {300, 400}, u"[图片]", true}}));
    // Three pictures in one paragraph each stand on a line of their own, at 0, 2 and 4. The src
    // "images/../../images/e.svg" resolves to the same folder as "../images/".
    EXPECT_TRUE(same(seen(3), {{0, {12, 34}, u"[图片]", false}, {2, {50, 20}, u"[图片]", false},
                               {4, {80, 60}, u"[图片]", false}}));
    // The 64x48 size is found even though the frame header lies past both 40,000-byte comments.
    EXPECT_TRUE(same(seen(4), {{0, {64, 48}, u"[图片]", false}}));
    EXPECT_TRUE(same(seen(5), {{4, {70, 30}, u"注", false}}));
    // Missing, broken, outside-the-book and web pictures leave no mark; their text is the alt or
    // [图片] checked above.
    for (size_t i = 6; i < m_chapters.size(); ++i)
        EXPECT_TRUE(m_chapters[i]->marks.pictures.empty()) << i;
    ASSERT_EQ(m_chapters[2]->marks.pictures.size(), 1u);
    // The cover decodes at its stated size to the jpegPicture's 300 pixels of width.
    const auto cover = loadAt(m_chapters[2]->marks.pictures[0], atStatedSize(m_chapters[2]->marks.pictures[0]));
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->pixelWidth(), 300);
    ASSERT_EQ(m_chapters[5]->marks.pictures.size(), 1u);
    // The SVG is drawn even with 160 KB of comment before its root: the middle pixel is the rect's
    // #00ff00 fill, fully opaque.
    const auto noted = loadAt(m_chapters[5]->marks.pictures[0], atStatedSize(m_chapters[5]->marks.pictures[0]));
    ASSERT_TRUE(noted);
    EXPECT_EQ(noted->pixelWidth(), 70);
    EXPECT_EQ(noted->pixelAt(35, 15), (gfx::Pixel{0, 255, 0, 255}));
}

TEST_F(EpubMarkupTest, APictureMuchTallerThanWideStandsAsAParagraphForEachOfItsParts) {
    // A band a sixteenth of its width high: 240x480 is 32 parts, 100x2000 320;
    // 300x400, and 200x400 (not tall enough for any page to need more than
    // one), stay one.
    auto parts = [](int n) {
        std::u16string out = u"\uFFFC";
        for (int k = 1; k < n; ++k)
            out += u"\n\uFFFC";
        return out + u"\n";
    };
    ASSERT_NO_FATAL_FAILURE(check(
        {
            {"a strip inside a paragraph", xhtml("<p>前<img src=\"../images/strip.png\"/>后</p>"),
             u"　　前\n" + parts(32) + u"　　后\n"},
            {"a strip alone: a page of its own", xhtml("<div><img src=\"../images/long.jpg\" alt=\"长\"/></div>"),
             parts(320)},
            {"pictures a page shows whole", xhtml("<p><img src=\"../images/b.jpg\"/><img src=\"../images/c.png\"/></p>"),
             u"\uFFFC\n\uFFFC\n"},
        },
        {
            {"OEBPS/images/strip.png", pngPicture(240, 480)},
            {"OEBPS/images/long.jpg", jpegPicture(100, 2000)},
            {"OEBPS/images/b.jpg", jpegPicture(300, 400)},
            {"OEBPS/images/c.png", pngPicture(200, 400)},
        }));
    // A strip leaves one mark, however many lines it fills: the mark sits where the first part
    // starts and records its count of parts.
    const auto& strip = m_chapters[0]->marks.pictures;
    ASSERT_EQ(strip.size(), 1u);
    EXPECT_EQ(strip[0].index, 4);
    EXPECT_EQ(strip[0].parts, 32);
    EXPECT_FALSE(strip[0].wholePage);
    const auto& alone = m_chapters[1]->marks.pictures;
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].parts, 320);
    // A strip alone in its block is still a whole page, and it keeps its alt.
    EXPECT_TRUE(alone[0].wholePage);
    EXPECT_EQ(alone[0].alt, u"长");
    // 300x400 and 200x400 each stay a single part, and each stands on its own line.
    ASSERT_EQ(m_chapters[2]->marks.pictures.size(), 2u);
    for (const auto& p : m_chapters[2]->marks.pictures)
        EXPECT_EQ(p.parts, 1);
}

} // namespace
} // namespace pw
