/*
 * Reads the older reading-settings archive into a PageConfig so that RZConfig can carry its values
 * over. getFromSaveConfigIfExist unarchives the file at RZConfig::legacySettingsPath under
 * kRootKey and hands the record to initWithCoder. initWithCoder copies each field with the shared
 * archived readers and decodes colours with RZConfig::decodeColour. Any exception while reading
 * becomes none, and encodeWithCoder writes nothing back.
 */
#include "foundation/config/PageConfig.h"

#include "foundation/config/ArchivedFields.h"
#include "foundation/config/RZConfig.h"
#include "platform/core/KeyedArchive.h"

namespace pw {

using archived::readBool;
using archived::readFloat;
using archived::readInt;

std::optional<PageConfig> PageConfig::getFromSaveConfigIfExist() {
    try {
        // Exceptions thrown while unarchiving or decoding are caught below, so callers only ever
        // see a value or none.
        auto record = core::KeyedArchive::unarchiveObject(RZConfig::legacySettingsPath(), kRootKey);
        if (!record)
            return std::nullopt;
        return initWithCoder(*record);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<PageConfig> PageConfig::initWithCoder(const core::Value& r) {
    if (!r.isMap())
        return std::nullopt;
    PageConfig c;
    c.backgroundImageTag = readInt(r, "backgroundImageTag");
    c.useBackgroundImage = readBool(r, "useBackgroundImage");
    c.fontSize = readFloat(r, "fontSize");
    c.lightOn = readBool(r, "lightOn");
    c.autoScrollSpeed = readInt(r, "autoScrollSpeed");
    c.screenBrightness = readInt(r, "screenBrightness");
    c.rotateLock = readBool(r, "rotateLock");
    // Only these three keys carry the "k_" prefix; the rest use bare names.
    c.fullScreenRead = readBool(r, "k_fullScreenRead");
    c.idleTimerDisabled = readBool(r, "k_idleTimerDisabled");
    c.convertToBig5 = readBool(r, "k_convertToBig5");
    c.pageTurningType = readInt(r, "pageTurningType");
    const core::Value* font = r.get("fontColor");
    const core::Value* page = r.get("pageBackgroundColor");
    // A missing colour key leaves that colour none without counting as malformed.
    std::optional<gfx::Color> fc = font ? RZConfig::decodeColour(*font) : std::nullopt;
    std::optional<gfx::Color> pc = page ? RZConfig::decodeColour(*page) : std::nullopt;
    // A malformed colour leaves both empty (they then carry over as white).
    if ((font && !fc) || (page && !pc))
        return c;
    c.fontColor = fc;
    c.pageBackgroundColor = pc;
    return c;
}

core::Value PageConfig::encodeWithCoder() const {
    return core::Value(core::Value::Map{});
}

} // namespace pw
