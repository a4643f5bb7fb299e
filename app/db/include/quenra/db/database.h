#pragma once
// The program's one SQLite file: opening it with its pragmas and creating its eight tables.
// The connection is SQLiteCpp's `SQLite::Database`, which the store's readers and writers take;
// every statement of the program is theirs. This header also brings in the rest of the store's
// surface.
//
// The readers, the writers and the backup answer SQLite's failures as their error, SQLite's
// message, all but its want of memory: that is std::bad_alloc (see sqlite_guarded, sql.h).
#include <filesystem>
#include <string>

#include <SQLiteCpp/Database.h>

#include "quenra/result.h"

namespace quenra {

// Opens (creating when absent) the database file read-write, with URI names and without
// SQLite's own mutex (the caller's lock guards the connection), a busy timeout of
// kBusyTimeoutMs (busy_wait.h), journal_mode WAL and foreign_keys ON, and creates any of the
// eight tables that is missing.
// Existing tables and rows are left as they are. The error is SQLite's message (for a file
// that cannot be opened followed by ": " and the path), or why the path cannot be used.
Result<SQLite::Database> open_database(const std::filesystem::path& path);

}  // namespace quenra

#include "quenra/db/backup.h"
#include "quenra/db/busy_wait.h"
#include "quenra/db/call_transaction.h"
#include "quenra/db/ids.h"
#include "quenra/db/readers.h"
#include "quenra/db/storable.h"
#include "quenra/db/writers.h"
