#include "support/CraftedDrawings.h"

namespace pw::test {

namespace {

std::string timesOver(const std::string& s, size_t times) {
    std::string out;
    out.reserve(s.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += s;
    return out;
}

const char* const kGradient = R"~(<linearGradient id="SVGID_1_" x1="0" y1="0" x2="1" y2="1">)~"
                              R"~(<stop offset="0" stop-color="#1d3c6e"/><stop offset="1" stop-color="#e30613"/>)~"
                              R"~(</linearGradient>)~";

std::string drawingOf(int width, int height, const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">" + body + "</svg>\n";
}

// `count` small rectangles over 300 x 200, each with `attributes`.
std::string rectangles(int count, const std::string& attributes) {
    std::string out;
    const int across = 50;
    for (int i = 0; i < count; ++i)
        out += "<rect x=\"" + std::to_string(i % across * 6) + "\" y=\"" + std::to_string(i / across * 200 * across / count) +
               "\" width=\"5\" height=\"4\" " + attributes + "/>";
    return out;
}

} // namespace

std::vector<CraftedDrawing> gradientNamedManyTimes() {
    const std::string fill = R"~(fill="url(#SVGID_1_)")~";
    std::vector<CraftedDrawing> out;
    // The name 200,000 times in one sheet, as bare as it can be (1.4 MB),
    // before the gradient and 2,000 elements painted with it.
    out.push_back({"names_200000_before_2000.svg",
                   drawingOf(300, 200, "<style>" + timesOver("url(#g)", 200000) + "</style>" + kGradient +
                                           "<linearGradient id=\"g\" xlink:href=\"#SVGID_1_\"/>" +
                                           rectangles(2000, R"~(fill="url(#g)")~")),
                   300, 200});
    // As a drawing program writes it: rules, each naming the gradient, and
    // elements of their classes.
    std::string rules;
    for (int i = 0; i < 5000; ++i)
        rules += ".st" + std::to_string(i) + "{fill:url(#SVGID_1_);}\n";
    std::string classed;
    for (int i = 0; i < 2000; ++i)
        classed += "<rect class=\"st" + std::to_string(i % 5000) + "\" x=\"" + std::to_string(i % 50 * 6) + "\" y=\"" +
                   std::to_string(i / 50 * 5) + "\" width=\"5\" height=\"4\"/>";
    out.push_back({"rules_5000_before_2000.svg", drawingOf(300, 200, "<style>" + rules + "</style>" + kGradient + classed),
                   300, 200});
    // The name in every element's style too, after a sheet of 2,000 rules.
    out.push_back({"styles_2000_before_2000.svg",
                   drawingOf(300, 200, "<style>" + timesOver(".a{fill:url(#SVGID_1_)}", 2000) + "</style>" + kGradient +
                                           rectangles(2000, R"~(class="a" style="fill:url(#SVGID_1_)")~")),
                   300, 200});
    // A thousand sheets of twenty names each, between the elements.
    std::string sheets;
    for (int i = 0; i < 1000; ++i)
        sheets += "<style>" + timesOver("url(#SVGID_1_) ", 20) + "</style>" +
                  "<rect x=\"" + std::to_string(i % 50 * 6) + "\" y=\"" + std::to_string(i / 50 * 10) +
                  "\" width=\"5\" height=\"8\" " + fill + "/>";
    out.push_back({"sheets_1000_between.svg", drawingOf(300, 200, kGradient + sheets), 300, 200});
    // Smaller: 2,000 names before 200 elements, at a phone's cover size.
    out.push_back({"names_2000_before_200.svg",
                   drawingOf(320, 480, "<style>" + timesOver("url(#SVGID_1_)", 2000) + "</style>" + kGradient +
                                           rectangles(200, fill)),
                   320, 480});
    return out;
}

std::vector<CraftedDrawing> costlyDrawings(int count) {
    std::vector<CraftedDrawing> out;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        std::string body;
        if (i % 2 == 0) {
            body = "<filter id=\"t\"><feTurbulence baseFrequency=\"0.0" + std::to_string(1 + i % 9) +
                   "\" numOctaves=\"1000000\" seed=\"" + n + "\"/></filter><rect width=\"40\" height=\"40\" "
                   "filter=\"url(#t)\"/>";
        } else {
            body = "<defs><rect id=\"u0\" width=\"1\" height=\"1\" fill=\"#" + std::string(i % 4 ? "c42" : "36c") + "\"/>";
            for (int level = 1; level <= 10; ++level) {
                body += "<g id=\"u" + std::to_string(level) + "\">";
                for (int k = 0; k < 10; ++k)
                    body += "<use xlink:href=\"#u" + std::to_string(level - 1) + "\" x=\"" + std::to_string(k % 4) + "\"/>";
                body += "</g>";
            }
            body += "</defs><use xlink:href=\"#u10\"/><desc>" + n + "</desc>";
        }
        out.push_back({"costly" + n + ".svg", drawingOf(40, 40, body), 40, 40});
    }
    return out;
}

void addCraftedDrawings(CraftedEpub kind, CraftedBook& book, std::string& chapter,
                        std::map<std::string, std::string>& pictures) {
    const auto drawings = kind == CraftedEpub::SixtyCostlyDrawings ? costlyDrawings(60) : gradientNamedManyTimes();
    chapter = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>章</title></head>\n<body>";
    if (kind == CraftedEpub::SixtyCostlyDrawings)
        chapter += "<p>";
    for (const auto& d : drawings) {
        const std::string entry = "OEBPS/images/" + d.name;
        book.pictureEntries.push_back(entry);
        pictures[entry] = d.svg;
        const std::string img = "<img src=\"../images/" + d.name + "\" alt=\"" + d.name + "\"/>";
        chapter += kind == CraftedEpub::SixtyCostlyDrawings ? img : "<p>" + d.name + "</p>\n<p>" + img + "</p>\n";
    }
    if (kind == CraftedEpub::SixtyCostlyDrawings)
        chapter += "</p>\n";
    chapter += "</body></html>\n";
    book.pictureEntry = book.pictureEntries.front();
    book.pictureWidth = drawings.front().width;
    book.pictureHeight = drawings.front().height;
    book.uses = drawings.size();
}

} // namespace pw::test
