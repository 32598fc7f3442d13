/*
 * Holds the reading settings, their defaults for each device kind and their keyed-archive form.
 * getRZConfig reads the new archive whenever its file exists; otherwise it builds a configuration
 * from PageConfig, and failing that it falls through to readConfigFromFile. readConfigFromFile
 * gives the defaults when the archive is missing, is not a map or throws. A loaded record then
 * passes repairAfterLoad, which restores the margins and the picture colour (neither is archived)
 * and checks the line spacing and the font size. Drawing colours are resolved at call time from
 * the light switch, the picture flag and the picking flag, with white and black as fallbacks.
 */
#include "foundation/config/RZConfig.h"
#include "foundation/paths/AppPaths.h"

#include "foundation/config/ArchivedFields.h"
#include "foundation/config/PageConfig.h"
#include "platform/core/FileManager.h"
#include "platform/core/KeyedArchive.h"
#include "platform/core/Paths.h"

#include <cmath>
#include <cstdio>

namespace pw {

using archived::number;
using archived::readBool;
using archived::readFloat;
using archived::readInt;

namespace {

constexpr const char* kColourClass = "Color";

// True for any size outside 12 to 42 inclusive, so 11.5 or 43 is replaced by 20 by both loaders.
bool fontSizeOutOfRange(float size) {
    // NaN is out of range too: it would otherwise survive every comparison.
    return !(size >= 12 && size <= 42);
}

} // namespace

RZConfig::RZConfig(DeviceKind kind) : m_kind(kind) {
    // reset runs before the margins are set, because reset leaves margins untouched.
    reset();
    m_paddings = defaultPaddings(kind);
}

PagePadding RZConfig::defaultPaddings(DeviceKind kind) {
    // Fields run left, right, top, bottom: a tablet gets 40 left, 30 right, no top and 32 bottom.
    return kind == DeviceKind::Tablet ? PagePadding{40, 30, 0, 32} : PagePadding{10, 10, 0, 22};
}

double RZConfig::defaultLineSpace(DeviceKind kind) {
    return kind == DeviceKind::Tablet ? 1.8 : 1.5;
}

double RZConfig::defaultFontSize(DeviceKind kind) {
    return kind == DeviceKind::Tablet ? 23 : 20;
}

gfx::Color RZConfig::defaultFontColor() {
    return gfx::Color::fromRGB255(85, 67, 43);
}
gfx::Color RZConfig::defaultPageBgColor() {
    return gfx::Color::fromRGB255(251, 240, 218);
}
gfx::Color RZConfig::defaultLightOffFontColor() {
    return gfx::Color::fromRGB255(95, 96, 96);
}
gfx::Color RZConfig::defaultLightOffPageBackgroundColor() {
    return gfx::Color::fromRGB255(50, 55, 59);
}

void RZConfig::reset() {
    m_lightOn = true;
    m_useBackgroundImage = false;
    m_convertToBig5 = false;
    m_pageTurningType = 3;
    m_fullScreenRead = true;
    m_idleTimerDisabled = true;
    m_rotateLock = false;
    m_screenBrightness = 90;
    // The size is set before the font is built from it below, so that font and size agree.
    m_fontSize = static_cast<float>(defaultFontSize(m_kind));
    m_fontColor = defaultFontColor();
    m_pageBgColor = defaultPageBgColor();
    m_lineSpace = static_cast<float>(defaultLineSpace(m_kind));
    m_font = readingFont(m_fontSize);
    m_lightOffFontColor = defaultLightOffFontColor();
    m_lightOffPageBackgroundColor = defaultLightOffPageBackgroundColor();
}

gfx::Font RZConfig::readingFont(double size) {
    // When the named reading font cannot be made at this size, the system font of the same size is
    // used instead.
    if (auto f = gfx::Font::named(kReadingFontName, size))
        return *f;
    return gfx::Font::systemFont(size);
}

std::filesystem::path RZConfig::newSettingsPath() {
    return AppPaths::settingsArchive();
}

std::filesystem::path RZConfig::legacySettingsPath() {
    return AppPaths::legacySettingsArchive();
}

std::shared_ptr<RZConfig> RZConfig::getRZConfig(int orientation, DeviceKind kind) {
    // The new file wins whenever it exists, even a damaged one; the older archive is read only
    // while the new file is missing, and nothing is written back here.
    if (core::FileManager::exists(newSettingsPath()))
        return readConfigFromFile(orientation, kind);
    if (core::FileManager::exists(legacySettingsPath())) {
        if (auto old = PageConfig::getFromSaveConfigIfExist()) {
            auto cfg = std::make_shared<RZConfig>(kind);
            cfg->m_fontSize = old->fontSize;
            cfg->m_backgroundImageTag = old->backgroundImageTag;
            cfg->m_useBackgroundImage = old->useBackgroundImage;
            cfg->m_lightOn = old->lightOn;
            cfg->m_autoScrollSpeed = old->autoScrollSpeed;
            cfg->m_screenBrightness = old->screenBrightness;
            cfg->m_rotateLock = old->rotateLock;
            cfg->m_fullScreenRead = old->fullScreenRead;
            cfg->m_idleTimerDisabled = old->idleTimerDisabled;
            cfg->m_convertToBig5 = old->convertToBig5;
            cfg->m_pageTurningType = old->pageTurningType;
            // Through these setters a missing older colour becomes white, whereas in initWithCoder
            // a missing colour stays none.
            cfg->setPageBackgroundColor(old->pageBackgroundColor);
            cfg->setPageFontColor(old->fontColor);
            cfg->m_paddings = defaultPaddings(kind);
            cfg->m_lineSpace = static_cast<float>(defaultLineSpace(kind));
            // This must follow the copy of the picture flag and tag, because it reads both.
            cfg->setPageBgImageColorIsPortrait(orientation == 1 || orientation == 2);
            // For example, an older size of 8 becomes 20 before setReadingFont builds the font, so
            // that font and size match.
            if (fontSizeOutOfRange(cfg->m_fontSize))
                cfg->m_fontSize = 20;
            cfg->setReadingFont(cfg->m_fontSize);
            return cfg;
        }
        // An older file that cannot be read is treated like a damaged new one.
    }
    // Reached when neither file exists or the older one could not be read; the new file was
    // missing at the check above, so this gives the defaults.
    return readConfigFromFile(orientation, kind);
}

std::shared_ptr<RZConfig> RZConfig::readConfigFromFile(int orientation, DeviceKind kind) {
    const bool portrait = orientation == 1 || orientation == 2;
    std::shared_ptr<RZConfig> cfg;
    try {
        // initWithCoder returns null for a record that is not a map, which also lands on the
        // defaults.
        if (auto record = core::KeyedArchive::unarchiveObject(newSettingsPath(), kRootKey))
            cfg = initWithCoder(*record, kind);
    } catch (const std::exception&) {
        // A damaged archive reads as no archive: the defaults below.
        cfg.reset();
    }
    if (!cfg) {
        cfg = std::make_shared<RZConfig>(kind);
        cfg->setPageBgImageColorIsPortrait(portrait);
        return cfg;
    }
    cfg->repairAfterLoad(orientation);
    return cfg;
}

void RZConfig::repairAfterLoad(int orientation) {
    // Margins always come back to the device defaults, because initWithCoder zeroes them and they
    // are not archived.
    m_paddings = defaultPaddings(m_kind);
    // The negated test also catches NaN. A spacing of 0.8 becomes 1.5 on a phone and 2.0 on a
    // tablet.
    if (!(m_lineSpace >= 1.0f) || !std::isfinite(m_lineSpace))
        m_lineSpace = m_kind == DeviceKind::Tablet ? 2.0f : 1.5f;
    setPageBgImageColorIsPortrait(orientation == 1 || orientation == 2);
    if (fontSizeOutOfRange(m_fontSize))
        m_fontSize = 20;
    // The font is rebuilt even when the size is unchanged, because the constructor made the font
    // at the default size and not at the loaded one.
    setReadingFont(m_fontSize);
}

bool RZConfig::saveConfig() const {
    try {
        // Any exception from encoding or writing turns into false.
        return core::KeyedArchive::archiveRootObject(encodeWithCoder(), newSettingsPath(), kRootKey);
    } catch (const std::exception&) {
        return false;
    }
}

// A colour is stored as a map tagged "$class" = "Color" with four numeric components; decodeColour
// below accepts only that shape.
core::Value RZConfig::encodeColour(const gfx::Color& c) {
    core::Value v = core::Value::map();
    v.set("$class", kColourClass);
    v.set("red", c.r());
    v.set("green", c.g());
    v.set("blue", c.b());
    v.set("alpha", c.alpha());
    return v;
}

std::optional<gfx::Color> RZConfig::decodeColour(const core::Value& v) {
    if (!v.isMap() || v["$class"].asString() != std::optional<std::string>(kColourClass))
        return std::nullopt;
    // A correctly tagged record that lacks any one of the four, such as "alpha", is rejected as a
    // whole.
    auto r = v["red"].asDouble(), g = v["green"].asDouble(), b = v["blue"].asDouble(), a = v["alpha"].asDouble();
    if (!r || !g || !b || !a)
        return std::nullopt;
    return gfx::Color(*r, *g, *b, *a);
}

// Twelve values are always written, and the two day colours only when set. Margins, canvas, font,
// night colours, picture colour and the picking flag are not stored and are rebuilt on load.
core::Value RZConfig::encodeWithCoder() const {
    core::Value v = core::Value::map();
    v.set("$class", "RZConfig");
    v.set("k_lightOn", m_lightOn);
    v.set("k_useBackgroundImage", m_useBackgroundImage);
    v.set("k_backgroundImageTag", m_backgroundImageTag);
    v.set("k_autoScrollSpeed", m_autoScrollSpeed);
    v.set("k_convertToBig5", m_convertToBig5);
    v.set("k_fullScreenRead", m_fullScreenRead);
    v.set("k_idleTimerDisabled", m_idleTimerDisabled);
    v.set("k_rotateLock", m_rotateLock);
    v.set("k_screenBrightness", m_screenBrightness);
    v.set("k_fontSize", m_fontSize);
    v.set("k_pageTurningType", m_pageTurningType);
    v.set("k_lineSpace", m_lineSpace);
    // A colour that is not set is left out; it reads back as none.
    if (m_fontColor)
        v.set("k_fontColor", encodeColour(*m_fontColor));
    if (m_pageBgColor)
        v.set("k_pageBackgroundColor", encodeColour(*m_pageBgColor));
    return v;
}

std::shared_ptr<RZConfig> RZConfig::initWithCoder(const core::Value& record, DeviceKind kind) {
    if (!record.isMap())
        return nullptr;
    // Starts from the device defaults, and each archived value then overwrites its field.
    auto cfg = std::make_shared<RZConfig>(kind);
    cfg->m_lightOn = readBool(record, "k_lightOn");
    cfg->m_useBackgroundImage = readBool(record, "k_useBackgroundImage");
    cfg->m_backgroundImageTag = readInt(record, "k_backgroundImageTag");
    cfg->m_autoScrollSpeed = readInt(record, "k_autoScrollSpeed");
    cfg->m_convertToBig5 = readBool(record, "k_convertToBig5");
    cfg->m_fullScreenRead = readBool(record, "k_fullScreenRead");
    cfg->m_idleTimerDisabled = readBool(record, "k_idleTimerDisabled");
    cfg->m_rotateLock = readBool(record, "k_rotateLock");
    cfg->m_screenBrightness = readInt(record, "k_screenBrightness");
    cfg->m_fontSize = readFloat(record, "k_fontSize");
    cfg->m_pageTurningType = readInt(record, "k_pageTurningType");
    // Night colours are not archived, so they always load as their defaults.
    cfg->m_lightOffFontColor = defaultLightOffFontColor();
    cfg->m_lightOffPageBackgroundColor = defaultLightOffPageBackgroundColor();
    cfg->m_lineSpace = readFloat(record, "k_lineSpace");
    // Either colour being malformed sends both day colours back to their defaults.
    const core::Value* font = record.get("k_fontColor");
    const core::Value* page = record.get("k_pageBackgroundColor");
    // An absent colour key leaves that colour none rather than the default; the getters then draw
    // none as black text on a white page.
    std::optional<gfx::Color> fontColour, pageColour;
    bool malformed = false;
    if (font) {
        fontColour = decodeColour(*font);
        malformed |= !fontColour;
    }
    if (page) {
        pageColour = decodeColour(*page);
        malformed |= !pageColour;
    }
    if (malformed) {
        cfg->m_fontColor = defaultFontColor();
        cfg->m_pageBgColor = defaultPageBgColor();
    } else {
        cfg->m_fontColor = fontColour;
        cfg->m_pageBgColor = pageColour;
    }
    // Set by the fixes after loading and by the reader.
    cfg->m_paddings = {};
    cfg->m_canvasSize = {};
    cfg->m_pageBgImageColor.reset();
    cfg->m_isPickingBgColor = false;
    return cfg;
}

// With a 320×480 canvas and phone margins {10,10,0,22}, the rectangle is x 10, y 0, width 300,
// height 458.
gfx::Rect RZConfig::getPageBounds() const {
    return {static_cast<double>(m_paddings.left), static_cast<double>(m_paddings.top),
            m_canvasSize.width - m_paddings.left - m_paddings.right,
            m_canvasSize.height - m_paddings.top - m_paddings.bottom};
}

gfx::Color RZConfig::getPageBackgroundColor() const {
    // With the light on, a picture in use and no colour being picked, the page uses the picture's
    // pattern colour. With the light on otherwise, it uses the day page colour, and with the light
    // off the night colour. Any none, such as a picture that failed to load, gives white.
    std::optional<gfx::Color> c;
    if (m_lightOn)
        c = (m_useBackgroundImage && !m_isPickingBgColor) ? m_pageBgImageColor : m_pageBgColor;
    else
        c = m_lightOffPageBackgroundColor;
    return c.value_or(gfx::Color::white());
}

gfx::Color RZConfig::getPageFontColor() const {
    // Picks the day or night text colour by the light switch; none gives black.
    return (m_lightOn ? m_fontColor : m_lightOffFontColor).value_or(gfx::Color::black());
}

void RZConfig::setReadingFont(double size) {
    m_font = readingFont(size);
    m_fontSize = static_cast<float>(size);
}

void RZConfig::setPageFontColor(const std::optional<gfx::Color>& colour) {
    // A none here stores white, so a picture tag with no text colour of its own gets white text.
    m_fontColor = colour.value_or(gfx::Color::white());
}

void RZConfig::setPageBackgroundColor(const std::optional<gfx::Color>& colour) {
    m_pageBgColor = colour.value_or(gfx::Color::white());
}

std::optional<gfx::Image> RZConfig::getImageFromTag(int tag, bool portrait) const {
    char name[48];
    // Files are numbered by the tag less 15000: tag 15001 gives "readbg1.jpg" in portrait and
    // "readbg1_480.jpg" in landscape.
    std::snprintf(name, sizeof name, portrait ? "readbg%d.jpg" : "readbg%d_480.jpg", tag - 15000);
    auto image = gfx::Image::fromFile(core::Paths::resource(name).string(), 1.0);
    if (!image)
        return std::nullopt;
    // At scale 0.4 a picture 400 pixels wide covers 1000 points.
    if (m_kind == DeviceKind::Tablet)
        return image->withScale(0.4);
    return image;
}

void RZConfig::setPageBgImageColorIsPortrait(bool portrait) {
    // Does nothing while the picture is off, leaving any earlier pattern colour in place. A
    // missing file clears the pattern colour, so the page falls back to white.
    if (!m_useBackgroundImage)
        return;
    auto image = getImageFromTag(m_backgroundImageTag, portrait);
    if (image)
        m_pageBgImageColor = gfx::Color::patternImage(*image);
    else
        m_pageBgImageColor.reset();
}

std::optional<gfx::Color> RZConfig::textColourForBackgroundTag(int tag) {
    // Each preset tag from 15001 to 15006 has its own text colour; any other tag gets none.
    switch (tag) {
    case 15001:
        return gfx::Color::black();
    case 15002:
        return gfx::Color::fromRGB255(0, 17, 60);
    case 15003:
        return gfx::Color::white();
    case 15004:
        return gfx::Color::black();
    case 15005:
        return gfx::Color::fromRGB255(70, 0, 8);
    case 15006:
        return gfx::Color::black();
    default:
        return std::nullopt;
    }
}

void RZConfig::setPageBgImageColorTag(int tag, bool portrait) {
    // The image is loaded first, so a tag without a picture leaves the flag, tag, pattern and text
    // colour all unchanged.
    auto image = getImageFromTag(tag, portrait);
    if (!image)
        return;
    m_useBackgroundImage = true;
    m_backgroundImageTag = tag;
    m_pageBgImageColor = gfx::Color::patternImage(*image);
    setPageFontColor(textColourForBackgroundTag(tag));
}

} // namespace pw
