// Draws the bookshelf's pictures: the default cover, its shadow and choose
// marks, the tile badges, the shelf board, the list's section and row bars and
// type badges, the search header's buttons, the edit bar and the category
// menu's bars and buttons. Plain shapes in the application's blue-grey and
// wood tones; every build draws the same pictures.
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Font.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

using pw::gfx::BitmapContext;
using pw::gfx::Color;
using pw::gfx::Point;
using pw::gfx::Rect;
using pw::gfx::Size;

// Each entry becomes two PNG files in main, one drawn at scale 1 and one at scale 2; draw is
// called once per scale on a fresh context of the given size, so a draw function must paint
// everything it needs and cannot rely on state left by another picture.
struct Picture {
    std::string name;
    Size size;
    std::function<void(BitmapContext&)> draw;
};

// Fills r with a vertical gradient from top at r.y() to bottom at r.maxY(); a radius of 0 or less
// gives square corners.
void gradient(BitmapContext& c, const Rect& r, Color top, Color bottom, double radius = 0) {
    // save and restore bracket the clip so it does not confine later drawing on the same context.
    c.save();
    c.beginPath();
    if (radius > 0)
        c.addRoundedRect(r, radius);
    else
        c.addRect(r);
    // Clipping to the path is what keeps the gradient inside r; the gradient itself is given only
    // a start and end line.
    c.clip();
    c.drawLinearGradient({{0, top}, {1, bottom}}, {0, r.y()}, {0, r.maxY()});
    c.restore();
}

// Strokes a 1-point rounded border inside r: insetting the path by half the line width puts the
// stroke's outer edge on r's edge, e.g. r = (0, 0, 60, 30) gives a path of (0.5, 0.5, 59, 29)
// whose stroke covers 0 to 60.
void outline(BitmapContext& c, const Rect& r, double radius, Color edge) {
    c.setStrokeColor(edge);
    c.setLineWidth(1);
    c.beginPath();
    c.addRoundedRect(r.insetBy(0.5, 0.5), radius);
    c.strokePath();
}

// Precondition: points is not empty, since front() is read unchecked. The stroke colour, width,
// round cap and round join stay set on the context afterwards, because nothing is saved or
// restored.
void polyline(BitmapContext& c, const std::vector<Point>& points, double width, Color colour) {
    c.setStrokeColor(colour);
    c.setLineWidth(width);
    c.setLineCap(pw::gfx::LineCap::Round);
    c.setLineJoin(pw::gfx::LineJoin::Round);
    c.beginPath();
    c.moveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i)
        c.lineTo(points[i]);
    c.strokePath();
}

// Fills the closed shape through points; points must not be empty, and the fill colour stays set
// afterwards.
void polygon(BitmapContext& c, const std::vector<Point>& points, Color colour) {
    c.setFillColor(colour);
    c.beginPath();
    c.moveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i)
        c.lineTo(points[i]);
    c.closePath();
    c.fillPath();
}

// Glyphs in a box centred on (x, y) of about s points.
void glyphTrash(BitmapContext& c, double x, double y, double s, Color k) {
    c.setFillColor(k);
    // The lid: a bar 0.9 s wide whose top is 0.38 s above the centre, with the handle (453)
    // sitting on it and the body trapezoid narrowing from 0.72 s to 0.56 s wide at the bottom.
    c.fillRect({x - s * 0.45, y - s * 0.38, s * 0.9, s * 0.1});
    c.fillRect({x - s * 0.12, y - s * 0.5, s * 0.24, s * 0.12});
    polygon(c,
            {{x - s * 0.36, y - s * 0.22},
             {x + s * 0.36, y - s * 0.22},
             {x + s * 0.28, y + s * 0.5},
             {x - s * 0.28, y + s * 0.5}},
            k);
}

void glyphDown(BitmapContext& c, double x, double y, double s, Color k) {
    c.setFillColor(k);
    c.fillRect({x - s * 0.12, y - s * 0.5, s * 0.24, s * 0.5});
    polygon(c, {{x - s * 0.38, y - s * 0.05}, {x + s * 0.38, y - s * 0.05}, {x, y + s * 0.38}}, k);
    c.fillRect({x - s * 0.45, y + s * 0.42, s * 0.9, s * 0.1});
}

