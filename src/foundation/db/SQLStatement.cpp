/*
 * Keeps a process-wide, mutex-guarded set of the raw sqlite3_stmt handles held by SQLStatement
 * objects, so isOwnedHandle can tell whether a handle belongs to one. The constructor and
 * setStatement add a handle, and close removes it before the pointer lets go. The destructor, move
 * assignment and setStatement all call close.
 */
#include "foundation/db/SQLStatement.h"

#include <sqlite3.h>

#include <mutex>
#include <unordered_set>
#include <utility>

namespace pw {

namespace {
std::mutex& ownedStatementsLock() {
    static std::mutex lock;
    return lock;
}
std::unordered_set<sqlite3_stmt*>& ownedStatementHandles() {
    static std::unordered_set<sqlite3_stmt*> handles;
    return handles;
}
// Null handles are ignored, so closing an empty statement leaves the set unchanged.
void markStatementOwned(sqlite3_stmt* handle, bool owned) {
    if (!handle)
        return;
    std::lock_guard guard(ownedStatementsLock());
    if (owned)
        ownedStatementHandles().insert(handle);
    else
        ownedStatementHandles().erase(handle);
}
} // namespace

bool SQLStatement::isOwnedHandle(sqlite3_stmt* handle) {
    std::lock_guard guard(ownedStatementsLock());
    return ownedStatementHandles().count(handle) != 0;
}

SQLStatement::SQLStatement(SQLiteStatementPtr statement, std::string query)
    : m_statement(std::move(statement)), m_query(std::move(query)) {
    markStatementOwned(m_statement.get(), true);
}

SQLStatement::~SQLStatement() {
    close();
}

// The moved-from object loses its handle and its busy flag. Its handle stays registered, now held
// by this object.
SQLStatement& SQLStatement::operator=(SQLStatement&& other) noexcept {
    if (this != &other) {
        close();
        m_statement = std::move(other.m_statement);
        m_query = std::move(other.m_query);
        m_useCount = other.m_useCount;
        m_busyWithResultSet = std::exchange(other.m_busyWithResultSet, false);
    }
    return *this;
}

void SQLStatement::setStatement(SQLiteStatementPtr statement) {
    // When the same handle is passed again, releasing it keeps this second owner from destroying a
    // handle that m_statement still holds.
    if (statement.get() == m_statement.get()) {
        (void)statement.release(); // already held here
        return;
    }
    close();
    m_statement = std::move(statement);
    markStatementOwned(m_statement.get(), true);
}

void SQLStatement::close() {
    // The handle is unregistered before it is freed, so a later statement created at the same
    // address is not mistaken for an existing owner.
    markStatementOwned(m_statement.get(), false);
    m_statement.reset();
    m_busyWithResultSet = false;
}

void SQLStatement::reset() {
    if (m_statement)
        sqlite3_reset(m_statement.get());
}

std::string SQLStatement::description() const {
    return "SQLStatement " + std::to_string(m_useCount) + " hit(s) for query " + m_query;
}

} // namespace pw
