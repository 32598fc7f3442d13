/*
 * Stores and reads the site's messages in the main database's `message` table and derives each
 * message's short title. readMessages and runMessageUpdate open a fresh connection per call and
 * give nullopt or false when it cannot be opened. messageRecord turns one row of MessageColumns
 * into a record, and the list methods pair it with different filters. saveMessage writes a whole
 * batch of notices inside a single transaction, and titleForMessage, with sequenceOf, cuts the
 * title from the message text by UTF-16 length.
 */
#include "foundation/db/MessageTB.h"

#include "foundation/db/MainDB.h"
#include "foundation/db/SQLDatabase.h"
#include "foundation/db/SQLResultSet.h"
#include "foundation/db/TableAccess.h"

namespace pw {

namespace {

using core::Value;

// Measured in UTF-16 units, not bytes; see titleForMessage.
constexpr size_t TitleLength = 10;

// Each list query appends its own where and order by clauses to this text; messageRecord reads its
// columns by these indexes.
constexpr const char* MessageColumns =
    "select NotifyId, Title, MType, IsRead, SaveTime, CreateDate, ExpireDate, Type, Status, UserId, "
    "Message, Key, Value, ClientType from message";

Value messageText(const SQLResultSet& rs, int index) {
    return Value(rs.stringForColumnIndex(index).value_or(std::string()));
}

Value messageInteger(const SQLResultSet& rs, int index) {
    return Value(rs.longLongIntForColumnIndex(index));
}

// Every index here matches the column's position in MessageColumns; text columns go through
// messageText so that NULL becomes an empty text.
Value messageRecord(SQLResultSet& rs) {
    return Value(Value::Map{
        {"nid", messageInteger(rs, 0)},
        {"title", messageText(rs, 1)},
        {"mtype", messageInteger(rs, 2)},
        {"read", messageInteger(rs, 3)},
        {"savetime", messageInteger(rs, 4)},
        {"createDate", messageInteger(rs, 5)},
        {"expireDate", messageInteger(rs, 6)},
        {"type", messageInteger(rs, 7)},
        {"status", messageInteger(rs, 8)},
        {"uid", messageInteger(rs, 9)},
        {"message", messageText(rs, 10)},
        {"key", messageText(rs, 11)},
        {"value", messageText(rs, 12)},
        {"clientType", messageInteger(rs, 13)},
    });
}

// `make` is a plain function pointer, so only capture-free lambdas such as the one in
// getAllReadMessageTitle can be passed.
std::optional<Value::Array> readMessages(std::string_view sql, std::initializer_list<SQLArg> args,
                                         Value (*make)(SQLResultSet&)) {
    auto db = TableAccess::open(MainDB::mainDBPath());
    if (!db)
        return std::nullopt;
    return TableAccess::readRows(*db, sql, args, make);
}

bool runMessageUpdate(std::string_view sql, std::initializer_list<SQLArg> args) {
    auto db = TableAccess::open(MainDB::mainDBPath());
    if (!db)
        return false;
    return db->executeUpdate(sql, args);
}

// Length in bytes of the UTF-8 sequence led by `lead`, and its UTF-16 units.
void sequenceOf(unsigned char lead, size_t& bytes, size_t& units) {
    // ASCII and the two- and three-byte sequences (up to U+FFFF) are one UTF-16 unit each;
    // four-byte sequences lie beyond U+FFFF and take a surrogate pair.
    if (lead < 0x80) {
        bytes = 1;
        units = 1;
    } else if ((lead & 0xE0) == 0xC0) {
        bytes = 2;
        units = 1;
    } else if ((lead & 0xF0) == 0xE0) {
        bytes = 3;
        units = 1;
    } else if ((lead & 0xF8) == 0xF0) {
        bytes = 4;
        units = 2;
    } else {
        // Continuation bytes met as a lead, and bytes 0xF8 and above, land here.
        bytes = 1; // a stray byte counts as one character
        units = 1;
    }
}

} // namespace

// The message is walked one sequence at a time, and the cut falls at a sequence boundary. Twelve
// ASCII letters give the first 10 bytes. Ten three-byte characters give all 30 bytes. Nine ASCII
// letters followed by a four-byte character give only the nine letters, since the pair would make
// 11 units.
std::string MessageTB::titleForMessage(std::string_view message) {
    size_t units = 0;
    size_t at = 0;
    while (at < message.size()) {
        size_t bytes = 0;
        size_t width = 0;
        sequenceOf(static_cast<unsigned char>(message[at]), bytes, width);
        // Stops before a character that would pass the limit rather than cutting it in half.
        if (units + width > TitleLength)
            break;
        units += width;
        // A sequence cut short at the end of the text counts only its remaining bytes, so `at`
        // never passes the size.
        at += std::min(bytes, message.size() - at);
    }
    return std::string(message.substr(0, at));
}

// One `now` is used as SaveTime for the whole batch. A failed insert returns false from the
// lambda, which ends the loop and reports the failure to TableAccess::inTransaction.
bool MessageTB::saveMessage(const core::Value::Array& notices) {
    auto db = TableAccess::open(MainDB::mainDBPath());
    if (!db)
        return false;
    int64_t now = TableAccess::nowSeconds();
    return TableAccess::inTransaction(*db, [&] {
        for (const Value& notice : notices) {
            const Value& message = notice["Message"];
            // Only text messages are shortened; any other Message value, such as a missing one, is
            // stored as the title unchanged.
            Value title = message.isString() ? Value(titleForMessage(*message.stringPtr())) : message;
            // NotifyId is the table's primary key, so `insert or replace` overwrites a notice
            // already stored with the same id, and IsRead goes back to 0.
            bool ok =
                db->executeUpdate("insert or replace into message(Title, MType, IsRead, SaveTime, NotifyId, "
                                  "CreateDate, ExpireDate, Type, Status, UserId, "
                                  "Message, Key, Value, ClientType) values(?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                  {title, SiteMessageType, now, notice["NotifyId"], notice["CreateDate"],
                                   notice["ExpireDate"], notice["Type"], notice["Status"], notice["UserId"], message,
                                   notice["Key"], notice["Value"], notice["ClientType"]});
            if (!ok)
                return false;
        }
        return true;
    });
}