// A queue of lines with an arrow down beside it.
void glyphQueue(BitmapContext& c, double x, double y, double s, Color k) {
    c.setFillColor(k);
    // Three bars in the left half, 0.32 s apart: with s = 18 their tops sit at y - 7.2, y - 1.44
    // and y + 4.32.
    for (int i = 0; i < 3; ++i)
        c.fillRect({x - s * 0.5, y - s * 0.4 + i * s * 0.32, s * 0.5, s * 0.14});
    // The queue's arrow: a shaft in the right half ending at y + 0.05 s, which the head's base at
    // y + 0.02 s overlaps so that no gap shows.
    c.fillRect({x + s * 0.22, y - s * 0.45, s * 0.14, s * 0.5});
    polygon(c, {{x + s * 0.05, y + s * 0.02}, {x + s * 0.53, y + s * 0.02}, {x + s * 0.29, y + s * 0.4}}, k);
}

void glyphMove(BitmapContext& c, double x, double y, double s, Color k) {
    c.setFillColor(k);
    // The shaft ends at x + 0.05 s, just past the head's base at x, so the two pieces join.
    c.fillRect({x - s * 0.5, y - s * 0.1, s * 0.55, s * 0.2});
    polygon(c, {{x, y - s * 0.38}, {x + s * 0.5, y}, {x, y + s * 0.38}}, k);
}

void glyphCheckAll(BitmapContext& c, double x, double y, double s, Color k) {
    c.setStrokeColor(k);
    // This width applies only to the square's strokeRect; polyline then sets its own width, cap
    // and join for the tick.
    c.setLineWidth(s * 0.1);
    c.strokeRect({x - s * 0.45, y - s * 0.45, s * 0.9, s * 0.9});
    polyline(c, {{x - s * 0.25, y}, {x - s * 0.05, y + s * 0.22}, {x + s * 0.3, y - s * 0.22}}, s * 0.12, k);
}

void glyphPlus(BitmapContext& c, double x, double y, double s, Color k) {
    c.setFillColor(k);
    c.fillRect({x - s * 0.45, y - s * 0.08, s * 0.9, s * 0.16});
    c.fillRect({x - s * 0.08, y - s * 0.45, s * 0.16, s * 0.9});
}

void glyphCross(BitmapContext& c, double x, double y, double s, Color k) {
    // Two separate strokes, so each round-capped diagonal is drawn whole.
    polyline(c, {{x - s * 0.35, y - s * 0.35}, {x + s * 0.35, y + s * 0.35}}, s * 0.14, k);
    polyline(c, {{x + s * 0.35, y - s * 0.35}, {x - s * 0.35, y + s * 0.35}}, s * 0.14, k);
}

void glyphPencil(BitmapContext& c, double x, double y, double s, Color k) {
    // The pencil's body as a thick line to the upper right, with a small triangle at the lower
    // left as its point.
    polyline(c, {{x - s * 0.35, y + s * 0.35}, {x + s * 0.3, y - s * 0.3}}, s * 0.18, k);
    polygon(c, {{x - s * 0.45, y + s * 0.45}, {x - s * 0.42, y + s * 0.22}, {x - s * 0.22, y + s * 0.42}}, k);
}

void glyphCheck(BitmapContext& c, double x, double y, double s, Color k) {
    polyline(c, {{x - s * 0.35, y}, {x - s * 0.08, y + s * 0.3}, {x + s * 0.38, y - s * 0.3}}, s * 0.16, k);
}

// Two arrows chasing each other round a circle.
void glyphSync(BitmapContext& c, double x, double y, double s, Color k) {
    c.setStrokeColor(k);
    c.setLineWidth(s * 0.12);
    for (int half = 0; half < 2; ++half) {
        // Each half covers pi - 0.7 radians starting 0.35 past its own half-turn, so the two arcs
        // leave 0.7-radian gaps on opposite sides: the first runs 0.35 to pi - 0.35, the second pi
        // + 0.35 to 2 pi - 0.35.
        const double a0 = half * std::numbers::pi + 0.35, a1 = a0 + std::numbers::pi - 0.7;
        c.beginPath();
        c.addArc({x, y}, s * 0.36, a0, a1, false);
        c.strokePath();
        const Point tip{x + std::cos(a1) * s * 0.36, y + std::sin(a1) * s * 0.36};
        // t is the tangent at the arc's end in the direction of rising angle, so the head points
        // into the gap that follows; its base spans 0.16 s either way along the radius through the
        // tip.
        const double t = a1 + std::numbers::pi / 2;
        polygon(c,
                {{tip.x + std::cos(t) * s * 0.18, tip.y + std::sin(t) * s * 0.18},
                 {tip.x + std::cos(a1) * s * 0.16, tip.y + std::sin(a1) * s * 0.16},
                 {tip.x - std::cos(a1) * s * 0.16, tip.y - std::sin(a1) * s * 0.16}},
                k);
    }
}

