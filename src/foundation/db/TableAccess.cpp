/*
 * Shared helpers for the table classes. They open a connection to a database file, read the clock,
 * turn loosely typed values into integers, run queries into lists, wrap writes in a transaction
 * and build parameter lists. Every read helper reports failure as nullopt and an empty result as
 * an empty list or default, so callers can tell the two apart.
 */
#include "foundation/db/TableAccess.h"

#include "platform/core/Clock.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdlib>

namespace pw {

// Uses the connection's default open. A failure gives nullopt, and a success moves the opened
// connection out to the caller.
std::optional<SQLDatabase> TableAccess::open(const std::filesystem::path& path) {
    SQLDatabase db(path.string());
    if (!db.open())
        return std::nullopt;
    return db;
}

std::optional<SQLDatabase> TableAccess::openExisting(const std::filesystem::path& path) {
    SQLDatabase db(path.string());
    // The flags omit SQLITE_OPEN_CREATE, so SQLite fails on a missing file instead of making an
    // empty one.
    if (!db.openWithFlags(SQLITE_OPEN_READWRITE))
        return std::nullopt;
    return db;
}

int64_t TableAccess::nowSeconds() {
    // Rounds down rather than toward zero, so 1.7 gives 1 and -1.5 gives -2.
    return static_cast<int64_t>(std::floor(core::Clock::shared().now()));
}

double TableAccess::now() {
    return core::Clock::shared().now();
}

int64_t TableAccess::integerValue(const core::Value& value) {
    switch (value.type()) {
    case core::Value::Type::Bool:
        return *value.asBool() ? 1 : 0;
    case core::Value::Type::Int:
        return *value.asInt();
    case core::Value::Type::UInt: // above the range, clamped as a double there is
        return INT64_MAX;
    case core::Value::Type::Double: {
        double d = *value.asDouble();
        // NaN and both infinities have no integer value and read as 0.
        if (!std::isfinite(d))
            return 0;
        // The bounds stay just inside INT64_MAX (about 9.223e18), so the cast below cannot
        // overflow. For example, 1e19 gives INT64_MAX and -2.7 truncates to -2.
        if (d >= 9.2e18)
            return INT64_MAX;
        if (d <= -9.2e18)
            return INT64_MIN;
        return static_cast<int64_t>(d);
    }
    case core::Value::Type::String: {
        const std::string& text = *value.stringPtr();
        // strtoll skips leading spaces, takes an optional sign and then the leading digits. So
        // "123abc" gives 123 and "abc" gives 0, while out-of-range text clamps to LLONG_MAX or
        // LLONG_MIN.
        long long parsed = std::strtoll(text.c_str(), nullptr, 10);
        return parsed;
    }
    default:
        return 0;
    }
}

std::optional<core::Value::Array> TableAccess::readRows(SQLDatabase& db, std::string_view sql,
                                                        std::initializer_list<SQLArg> args,
                                                        const std::function<core::Value(SQLResultSet&)>& makeRow,
                                                        size_t expectedRows) {
    auto rs = db.executeQuery(sql, args);
    if (!rs)
        return std::nullopt;
    core::Value::Array rows;
    rows.reserve(expectedRows);
    while (rs->next())
        rows.push_back(makeRow(*rs));
    // next() returns false both at the end of the rows and on an error, so failed() is what tells
    // a complete list from a broken one.
    if (rs->failed())
        return std::nullopt;
    return rows;
}

std::optional<std::vector<int64_t>> TableAccess::readIds(SQLDatabase& db, std::string_view sql,
                                                         std::initializer_list<SQLArg> args) {
    auto rs = db.executeQuery(sql, args);
    if (!rs)
        return std::nullopt;
    std::vector<int64_t> ids;
    while (rs->next())
        ids.push_back(rs->longLongIntForColumnIndex(0));
    if (rs->failed())
        return std::nullopt;
    return ids;
}

std::optional<int64_t> TableAccess::readInteger(SQLDatabase& db, std::string_view sql,
                                                std::initializer_list<SQLArg> args, int64_t none) {
    auto rs = db.executeQuery(sql, args);
    if (!rs)
        return std::nullopt;
    if (!rs->next())
        return rs->failed() ? std::nullopt : std::optional<int64_t>(none);
    int64_t value = rs->longLongIntForColumnIndex(0);
    // Only the first row is used, so the result set is closed instead of being stepped to its end.
    rs->close();
    return value;
}

std::optional<core::Value::Array> TableAccess::readFlat(SQLDatabase& db, std::string_view sql,
                                                        std::initializer_list<SQLArg> args) {
    auto rs = db.executeQuery(sql, args);
    if (!rs)
        return std::nullopt;
    core::Value::Array values;
    while (rs->next()) {
        // The column count is read for every row, and each value is appended in column order. For
        // example, two rows of (a, b) give [a1, b1, a2, b2].
        int count = rs->columnCount();
        for (int i = 0; i < count; ++i)
            values.push_back(rs->objectForColumnIndex(i));
    }
    if (rs->failed())
        return std::nullopt;
    return values;
}

bool TableAccess::inTransaction(SQLDatabase& db, const std::function<bool()>& writes) {
    // If the transaction cannot begin, `writes` never runs.
    if (!db.beginTransaction())
        return false;
    // The commit is tried only after `writes` reports success. A false from `writes` and a failed
    // commit both fall through to the rollback.
    if (writes() && db.commit())
        return true;
    db.rollback();
    return false;
}

std::string TableAccess::placeholders(size_t count) {
    std::string out;
    // count * 3 is an upper bound. For 3 the text "?, ?, ?" is 7 characters, and a count of 0
    // gives an empty string.
    out.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        if (i)
            out += ", ";
        out += '?';
    }
    return out;
}

} // namespace pw
