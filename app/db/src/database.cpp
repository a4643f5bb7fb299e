/*
 * Checks the path, opens the connection with kOpenFlags and the plain busy timeout, switches on
 * extended result codes, sets WAL journaling and foreign keys, then runs the schema batch; every
 * failure comes back as an Err with SQLite's message.
 */
#include "quenra/db/database.h"

#include <optional>

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>

#include "quenra/db/busy_wait.h"
#include "quenra/json/utf8.h"
#include "schema.h"

namespace quenra {

namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

}  // namespace

Result<SQLite::Database> open_database(const std::filesystem::path& path) {
  // SQLite takes a NUL-terminated UTF-8 name; refuse what it would misread.
  const std::string& name = path.native();
  if (name.find('\0') != std::string::npos) {
    return Err{std::string("database path holds a NUL character")};
  }
  if (!json::is_valid_utf8(name)) {
    return Err{std::string("database path is not valid UTF-8")};
  }

  // Held in an optional so the throwing constructor can sit inside the try and the open connection
  // can still be moved out at the end.
  std::optional<SQLite::Database> db;
  try {
    db.emplace(name.c_str(), kOpenFlags, kBusyTimeoutMs);
  } catch (const SQLite::Exception& e) {
    std::string message = e.what();
    // The low byte is the primary result code, so any extended form of SQLITE_CANTOPEN also gets
    // the path appended.
    if ((e.getErrorCode() & 0xff) == SQLITE_CANTOPEN) message += ": " + name;
    return Err{std::move(message)};
  }
  // Any failure below drops `db`, which closes the connection.
  try {
    sqlite3_extended_result_codes(db->getHandle(), 1);
    db->exec("PRAGMA journal_mode=WAL");
    db->exec("PRAGMA foreign_keys=ON");
    db->exec(db_detail::schema_batch);
  } catch (const SQLite::Exception& e) {
    return Err{std::string(e.what())};
  }
  return std::move(*db);
}

}  // namespace quenra
