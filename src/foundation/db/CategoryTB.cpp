/*
 * Keeps the shelf groups in the main database's `category` table: it reads them as records, adds,
 * renames and deletes them, sets their expand flag, and makes sure the four site shelves exist.
 * Every call opens its own connection. readCategories and runCategoryUpdate hold the shared
 * open-and-run steps and give nullopt or false when the file cannot be opened.
 */
#include "foundation/db/CategoryTB.h"

#include "foundation/db/MainDB.h"
#include "foundation/db/SQLDatabase.h"
#include "foundation/db/SQLResultSet.h"
#include "foundation/db/TableAccess.h"

#include <array>

namespace pw {

namespace {

using core::Value;

// The four site shelf names. The first also serves as the text that syncBookCases replaces in its
// statements, and the same four names are written out again in getAllRZCategory and
// getAllLocalCategory.
constexpr std::array<const char*, 4> SiteShelves = {"VIP书架", "书架1", "书架2", "书架3"};

// Expects a select of Id, Name, Expand and CreateTime in that order, because the record is read by
// column index.
std::optional<Value::Array> readCategories(std::string_view sql) {
    auto db = TableAccess::open(MainDB::mainDBPath());
    if (!db)
        return std::nullopt;
    return TableAccess::readRows(*db, sql, {}, [](SQLResultSet& rs) {
        return Value(Value::Map{
            {"cid", Value(rs.longLongIntForColumnIndex(0))},
            {"cname", Value(rs.stringForColumnIndex(1).value_or(std::string()))},
            {"expand", Value(rs.longLongIntForColumnIndex(2))},
            // Stored with its fraction; the record gives whole seconds.
            {"t", Value(rs.longLongIntForColumnIndex(3))},
        });
    });
}

bool runCategoryUpdate(std::string_view sql, std::initializer_list<SQLArg> args) {
    auto db = TableAccess::open(MainDB::mainDBPath());
    if (!db)
        return false;
    return db->executeUpdate(sql, args);
}

} // namespace

bool CategoryTB::syncBookCases() {
    auto db = TableAccess::open(MainDB::mainDBPath());
    if (!db)
        return false;
    // The shelf names are our own constants, written into the statements in
    // place of the first shelf's name.
    const std::string first = SiteShelves[0];
    // Replaces only the first occurrence, which each statement below has exactly once; for the
    // first shelf the text stays as it is.
    auto forShelf = [&first](std::string sql, const std::string& name) {
        sql.replace(sql.find(first), first.size(), name);
        return sql;
    };
    // Each shelf is looked up before it is added, so running this again adds no duplicate; a shelf
    // whose lookup cannot run counts as missing and is inserted.
    for (const char* name : SiteShelves) {
        bool exists = false;
        if (auto rs = db->executeQuery(forShelf("select * from category where Name = 'VIP书架'", name))) {
            exists = rs->next();
            rs->close();
        }
        if (!exists)
            (void)db->executeUpdate(
                forShelf("insert into category(Name, Expand, CreateTime) values('VIP书架', 0, ?)", name),
                {TableAccess::now()});
    }
    // The insert results are not looked at; the answer comes from the connection's error code,
    // which reflects the most recent statement run.
    return !db->hadError();
}

std::optional<core::Value::Array> CategoryTB::getAllCategory() {
    return readCategories("select Id, Name, Expand, CreateTime from category");
}

std::optional<core::Value::Array> CategoryTB::getAllRZCategory() {
    return readCategories(
        "select Id, Name, Expand, CreateTime from category where Name in ('书架1', '书架2', '书架3', 'VIP书架')");
}

// The complement of getAllRZCategory: every group whose name is not one of the four site shelves.
std::optional<core::Value::Array> CategoryTB::getAllLocalCategory() {
    return readCategories(
        "select Id, Name, Expand, CreateTime from category where Name  not in ('书架1', '书架2', '书架3', 'VIP书架')");
}

bool CategoryTB::addCategory(std::string_view name) {
    // Each new group starts with Expand 0 and the current time; the Name index is not unique, so a
    // name already used becomes a second row.
    return runCategoryUpdate("insert into category(Name, Expand, CreateTime) values(?, 0, ?)", {name, TableAccess::now()});
}

bool CategoryTB::setExpandByCategoryId(int64_t categoryId, bool isExpand) {
    return runCategoryUpdate("update category set Expand = ? where Id = ?", {isExpand ? 0 : 1, categoryId});
}

bool CategoryTB::deleteCategory(int64_t categoryId) {
    // Only the group row is removed; no book row is touched here.
    return runCategoryUpdate("delete from category where Id = ?", {categoryId});
}

bool CategoryTB::changeCategoryName(std::string_view name, int64_t categoryId) {
    return runCategoryUpdate("update category set Name = ? where Id = ?", {name, categoryId});
}

} // namespace pw