bool MessageTB::removeMessageWithNotifyId(int64_t notifyId) {
    return runMessageUpdate("delete from message where NotifyId = ?", {notifyId});
}

bool MessageTB::removeMessageWithType(int messageType) {
    return runMessageUpdate("delete from message where MType = ?", {messageType});
}

bool MessageTB::setMessageReadWithId(int64_t notifyId) {
    return runMessageUpdate("update message set IsRead = 1 where NotifyId = ?", {notifyId});
}

std::optional<core::Value::Array> MessageTB::getAllReadMessageTitle() {
    // The three filter constants are numbers written into the text, and no argument is bound. Read
    // and unread rows are both listed, with `read` carrying the flag.
    return readMessages(
        "select NotifyId, Title, IsRead, CreateDate from message where MType = " +
            std::to_string(MessageListFilter::MType) + " and ClientType = " +
            std::to_string(MessageListFilter::ClientType) + " and Type = " + std::to_string(MessageListFilter::Type) +
            " order by CreateDate desc",
        {}, [](SQLResultSet& rs) {
            return Value(Value::Map{{"nid", messageInteger(rs, 0)},
                                    {"title", messageText(rs, 1)},
                                    {"read", messageInteger(rs, 2)},
                                    {"createDate", messageInteger(rs, 3)}});
        });
}

std::optional<core::Value::Array> MessageTB::getAllMessage() {
    return readMessages(std::string(MessageColumns) + " order by CreateDate desc", {}, messageRecord);
}

std::optional<core::Value::Array> MessageTB::getAllMessageWithType(int messageType) {
    return readMessages(std::string(MessageColumns) + " where MType = ? order by CreateDate desc", {messageType},
                        messageRecord);
}

// NotifyId is the primary key, so there is at most one row. nullopt means the file could not be
// read, and an empty map means there is no such message.
std::optional<core::Value> MessageTB::getMessageWithNotifyId(int64_t notifyId) {
    auto rows = readMessages(std::string(MessageColumns) + " where NotifyId = ?", {notifyId}, messageRecord);
    if (!rows)
        return std::nullopt;
    if (rows->empty())
        return Value::map();
    return std::move(rows->front());
}

} // namespace pw
