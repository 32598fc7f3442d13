/*
 * Saves, reads and deletes text settings by key in the main database's setting table. Each call
 * opens its own connection through TableAccess::open, so no connection is shared between calls,
 * and any failure to open or run the statement is reported as false or nullopt.
 */
#include "foundation/db/SettingTB.h"

#include "foundation/db/MainDB.h"
#include "foundation/db/SQLDatabase.h"
#include "foundation/db/SQLResultSet.h"
#include "foundation/db/TableAccess.h"

namespace pw {

namespace {

// Both public save overloads end here, so a text value and a null Value are written by the same
// statement.
bool save(std::string_view key, const SQLArg& value) {
    auto db = TableAccess::open(MainDB::mainDBPath());
    if (!db)
        return false;
    return db->executeUpdate("insert or replace into setting(Key, Value) values(?, ?)", {key, value});
}

} // namespace

bool SettingTB::saveSettingWithKey(std::string_view key, std::string_view value) {
    return save(key, value);
}

bool SettingTB::saveSettingWithKey(std::string_view key, std::nullptr_t) {
    return save(key, nullptr);
}

std::optional<std::string> SettingTB::readSettingWithKey(std::string_view key) {
    auto db = TableAccess::open(MainDB::mainDBPath());
    if (!db)
        return std::nullopt;
    auto rs = db->executeQuery("select Value from setting where Key = ?", {key});
    // A query that could not run and a key with no row are both reported as nullopt.
    if (!rs || !rs->next())
        return std::nullopt;
    return rs->stringForColumnIndex(0);
}

bool SettingTB::deleteSettingWithKey(std::string_view key) {
    auto db = TableAccess::open(MainDB::mainDBPath());
    if (!db)
        return false;
    return db->executeUpdate("delete from setting where Key = ?", {key});
}

} // namespace pw