void glyphGlass(BitmapContext& c, double x, double y, double s, Color k) {
    c.setStrokeColor(k);
    c.setLineWidth(s * 0.14);
    // The lens takes the upper left (a circle 0.6 s across from -0.42 s to +0.18 s), and the
    // handle runs from inside it down to the lower right corner.
    c.strokeEllipse({x - s * 0.42, y - s * 0.42, s * 0.6, s * 0.6});
    polyline(c, {{x + s * 0.1, y + s * 0.1}, {x + s * 0.42, y + s * 0.42}}, s * 0.16, k);
}

void cover(BitmapContext& c, Size s) {
    // A blue-grey gradient over the whole cover, then a faint stripe at 8% of the width and two
    // light title bars, all given as fractions of s so both cover sizes match.
    gradient(c, {0, 0, s.width, s.height}, Color::fromRGB255(96, 118, 146), Color::fromRGB255(64, 82, 108));
    c.setFillColor(Color::fromWhite(1, 0.12));
    c.fillRect({s.width * 0.08, 0, s.width * 0.04, s.height});
    c.setFillColor(Color::fromWhite(1, 0.85));
    c.fillRect({s.width * 0.2, s.height * 0.16, s.width * 0.66, s.height * 0.07});
    c.fillRect({s.width * 0.3, s.height * 0.27, s.width * 0.46, s.height * 0.04});
}

void shadow(BitmapContext& c, Size s) {
    // Four rounded rectangles, each inset 1 point further, each at 12% black: the outer ring gets
    // one layer, while the centre gets four, about 40% black (1 - 0.88^4).
    for (int i = 0; i < 4; ++i) {
        c.setFillColor(Color::fromWhite(0, 0.12));
        c.beginPath();
        c.addRoundedRect({static_cast<double>(i), static_cast<double>(i), s.width - 2.0 * i, s.height - 2.0 * i}, 4);
        c.fillPath();
    }
}

void chooseMark(BitmapContext& c, Size s, bool selected) {
    // The whole tile is darkened when chosen and lightly veiled when not.
    c.setFillColor(selected ? Color::fromWhite(0, 0.35) : Color::fromWhite(1, 0.15));
    c.fillRect({0, 0, s.width, s.height});
    // The dot is 30% of the width, rounded to whole points, and sits 4 points in from the bottom
    // right: 74 wide gives d = 22 at (48, 66); 120 wide gives d = 36 at (80, 110).
    const double d = std::round(s.width * 0.3);
    const Rect dot{s.width - d - 4, s.height - d - 4, d, d};
    if (selected) {
        c.setFillColor(Color::fromRGB255(46, 170, 80));
        c.fillEllipse(dot);
        glyphCheck(c, dot.midX(), dot.midY(), d * 0.7, Color::white());
    } else {
        c.setFillColor(Color::fromWhite(0, 0.25));
        c.fillEllipse(dot);
    }
    c.setStrokeColor(Color::white());
    c.setLineWidth(2);
    // A 2-point ring drawn on the dot inset by 1, so it lies wholly inside the dot in both states.
    c.strokeEllipse(dot.insetBy(1, 1));
}

void typeBadge(BitmapContext& c, Size s, Color fill, const char* text) {
    c.setFillColor(fill);
    c.beginPath();
    c.addRoundedRect({0, 0, s.width, s.height}, 3);
    c.fillPath();
    c.setFillColor(Color::white());
    // The text box starts 2 points down and is 2 shorter, moving the centred label below the
    // badge's top edge.
    c.drawText(text, Rect{0, 2, s.width, s.height - 2}, pw::gfx::Font::boldSystemFont(10),
               pw::gfx::LineBreakMode::WordWrap, pw::gfx::TextAlignment::Center);
}

