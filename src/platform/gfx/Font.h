#pragma once

// A font at a size. Every font name the system asks for goes through one table
// that maps it to a family installed on this machine; CJK text defaults to
// "WenQuanYi Micro Hei". Characters a family lacks are drawn from the default
// CJK family, then from "HanaMinB", which holds the rare characters outside
// the Basic Multilingual Plane that classical texts use, then from the Noto
// families of the scripts neither holds (Devanagari, Arabic, Thai, ...).
// Copies share their metrics.

#include <memory>
#include <optional>
#include <span>
#include <string>

typedef struct _PangoFontDescription PangoFontDescription;

namespace pw::gfx {

enum class FontWeight { Regular, Bold };

class Font {
public:
    static constexpr const char* kDefaultFamily = "WenQuanYi Micro Hei";
    // Where characters outside the Basic Multilingual Plane come from when the
    // font's own family lacks them (the set-up installs it).
    static constexpr const char* kRareCharacterFamily = "HanaMinB";
    // Where the typographic quotes come from within Latin text when the
    // font's own family draws them an em wide, as the default family does for
    // Chinese: its Latin letters are of one design with the default family's
    // own (the set-up installs it; DejaVu Sans stands in where it is missing).
    static constexpr const char* kLatinFamily = "Noto Sans";
    static constexpr const char* kLatinFamilies = "Noto Sans,DejaVu Sans";
    // The families that draw the scripts of the world's books that the
    // families above lack (the set-up installs them). The app's font
    // configuration adds each to what a font names for the runs of its script.
    static std::span<const char* const> otherScriptFamilies();

    // The font a name stands for, or nullopt when the table does not know the name
    // and no installed family carries it (callers then take the system font).
    static std::optional<Font> named(const std::string& name, double size);
    static Font systemFont(double size);
    static Font boldSystemFont(double size);
    // The installed family (and weight) that a requested name maps to.
    static std::optional<std::string> familyForName(const std::string& name);
    static bool isFamilyInstalled(const std::string& family);

    // The name the caller asked for ("STHeitiK-Light"), not the family behind it.
    const std::string& name() const;
    const std::string& family() const;
    double size() const;
    FontWeight weight() const;
    Font withSize(double size) const;
    // Whether the font's own family draws the typographic quotes an em wide
    // (a Chinese face), so that Latin text takes them from kLatinFamily.
    bool setsQuotesFullWidth() const;

    // Metrics in points, positive distances from the baseline.
    double ascent() const;
    double descent() const;
    double leading() const;
    double lineHeight() const { return ascent() + descent() + leading(); }

    // Owned by the font; valid as long as any copy lives.
    const PangoFontDescription* description() const;

    friend bool operator==(const Font& l, const Font& r);

    struct Data;

private:
    explicit Font(std::shared_ptr<const Data> d) : m_d(std::move(d)) {}
    static Font make(const std::string& name, const std::string& family, FontWeight weight, double size);
    std::shared_ptr<const Data> m_d;
};

} // namespace pw::gfx
