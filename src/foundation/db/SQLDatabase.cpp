/*
 * Wraps one SQLite connection. It opens and closes the connection, retrying while busy, prepares
 * and binds statements, runs updates to their end, and hands queries back as result sets.
 * Statements can be cached by their SQL text. beginStatement is the shared path: it checks that
 * the connection is open and idle, takes a free cached statement or prepares one, and binds the
 * arguments. executeQuery then registers the result set in m_openResultSets, and executeUpdate
 * steps to the end. m_inUse marks a call in progress and turns away a nested call. close first
 * closes cached statements and open result sets, then the handle.
 */
#include "foundation/db/SQLDatabase.h"

#include "foundation/db/DBLog.h"
#include "foundation/db/SQLBusyRetry.h"
#include "foundation/db/SQLResultSet.h"
#include "platform/core/Assert.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <utility>

namespace pw {

namespace {

// Seconds, shared by every connection and readable from any thread.
std::atomic<double> g_defaultBusyTimeLimit{10.0};

// Both codes count as a passing lock and are retried through SQLBusyRetry.
bool isBusy(int rc) {
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

// Works byte by byte; the cast to unsigned char keeps bytes above 0x7F valid for std::tolower.
std::string lowercase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// An identifier as SQLite reads it inside double quotes.
std::string quoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    out += '"';
    return out;
}

} // namespace

// Without a path the connection opens an in-memory database, see openWithFlags.
SQLDatabase::SQLDatabase(std::optional<std::string> path) : m_databasePath(std::move(path)) {}

SQLDatabase::~SQLDatabase() {
    // Still busy after the retry: the holder hands the handle to SQLite to
    // free when its last statement goes, rather than leak it.
    close();
}

SQLDatabase::SQLDatabase(SQLDatabase&& other) noexcept {
    moveFrom(other);
}

SQLDatabase& SQLDatabase::operator=(SQLDatabase&& other) noexcept {
    if (this != &other) {
        // If close gives up while busy, m_db still owns the handle, and reset hands it to its
        // deleter before the other connection's handle is taken over.
        close();
        m_db.reset();
        moveFrom(other);
    }
    return *this;
}

void SQLDatabase::moveFrom(SQLDatabase& other) noexcept {
    m_db = std::move(other.m_db);
    m_databasePath = std::move(other.m_databasePath);
    m_logsErrors = other.m_logsErrors;
    m_crashOnErrors = other.m_crashOnErrors;
    // The source's flags are cleared, so it is left idle and outside any transaction.
    m_inUse = std::exchange(other.m_inUse, false);
    m_inTransaction = std::exchange(other.m_inTransaction, false);
    m_traceExecution = other.m_traceExecution;
    m_checkedOut = other.m_checkedOut;
    m_busyRetryTimeout = other.m_busyRetryTimeout;
    m_busyTimeLimit = other.m_busyTimeLimit;
    m_shouldCacheStatements = other.m_shouldCacheStatements;
    m_cachedStatements = std::move(other.m_cachedStatements);
    // The source's collections are emptied so that its own close or destructor cannot close what
    // now belongs to this object.
    other.m_cachedStatements.clear();
    m_openResultSets = std::move(other.m_openResultSets);
    other.m_openResultSets.clear();
    // The result sets report their close through their parent, so they must now call back to this
    // object.
    for (SQLResultSet* resultSet : m_openResultSets)
        resultSet->setParentDB(this);
}

double SQLDatabase::defaultBusyTimeLimit() {
    return g_defaultBusyTimeLimit.load();
}

void SQLDatabase::setDefaultBusyTimeLimit(double seconds) {
    g_defaultBusyTimeLimit = seconds;
}

std::string SQLDatabase::sqliteLibVersion() {
    return sqlite3_libversion();
}

bool SQLDatabase::isThreadSafe() {
    // Reports how the linked SQLite library was built, not whether this object may be shared.
    return sqlite3_threadsafe() != 0;
}

std::string SQLDatabase::pathForLog() const {
    return m_databasePath ? *m_databasePath : std::string(":memory:");
}

// An open connection is kept; the file is created when it is missing.
bool SQLDatabase::open() {
    if (m_db)
        return true;
    return openWithFlags(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

// The flags are passed as given, e.g. SQLITE_OPEN_READONLY alone opens without creating a file.
bool SQLDatabase::openWithFlags(int flags) {
    if (m_db)
        return true;
    std::string path = m_databasePath ? *m_databasePath : std::string(":memory:");
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // A failed open still hands back a handle; the holder frees it, so the
    // object stays closed and a later open tries again.
    SQLiteConnectionPtr db(raw);
    if (rc != SQLITE_OK) {
        dbLog("error opening!: " + std::to_string(rc));
        return false;
    }
    m_db = std::move(db);
    return true;
}

bool SQLDatabase::close() {
    // Statements and result sets go first because sqlite3_close stays busy while any of their
    // statements is unfinalized.
    clearCachedStatements();
    closeOpenResultSets();
    if (!m_db)
        return true;

    SQLBusyRetry retry(this);
    bool triedFinalizing = false;
    for (;;) {
        int rc = sqlite3_close(m_db.get());
        if (rc == SQLITE_OK)
            break;
        // While still busy, the connection's statements are walked once and the unowned ones
        // finalized, then the close is retried for as long as SQLBusyRetry allows. After that it
        // returns false and keeps the handle open.
        if (isBusy(rc)) {
            if (!triedFinalizing) {
                triedFinalizing = true;
                // A handle a statement object still holds is its owner's to
                // finalize: finalizing it here would leave the owner with a
                // dangling handle. The close then stays busy and gives up.
                sqlite3_stmt* next = sqlite3_next_stmt(m_db.get(), nullptr);
                while (next) {
                    sqlite3_stmt* candidate = next;
                    next = sqlite3_next_stmt(m_db.get(), candidate);
                    if (SQLStatement::isOwnedHandle(candidate))
                        continue;
                    dbLog("Closing leaked statement");
                    sqlite3_finalize(candidate);
                }
            }
            if (retry.waitAndRetry("close", __LINE__, false))
                continue;
            dbLog("close:" + std::to_string(__LINE__));
            dbLog("Database busy, unable to close");
            return false;
        }
        dbLog("error closing!: " + std::to_string(rc));
        // Any other failure is logged and the handle is treated as closed.
        break;
    }
    (void)m_db.release(); // closed above
    m_inTransaction = false;
    return true;
}

// True only while a handle is open, whatever the file on disk; a closed connection logs its path.
bool SQLDatabase::databaseExists() const {
    if (!m_db) {
        dbLog("The SQLDatabase " + pathForLog() + " is not open.");
        return false;
    }
    return true;
}

void SQLDatabase::warnInUse() const {
    dbLog("The SQLDatabase " + pathForLog() + " is currently in use.");
}

// Busy and locked results are retried, and other failures are logged and give nullptr. resultCode
// holds the last code, or SQLITE_MISUSE for text with no statement, where a statement-less OK is
// returned as a null statement.
SQLiteStatementPtr SQLDatabase::prepare(std::string_view sql, const char* operation, int* resultCode) {
    SQLBusyRetry retry(this);
    for (;;) {
        sqlite3_stmt* raw = nullptr;
        int rc = sqlite3_prepare_v2(m_db.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
        SQLiteStatementPtr statement(raw);
        *resultCode = rc;
        if (rc == SQLITE_OK) {
            if (!statement) {
                // Only blanks or a comment: nothing to run is a mistake of the caller.
                dbLog(std::string("DB Query has no statement: ") + std::string(sql));
                *resultCode = SQLITE_MISUSE;
                PW_ASSERT_MSG(statement, "a query without a statement");
            }
            return statement;
        }
        statement.reset();
        if (isBusy(rc)) {
            if (retry.waitAndRetry(operation, __LINE__))
                continue;
            return nullptr;
        }
        if (m_logsErrors) {
            dbLog("DB Error: " + std::to_string(lastErrorCode()) + " \"" + lastErrorMessage() + "\"");
            dbLog("DB Query: " + std::string(sql));
        }
        return nullptr;
    }
}

bool SQLDatabase::bindObject(const SQLArg& arg, int column, sqlite3_stmt* statement) {
    return bindValue(arg, column, statement, true);
}

// With copy, SQLite keeps its own copy of text and bytes (SQLITE_TRANSIENT). Without it
// (SQLITE_STATIC) the caller's storage must stay alive until the bindings are cleared or the
// statement is finalized. Columns count from 1.
bool SQLDatabase::bindValue(const SQLArg& arg, int column, sqlite3_stmt* statement, bool copy) {
    auto destructor = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
    int rc = SQLITE_OK;
    switch (arg.kind()) {
    case SQLArg::Kind::Null:
        rc = sqlite3_bind_null(statement, column);
        break;
    case SQLArg::Kind::Integer:
        rc = sqlite3_bind_int64(statement, column, arg.integer());
        break;
    case SQLArg::Kind::Real:
        rc = sqlite3_bind_double(statement, column, arg.real());
        break;
    case SQLArg::Kind::Text: {
        // An empty view may have no storage; SQLite reads a null pointer as NULL.
        const char* text = arg.text().data() ? arg.text().data() : "";
        rc = sqlite3_bind_text64(statement, column, text, arg.text().size(), destructor, SQLITE_UTF8);
        break;
    }
    case SQLArg::Kind::Blob: {
        static const uint8_t empty = 0;
        // The same reasoning as for text: a zero-length blob needs a non-null pointer to bind as
        // an empty blob rather than NULL.
        const void* bytes = arg.bytes().data() ? static_cast<const void*>(arg.bytes().data()) : &empty;
        rc = sqlite3_bind_blob64(statement, column, bytes, arg.bytes().size(), destructor);
        break;
    }
    case SQLArg::Kind::Unsupported:
        dbLog("Error: cannot bind a list or a record to parameter " + std::to_string(column));
        return false;
    }
    return rc == SQLITE_OK;
}

// Fewer arguments than parameters fails, and extra arguments are ignored. For example, "a = ? and
// b = ?" given three arguments binds the first two.
bool SQLDatabase::bindAll(sqlite3_stmt* statement, std::span<const SQLArg> args, std::string_view sql,
                          const char* operation, bool copy) {
    int count = sqlite3_bind_parameter_count(statement);
    if (static_cast<size_t>(count) > args.size()) {
        dbLog(std::string("Error: the bind count is not correct for the # of variables (") + operation + ") " +
              std::string(sql));
        PW_ASSERT_MSG(static_cast<size_t>(count) <= args.size(), "fewer values than the statement's parameters");
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (m_traceExecution)
            dbLog("obj: " + args[i].description());
        if (!bindValue(args[i], i + 1, statement, copy))
            return false;
    }
    return true;
}

std::unique_ptr<SQLResultSet> SQLDatabase::executeQuery(std::string_view sql, std::initializer_list<SQLArg> args) {
    return executeQuery(sql, std::span<const SQLArg>(args.begin(), args.size()));
}

// On success m_inUse stays true and the caller must clear it; every failure clears it here.
// `error` is filled only by a prepare that failed other than busy. A cached statement is used only
// when it is not being stepped and still has its handle; otherwise a new one is prepared and lives
// in `owned`.
std::optional<SQLDatabase::BoundStatement> SQLDatabase::beginStatement(std::string_view sql,
                                                                       std::span<const SQLArg> args,
                                                                       const char* operation, bool copy,
                                                                       SQLError* error) {
    if (!databaseExists())
        return std::nullopt;
    if (m_inUse) {
        warnInUse();
        return std::nullopt;
    }
    m_inUse = true;
    if (m_traceExecution)
        dbLog(pathForLog() + " " + operation + ": " + std::string(sql));

    BoundStatement bound;
    if (m_shouldCacheStatements) {
        bound.cached = cachedStatementForQuery(sql);
        // A cached statement still stepped by an open result set cannot serve a
        // second reader; that one gets a statement of its own.
        if (bound.cached && (bound.cached->isBusyWithResultSet() || !bound.cached->statement()))
            bound.cached.reset();
    }
    bound.handle = bound.cached ? bound.cached->statement() : nullptr;
    if (!bound.handle) {
        int rc = 0;
        bound.owned = prepare(sql, operation, &rc);
        bound.handle = bound.owned.get();
        if (!bound.handle) {
            if (error && !isBusy(rc)) {
                error->code = rc;
                error->message = lastErrorMessage();
            }
            m_inUse = false;
            return std::nullopt;
        }
    }
    if (!bindAll(bound.handle, args, sql, operation, copy)) {
        if (bound.cached) {
            // A cached statement that failed binding is reset and cleared, so its next user starts
            // from no bindings.
            sqlite3_reset(bound.handle);
            sqlite3_clear_bindings(bound.handle);
        }
        m_inUse = false;
        return std::nullopt;
    }
    return bound;
}

std::unique_ptr<SQLResultSet> SQLDatabase::executeQuery(std::string_view sql, std::span<const SQLArg> args) {
    // The rows are read after this call returns, when the arguments are gone:
    // SQLite keeps its own copy of bound text and bytes.
    auto bound = beginStatement(sql, args, "executeQuery", true, nullptr);
    if (!bound)
        return nullptr;
    // A newly prepared statement is cached only when no entry has this text yet. A second
    // statement made because the cached one was busy lives only as long as its result set.
    std::shared_ptr<SQLStatement> statement = std::move(bound->cached);
    if (!statement) {
        statement = std::make_shared<SQLStatement>(std::move(bound->owned), std::string(sql));
        if (m_shouldCacheStatements && !cachedStatementForQuery(sql))
            setCachedStatement(statement, sql);
    }
    // The busy mark keeps the next beginStatement from reusing this statement while the result set
    // steps it.
    statement->setBusyWithResultSet(true);
    statement->setUseCount(statement->useCount() + 1);

    auto resultSet = SQLResultSet::resultSetWithStatement(statement, this);
    resultSet->setQuery(std::string(sql));
    // The connection tracks the result set so close can end it; the result set reports its own
    // close through resultSetDidClose.
    m_openResultSets.insert(resultSet.get());
    m_inUse = false;
    return resultSet;
}

std::unique_ptr<SQLResultSet> SQLDatabase::executeQueryWithArgumentsInArray(std::string_view sql,
                                                                            std::span<const SQLArg> args) {
    return executeQuery(sql, args);
}

// extractSQL turns the format's conversions into placeholders and the matching values into
// arguments.
std::unique_ptr<SQLResultSet> SQLDatabase::executeQueryWithFormat(std::string_view format,
                                                                  std::initializer_list<SQLArg> values) {
    std::vector<SQLArg> arguments;
    auto sql = extractSQL(format, std::span<const SQLArg>(values.begin(), values.size()), arguments);
    if (!sql)
        return nullptr;
    return executeQuery(*sql, arguments);
}

bool SQLDatabase::executeUpdate(std::string_view sql, std::initializer_list<SQLArg> args, SQLError* error) {
    return executeUpdate(sql, std::span<const SQLArg>(args.begin(), args.size()), error);
}

bool SQLDatabase::executeUpdate(std::string_view sql, std::span<const SQLArg> args, SQLError* error) {
    // The statement runs to its end inside this call, while the arguments live.
    auto bound = beginStatement(sql, args, "executeUpdate", false, error);
    if (!bound)
        return false;
    std::shared_ptr<SQLStatement> statement = std::move(bound->cached);
    sqlite3_stmt* handle = bound->handle;

    SQLBusyRetry retry(this);
    int rc = SQLITE_OK;
    for (;;) {
        rc = sqlite3_step(handle);
        if (!isBusy(rc))
            break;
        // A locked statement must be reset before it is stepped again; the reset is expected to
        // report SQLITE_LOCKED itself.
        if (rc == SQLITE_LOCKED) {
            int resetRc = sqlite3_reset(handle);
            if (resetRc != SQLITE_LOCKED)
                dbLog("Unexpected result from sqlite3_reset (" + std::to_string(resetRc) + ") eu");
        }
        if (!retry.waitAndRetry("executeUpdate", __LINE__))
            break;
    }

    bool ok = false;
    // Only a step run to its end counts as success; a busy result left after the retries gives
    // false without a log.
    if (rc == SQLITE_DONE) {
        ok = true;
    } else if (rc == SQLITE_ROW) {
        // Rows belong to executeQuery: a mistake of the calling code, which
        // ends the process in every build rather than run on with a statement
        // it did not mean. The statement goes to the log first, as every
        // other failed step's does.
        dbLog("Error: executeUpdate was given a statement that returns rows");
        dbLog("DB Query: " + std::string(sql));
        std::fprintf(stderr, "%s:%d: check failed: rc!=SQLITE_ROW\n", __FILE__, __LINE__);
        std::fflush(stderr);
        std::abort();
    } else if (rc == SQLITE_ERROR) {
        dbLog("Error calling sqlite3_step (" + std::to_string(rc) + ": " + lastErrorMessage() + ") SQLITE_ERROR");
        dbLog("DB Query: " + std::string(sql));
    } else if (rc == SQLITE_MISUSE) {
        dbLog("Error calling sqlite3_step (" + std::to_string(rc) + ": " + lastErrorMessage() + ") SQLITE_MISUSE");
        dbLog("DB Query: " + std::string(sql));
    } else if (!isBusy(rc)) {
        dbLog("Unknown error calling sqlite3_step (" + std::to_string(rc) + ": " + lastErrorMessage() + ") eu");
        dbLog("DB Query: " + std::string(sql));
    }

    // A statement prepared here is cached after its first run, and it is reset below like any
    // cached one. An uncached statement stays in bound->owned and goes with it.
    if (m_shouldCacheStatements && !statement && !cachedStatementForQuery(sql)) {
        statement = std::make_shared<SQLStatement>(std::move(bound->owned), std::string(sql));
        setCachedStatement(statement, sql);
    }
    if (statement) {
        statement->setUseCount(statement->useCount() + 1);
        sqlite3_reset(handle);
        // Bound text was viewed, not copied: drop it before the arguments go.
        sqlite3_clear_bindings(handle);
    }
    m_inUse = false;
    return ok;
}

bool SQLDatabase::executeUpdateWithFormat(std::string_view format, std::initializer_list<SQLArg> values) {
    std::vector<SQLArg> arguments;
    auto sql = extractSQL(format, std::span<const SQLArg>(values.begin(), values.size()), arguments);
    if (!sql)
        return false;
    return executeUpdate(*sql, std::span<const SQLArg>(arguments));
}

// The same as executeUpdate with the error sink placed before the arguments.
bool SQLDatabase::update(std::string_view sql, SQLError* error, std::initializer_list<SQLArg> args) {
    return executeUpdate(sql, args, error);
}

// Takes printf-style formats, e.g. "a = %d and b = %@" with {5, "x"} gives "a = ? and b = ?" with
// arguments 5 and "x". %c with the integer 65 binds the one-character text A. %hi, %qu, %ld and
// %llu take one value each, and values left over are ignored.
std::optional<std::string> SQLDatabase::extractSQL(std::string_view format, std::span<const SQLArg> values,
                                                   std::vector<SQLArg>& arguments) {
    std::string sql;
    sql.reserve(format.size());
    size_t next = 0;
    bool missing = false;
    auto take = [&](char conversion) {
        sql += '?';
        if (next >= values.size()) {
            missing = true;
            return;
        }
        const SQLArg& value = values[next++];
        if (conversion == 'c' && value.kind() == SQLArg::Kind::Integer)
            arguments.emplace_back(std::string(1, static_cast<char>(value.integer())));
        else
            arguments.push_back(value);
    };

    bool afterPercent = false;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (!afterPercent) {
            if (c == '%')
                afterPercent = true;
            else
                sql += c;
            continue;
        }
        afterPercent = false;
        char n1 = i + 1 < format.size() ? format[i + 1] : '\0';
        char n2 = i + 2 < format.size() ? format[i + 2] : '\0';
        switch (c) {
        case '@':
        case 'c':
        case 's':
        case 'd':
        case 'D':
        case 'i':
        case 'u':
        case 'U':
        case 'f':
        case 'g':
            take(c);
            break;
        case 'h':
        case 'q':
            if (n1 == 'i' || n1 == 'u') {
                take(n1);
                ++i;
            } else {
                sql += c;
            }
            break;
        case 'l':
            if (n1 == 'd' || n1 == 'u') {
                take(n1);
                ++i;
            } else if (n1 == 'l' && (n2 == 'd' || n2 == 'u')) {
                take(n2);
                i += 2;
            } else {
                sql += c;
            }
            break;
        // For an unknown conversion only the character after the percent sign is kept, e.g. "%x"
        // becomes "x", and a percent sign ending the format is dropped.
        default:
            // "%%" is a literal percent sign and the character after it is plain text.
            sql += c;
            break;
        }
    }
    // Scanning continues after the values run out, so the log shows the whole format; nothing is
    // run.
    if (missing) {
        dbLog("Error: the format has more conversions than values: " + std::string(format));
        return std::nullopt;
    }
    return sql;
}

// EXCLUSIVE takes the write lock at once. The flag changes only when the statement succeeds, in
// this method and in the three below.
bool SQLDatabase::beginTransaction() {
    bool ok = executeUpdate("BEGIN EXCLUSIVE TRANSACTION;");
    if (ok)
        m_inTransaction = true;
    return ok;
}

bool SQLDatabase::beginDeferredTransaction() {
    bool ok = executeUpdate("BEGIN DEFERRED TRANSACTION;");
    if (ok)
        m_inTransaction = true;
    return ok;
}

bool SQLDatabase::commit() {
    bool ok = executeUpdate("COMMIT TRANSACTION;");
    if (ok)
        m_inTransaction = false;
    return ok;
}

bool SQLDatabase::rollback() {
    bool ok = executeUpdate("ROLLBACK TRANSACTION;");
    if (ok)
        m_inTransaction = false;
    return ok;
}

std::string SQLDatabase::lastErrorMessage() const {
    if (!m_db)
        return "not open";
    return sqlite3_errmsg(m_db.get());
}

int SQLDatabase::lastErrorCode() const {
    if (!m_db)
        return SQLITE_MISUSE;
    return sqlite3_errcode(m_db.get());
}

// SQLite's primary error codes lie in 1 to 99, so 0 (SQLITE_OK), 100 (SQLITE_ROW) and 101
// (SQLITE_DONE) are not errors.
bool SQLDatabase::hadError() const {
    int code = lastErrorCode();
    return code > 0 && code < 100;
}

// The rowid of the connection's most recent successful insert; 0 while a call is in progress or
// the connection is closed.
int64_t SQLDatabase::lastInsertRowId() {
    if (m_inUse) {
        warnInUse();
        return 0;
    }
    if (!m_db)
        return 0;
    return sqlite3_last_insert_rowid(m_db.get());
}

// The rows changed by the most recent completed insert, update or delete on this connection; 0
// while a call is in progress or closed.
int SQLDatabase::changes() {
    if (m_inUse) {
        warnInUse();
        return 0;
    }
    if (!m_db)
        return 0;
    return sqlite3_changes(m_db.get());
}

bool SQLDatabase::goodConnection() {
    if (!m_db)
        return false;
    // A query that prepares is a good connection; nothing is read.
    auto rs = executeQuery("select name from sqlite_master where type='table'");
    if (!rs)
        return false;
    rs->close();
    return true;
}

std::shared_ptr<SQLStatement> SQLDatabase::cachedStatementForQuery(std::string_view sql) const {
    // Lookup is by exact text, so the same statement with different spacing gets a separate entry.
    auto it = m_cachedStatements.find(sql);
    return it == m_cachedStatements.end() ? nullptr : it->second;
}

void SQLDatabase::setCachedStatement(std::shared_ptr<SQLStatement> statement, std::string_view sql) {
    if (!statement)
        return;
    statement->setQuery(std::string(sql));
    // Replaces any statement already stored for the same text.
    m_cachedStatements.insert_or_assign(std::string(sql), std::move(statement));
}

void SQLDatabase::clearCachedStatements() {
    for (auto& [sql, statement] : m_cachedStatements) {
        // A statement still stepped by an open result set is that result set's
        // to finish; it is finalized when the result set lets it go.
        if (!statement->isBusyWithResultSet())
            statement->close();
    }
    // Busy statements are dropped from the map without being closed; their result sets still hold
    // them.
    m_cachedStatements.clear();
}

void SQLDatabase::closeOpenResultSets() {
    // Each close calls resultSetDidClose, which erases from m_openResultSets, so the loop walks a
    // copy.
    auto copy = m_openResultSets;
    for (SQLResultSet* resultSet : copy)
        resultSet->close();
    m_openResultSets.clear();
}

void SQLDatabase::resultSetDidClose(SQLResultSet* resultSet) {
    m_openResultSets.erase(resultSet);
}

void SQLDatabase::setShouldCacheStatements(bool value) {
    m_shouldCacheStatements = value;
    // The entries are dropped without the close that clearCachedStatements gives the idle ones.
    if (!value)
        m_cachedStatements.clear();
}

// One-value queries --------------------------------------------------------

std::optional<std::string> SQLDatabase::stringForQuery(std::string_view sql, std::initializer_list<SQLArg> args) {
    auto rs = executeQuery(sql, args);
    if (!rs || !rs->next())
        return std::nullopt;
    auto value = rs->stringForColumnIndex(0);
    rs->close();
    return value;
}

// No row and a stored 0 both give 0; the same holds for the long, bool and double forms below.
int SQLDatabase::intForQuery(std::string_view sql, std::initializer_list<SQLArg> args) {
    auto rs = executeQuery(sql, args);
    if (!rs || !rs->next())
        return 0;
    int value = rs->intForColumnIndex(0);
    rs->close();
    return value;
}

int64_t SQLDatabase::longForQuery(std::string_view sql, std::initializer_list<SQLArg> args) {
    auto rs = executeQuery(sql, args);
    if (!rs || !rs->next())
        return 0;
    int64_t value = rs->longForColumnIndex(0);
    rs->close();
    return value;
}

bool SQLDatabase::boolForQuery(std::string_view sql, std::initializer_list<SQLArg> args) {
    auto rs = executeQuery(sql, args);
    if (!rs || !rs->next())
        return false;
    bool value = rs->boolForColumnIndex(0);
    rs->close();
    return value;
}

double SQLDatabase::doubleForQuery(std::string_view sql, std::initializer_list<SQLArg> args) {
    auto rs = executeQuery(sql, args);
    if (!rs || !rs->next())
        return 0;
    double value = rs->doubleForColumnIndex(0);
    rs->close();
    return value;
}

std::optional<std::vector<uint8_t>> SQLDatabase::dataForQuery(std::string_view sql,
                                                              std::initializer_list<SQLArg> args) {
    auto rs = executeQuery(sql, args);
    if (!rs || !rs->next())
        return std::nullopt;
    auto value = rs->dataForColumnIndex(0);
    rs->close();
    return value;
}

std::optional<double> SQLDatabase::dateForQuery(std::string_view sql, std::initializer_list<SQLArg> args) {
    auto rs = executeQuery(sql, args);
    if (!rs || !rs->next())
        return std::nullopt;
    auto value = rs->dateForColumnIndex(0);
    rs->close();
    return value;
}

// Schema -------------------------------------------------------------------

bool SQLDatabase::tableExists(std::string_view tableName) {
    // Both names are compared in lower case, so "Book" finds the table book.
    auto rs = executeQuery("select [sql] from sqlite_master where [type] = 'table' and lower(name) = ?",
                           {lowercase(tableName)});
    if (!rs)
        return false;
    bool found = rs->next();
    rs->close();
    return found;
}

// Temporary objects are included, and SQLite's own sqlite_ objects are left out.
std::unique_ptr<SQLResultSet> SQLDatabase::getSchema() {
    return executeQuery("SELECT type, name, tbl_name, rootpage, sql FROM (SELECT * FROM sqlite_master UNION ALL SELECT "
                        "* FROM sqlite_temp_master) "
                        "WHERE type != 'meta' AND name NOT LIKE 'sqlite_%' ORDER BY tbl_name, type DESC, name");
}

std::unique_ptr<SQLResultSet> SQLDatabase::getTableSchema(std::string_view tableName) {
    // A pragma takes no parameters: the name goes in quoted, never as SQL.
    return executeQuery("PRAGMA table_info(" + quoteIdentifier(tableName) + ")");
}

bool SQLDatabase::columnExists(std::string_view tableName, std::string_view columnName) {
    std::string column = lowercase(columnName);
    // Each table_info row names a column in its `name` field, which is compared in lower case.
    auto rs = getTableSchema(lowercase(tableName));
    if (!rs)
        return false;
    bool found = false;
    while (rs->next()) {
        auto name = rs->stringForColumn("name");
        if (name && lowercase(*name) == column) {
            found = true;
            break;
        }
    }
    rs->close();
    return found;
}

// The text is only prepared, never run. When the retries for a busy database run out, it falls
// through and reports the last error as invalid.
bool SQLDatabase::validateSQL(std::string_view sql, SQLError* error) {
    if (!m_db)
        return false;
    m_inUse = true;
    SQLBusyRetry retry(this);
    bool valid = false;
    for (;;) {
        sqlite3_stmt* raw = nullptr;
        int rc = sqlite3_prepare_v2(m_db.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
        SQLiteStatementPtr statement(raw); // only checked, never run
        if (rc == SQLITE_OK) {
            valid = true;
            break;
        }
        if (isBusy(rc)) {
            if (retry.waitAndRetry("validateSQL", __LINE__))
                continue;
        }
        if (error) {
            error->code = lastErrorCode();
            error->message = lastErrorMessage();
        }
        break;
    }
    m_inUse = false;
    return valid;
}

} // namespace pw