// A light button with its glyph at the left, where the title's inset leaves room.
void listButton(BitmapContext& c, Size s,
                const std::function<void(BitmapContext&, double, double, double, Color)>& glyph) {
    // The fill is inset by half a point so it does not spread under the outline's outer edge.
    gradient(c, {0.5, 0.5, s.width - 1, s.height - 1}, Color::fromWhite(0.98), Color::fromWhite(0.86), 5);
    outline(c, {0, 0, s.width, s.height}, 5, Color::fromWhite(0.62));
    // The glyph is 13 points across, centred 13 points from the left, so it covers about x 6.5 to
    // 19.5 and is vertically centred.
    glyph(c, 13, s.height / 2, 13, Color::fromWhite(0.32));
}

// An edit-bar button: the glyph over the title, which sits 28 points down.
void barButton(BitmapContext& c, Size s,
               const std::function<void(BitmapContext&, double, double, double, Color)>& glyph) {
    // The glyph alone, on a transparent ground: its 18-point box centred at y 14 spans y 5 to 23,
    // clear of a title 28 points down.
    glyph(c, s.width / 2, 14, 18, Color::fromWhite(0.95));
}

void menuButton(BitmapContext& c, Size s,
                const std::function<void(BitmapContext&, double, double, double, Color)>& glyph, Color top,
                Color bottom) {
    gradient(c, {0.5, 0.5, s.width - 1, s.height - 1}, top, bottom, 5);
    outline(c, {0, 0, s.width, s.height}, 5, Color::fromWhite(0, 0.35));
    // The glyph is centred in the button at 14 points, whatever the button's width.
    glyph(c, s.width / 2, s.height / 2, 14, Color::white());
}

void roundIcon(BitmapContext& c, Size s, bool guide,
               const std::function<void(BitmapContext&, double, double, double, Color)>& glyph) {
    // The disc is inset 3 points on each side; for 38 by 38 that is a 32-point disc.
    const Rect r{3, 3, s.width - 6, s.height - 6};
    // The guide variant is a translucent white disc with a brighter ring; the other is solid
    // blue-grey with a dimmer ring.
    c.setFillColor(guide ? Color::fromWhite(1, 0.25) : Color::fromRGB255(120, 141, 169));
    c.fillEllipse(r);
    c.setStrokeColor(Color::fromWhite(1, guide ? 0.9 : 0.6));
    c.setLineWidth(1.5);
    // A 1.5-point stroke on a path inset by 0.75 keeps the ring inside the disc's edge.
    c.strokeEllipse(r.insetBy(0.75, 0.75));
    // The glyph is half the icon's width, 19 points for 38.
    glyph(c, s.width / 2, s.height / 2, s.width * 0.5, Color::white());
}

std::vector<Picture> pictures() {
    std::vector<Picture> p;
    // Each pass gives the phone size (suffix "") and then the larger size (suffix "-hd") of the
    // cover pictures and the name band.
    for (bool hd : {false, true}) {
        const std::string suffix = hd ? "-hd" : "";
        const Size coverSize = hd ? Size{120, 150} : Size{74, 92};
        // coverSize is captured by value because the lambda runs later, in main, after this loop
        // iteration has ended.
        p.push_back({"defaultcover" + suffix, coverSize, [coverSize](BitmapContext& c) { cover(c, coverSize); }});
        // The phone's cover shadow is the account screens' picture too; it is drawn
        // with them.
        if (hd)
            p.push_back({"bookmask.9" + suffix, coverSize, [coverSize](BitmapContext& c) { shadow(c, coverSize); }});
        p.push_back({"defaultcover" + suffix + "_selected", coverSize,
                     [coverSize](BitmapContext& c) { chooseMark(c, coverSize, true); }});
        p.push_back({"defaultcover" + suffix + "_unselected", coverSize,
                     [coverSize](BitmapContext& c) { chooseMark(c, coverSize, false); }});
        // The name band's height: 25 points on the phone, 38 for hd; only its height differs.
        const double band = hd ? 38 : 25;
        p.push_back({hd ? "bookname-hd" : "bookname", {8, band}, [band](BitmapContext& c) {
                         c.setFillColor(Color::fromWhite(0, 0.5));
                         c.fillRect({0, 0, 8, band});
                     }});
    }
    p.push_back({"icon_book_transparent", {30, 18}, [](BitmapContext& c) {
                     c.setFillColor(Color::fromWhite(0, 0.45));
                     c.beginPath();
                     c.addRoundedRect({0, 0, 30, 18}, 4);
                     c.fillPath();
                 }});
    p.push_back({"v2_icon_new", {19, 20}, [](BitmapContext& c) {
                     c.setFillColor(Color::fromRGB255(214, 48, 40));
                     c.fillEllipse({1, 2, 17, 17});
                     c.setFillColor(Color::white());
                     c.fillEllipse({6.5, 7.5, 6, 6});
                 }});
    p.push_back({"split", {320, 40}, [](BitmapContext& c) {
                     // The board occupies y 22 to 36 with a 2-point light edge on top and a
                     // 4-point shadow below, to 40; the top 22 points stay transparent.
                     gradient(c, {0, 22, 320, 14}, Color::fromRGB255(150, 104, 62), Color::fromRGB255(104, 68, 38));
                     c.setFillColor(Color::fromRGB255(196, 150, 100));
                     c.fillRect({0, 22, 320, 2});
                     c.setFillColor(Color::fromWhite(0, 0.25));
                     c.fillRect({0, 36, 320, 4});
                 }});
    p.push_back({"pg_find", {12, 12}, [](BitmapContext& c) { glyphGlass(c, 6, 6, 11, Color::fromWhite(1, 0.4)); }});
    p.push_back({"pg_find_light", {12, 12}, [](BitmapContext& c) { glyphGlass(c, 6, 6, 11, Color::white()); }});
    p.push_back({"listgroupbg.9", {320, 36}, [](BitmapContext& c) {
                     gradient(c, {0, 0, 320, 36}, Color::fromWhite(0.93), Color::fromWhite(0.82));
                     c.setFillColor(Color::fromWhite(0.65));
                     // A 1-point dividing line on the band's last row.
                     c.fillRect({0, 35, 320, 1});
                 }});
    p.push_back({"carat", {11, 11}, [](BitmapContext& c) {
                     // carat points right; carat-open (666) is the same size, turned to point
                     // down.
                     polygon(c, {{2, 1}, {10, 5.5}, {2, 10}}, Color::fromWhite(0.35));
                 }});
    p.push_back({"carat-open", {11, 11}, [](BitmapContext& c) {
                     polygon(c, {{1, 2}, {10, 2}, {5.5, 10}}, Color::fromWhite(0.35));
                 }});
    p.push_back({"booklist_footer_shadow", {320, 6}, [](BitmapContext& c) {
                     // No clip is set here, so the gradient covers the whole 320 by 6 canvas,
                     // fading from 30% black at the top to clear.
                     c.drawLinearGradient({{0, Color::fromWhite(0, 0.3)}, {1, Color::fromWhite(0, 0)}}, {0, 0}, {0, 6});
                 }});
    // One badge per book type; each is drawn at 33 by 18 with its colour and label.
    const struct {
        const char* name;
        Color fill;
        const char* text;
    } badges[] = {{"icon_book_rz", Color::fromRGB255(200, 60, 50), "RZ"},
                  {"icon_book_txt", Color::fromRGB255(50, 110, 190), "TXT"},
                  {"icon_book_umd", Color::fromRGB255(46, 150, 80), "UMD"},
                  {"icon_book_epub", Color::fromRGB255(220, 130, 30), "EPUB"}};
    for (const auto& b : badges)
        p.push_back({b.name, {33, 18}, [fill = b.fill, text = b.text](BitmapContext& c) {
                         typeBadge(c, {33, 18}, fill, text);
                     }});
    p.push_back({"main_booklistmenu_bg", {320, 35}, [](BitmapContext& c) {
                     gradient(c, {0, 0, 320, 35}, Color::fromWhite(0.88), Color::fromWhite(0.78));
                     c.setFillColor(Color::fromWhite(0.6));
                     c.fillRect({0, 0, 320, 1});
                 }});
    // The three list buttons share one 58 by 28 frame and differ only in their glyph.
    p.push_back({"booklistmenu_update", {58, 28}, [](BitmapContext& c) { listButton(c, {58, 28}, glyphDown); }});
    p.push_back({"booklistmenu_trash", {58, 28}, [](BitmapContext& c) { listButton(c, {58, 28}, glyphTrash); }});
    p.push_back({"booklistmenu_move", {58, 28}, [](BitmapContext& c) { listButton(c, {58, 28}, glyphMove); }});
    // The 2 variants use the guide look of roundIcon; the others use the solid disc.
    p.push_back({"v2_icon_sync_bookcase", {38, 38}, [](BitmapContext& c) {
                     roundIcon(c, {38, 38}, false, glyphSync);
                 }});
    p.push_back({"v2_icon_sync_bookcase2", {38, 38}, [](BitmapContext& c) {
                     roundIcon(c, {38, 38}, true, glyphSync);
                 }});
    p.push_back({"v2_icon_plus", {38, 38}, [](BitmapContext& c) { roundIcon(c, {38, 38}, false, glyphPlus); }});
    p.push_back({"v2_icon_plus2", {38, 38}, [](BitmapContext& c) { roundIcon(c, {38, 38}, true, glyphPlus); }});
    p.push_back({"v2_main_menu_bottom", {320, 49}, [](BitmapContext& c) {
                     // Dark, so the buttons' white titles read on it.
                     gradient(c, {0, 0, 320, 49}, Color::fromRGB255(72, 80, 94), Color::fromRGB255(38, 43, 52));
                     c.setFillColor(Color::fromWhite(1, 0.25));
                     // A 1-point light line along the top edge.
                     c.fillRect({0, 0, 320, 1});
                 }});
    // The five edit-bar buttons are glyph-only overlays for this dark bar, all at 75 by 44.
    p.push_back({"v2_main_menu_bottom_btn_seletedall", {75, 44}, [](BitmapContext& c) {
                     barButton(c, {75, 44}, glyphCheckAll);
                 }});
    p.push_back({"v2_main_menu_bottom_btn_update", {75, 44}, [](BitmapContext& c) {
                     barButton(c, {75, 44}, glyphDown);
                 }});
    p.push_back({"v2_main_menu_bottom_btn_trash", {75, 44}, [](BitmapContext& c) {
                     barButton(c, {75, 44}, glyphTrash);
                 }});
    p.push_back({"v2_main_menu_bottom_btn_move", {75, 44}, [](BitmapContext& c) {
                     barButton(c, {75, 44}, glyphMove);
                 }});
    p.push_back({"v2_main_menu_bottom_btn_downqueue", {75, 44}, [](BitmapContext& c) {
                     barButton(c, {75, 44}, glyphQueue);
                 }});
    p.push_back({"main_chaptermenu_title", {250, 37}, [](BitmapContext& c) {
                     gradient(c, {0, 0, 250, 37}, Color::fromRGB255(138, 158, 184), Color::fromRGB255(96, 116, 142));
                 }});
    p.push_back({"main_chaptermenu_bottom", {250, 37}, [](BitmapContext& c) {
                     gradient(c, {0, 0, 250, 37}, Color::fromWhite(0.9), Color::fromWhite(0.78));
                 }});
    // Shared by the close, edit and add buttons, which capture them by value with [=].
    const Color blueTop = Color::fromRGB255(150, 170, 196), blueBottom = Color::fromRGB255(92, 112, 140);
    p.push_back({"main_chaptermenu_btnClose", {50, 27}, [=](BitmapContext& c) {
                     menuButton(c, {50, 27}, glyphCross, blueTop, blueBottom);
                 }});
    p.push_back({"main_chaptermenu_btnEdit", {50, 27}, [=](BitmapContext& c) {
                     menuButton(c, {50, 27}, glyphPencil, blueTop, blueBottom);
                 }});
    p.push_back(
        {"main_chaptermenu_btnEdit1", {50, 27}, [](BitmapContext& c) {
             // The finished-editing state: the same frame in green with a tick.
             menuButton(c, {50, 27}, glyphCheck, Color::fromRGB255(90, 180, 110), Color::fromRGB255(40, 130, 64));
         }});
    p.push_back({"main_chaptermenu_btnAdd", {45, 27}, [=](BitmapContext& c) {
                     menuButton(c, {45, 27}, glyphPlus, blueTop, blueBottom);
                 }});
    // The main screen's top bar, its shadow, its buttons and the store hint.
    p.push_back({"topbg.9", {8, 44}, [](BitmapContext& c) {
                     // A narrow 8-point strip; the 9 in its name is kept as the file name it is
                     // written under.
                     gradient(c, {0, 0, 8, 44}, Color::fromRGB255(142, 162, 188), Color::fromRGB255(108, 128, 156));
                     c.setFillColor(Color::fromRGB255(84, 102, 128));
                     // A 1-point darker line on the bar's last row, y 43.
                     c.fillRect({0, 43, 8, 1});
                 }});
    p.push_back({"topbgShadow", {8, 5}, [](BitmapContext& c) {
                     // Fades from 30% black to clear over 5 points; gradient's clip keeps it to
                     // the rect, which here is the whole canvas.
                     gradient(c, {0, 0, 8, 5}, Color::fromWhite(0, 0.3), Color::fromWhite(0, 0));
                 }});
    p.push_back({"main_btn_title", {160, 34}, [](BitmapContext& c) {
                     // The menu's arrow inside the 13 points at the right that the
                     // title keeps clear, so a title of full width never runs under it.
                     polygon(c, {{149, 14}, {157, 14}, {153, 19}}, Color::fromWhite(1, 0.9));
                 }});
    p.push_back({"btnbk2", {60, 30}, [](BitmapContext& c) {
                     // The frame is inset by half a point, 59 by 29, so the outline drawn next
                     // covers its edge.
                     gradient(c, {0.5, 0.5, 59, 29}, Color::fromWhite(0.98), Color::fromWhite(0.84), 5);
                     outline(c, {0, 0, 60, 30}, 5, Color::fromWhite(0, 0.35));
                 }});
    p.push_back(
        {"btnbk2_blue", {60, 30}, [](BitmapContext& c) {
             gradient(c, {0.5, 0.5, 59, 29}, Color::fromRGB255(80, 146, 236), Color::fromRGB255(34, 100, 206), 5);
             outline(c, {0, 0, 60, 30}, 5, Color::fromWhite(0, 0.35));
         }});
    // The layout switch: a grid of books in the grid, lines of rows in the list.
    p.push_back({"btntopcase", {60, 30}, [](BitmapContext& c) {
                     c.setFillColor(Color::white());
                     // A 3 by 2 grid of 6 by 7 blocks 8 and 9 points apart, spanning x 19 to 41
                     // and y 7 to 23, centred on the 60 by 30 button.
                     for (int row = 0; row < 2; ++row)
                         for (int col = 0; col < 3; ++col)
                             c.fillRect({19.0 + col * 8, 7.0 + row * 9, 6, 7});
                 }});
    p.push_back({"btntoplist", {60, 30}, [](BitmapContext& c) {
                     c.setFillColor(Color::white());
                     // Three rows of a short mark and a long line, 5.5 points apart, spanning x 19
                     // to 41 and y 8 to 22, centred like the grid.
                     for (int row = 0; row < 3; ++row) {
                         c.fillRect({19, 8.0 + row * 5.5, 4, 3});
                         c.fillRect({25, 8.0 + row * 5.5, 16, 3});
                     }
                 }});
    p.push_back({"arrow_storetip", {30, 30}, [](BitmapContext& c) {
                     const Color k = Color::fromRGB255(230, 80, 40);
                     c.setFillColor(k);
                     // The shaft's bottom at y 16 overlaps the head's base at y 14, so the arrow
                     // is one shape.
                     c.fillRect({10, 2, 10, 14});
                     polygon(c, {{2, 14}, {28, 14}, {15, 28}}, k);
                 }});
    p.push_back({"cloud_storetip", {120, 80}, [](BitmapContext& c) {
                     // The bubble's rim and tail only: the hint view paints the
                     // body under its text (4, 12, 112, 52, radius 12), and this
                     // picture lies over that text.
                     const Color k = Color::fromRGB255(24, 64, 120);
                     // The tail hangs below the body's bottom edge at y 64 (12 + 52) and points
                     // down to y 76.
                     polygon(c, {{70, 62}, {88, 62}, {82, 76}}, k);
                     c.setStrokeColor(Color::fromWhite(1, 0.85));
                     c.setLineWidth(1.5);
                     c.beginPath();
                     // The body's rect (4, 12, 112, 52) inset by 0.75, so the 1.5-point rim ends
                     // exactly at the body's edge.
                     c.addRoundedRect({4.75, 12.75, 110.5, 50.5}, 12);
                     c.strokePath();
                 }});
    return p;
}

} // namespace

int main(int argc, char** argv) {
    // Without a folder argument, nothing is written and the exit status is 2.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <bundle folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // pictures() is built once; every entry is written at both scales, the 1x file first.
    for (const Picture& picture : pictures()) {
        for (double scale : {1.0, 2.0}) {
            BitmapContext ctx(picture.size, scale, false);
            picture.draw(ctx);
            const std::string path = dir + "/" + picture.name + (scale > 1 ? "@2x" : "") + ".png";
            // The first failed write ends the run with status 1; files already written stay in the
            // folder.
            if (!ctx.snapshot().writePNG(path)) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
