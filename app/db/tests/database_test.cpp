#include "quenra/db/database.h"

#include <filesystem>
#include <string>
#include <vector>

#include <SQLiteCpp/Statement.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quenra/testing/temp_dir.h"
#include "quenra/testing/temp_store.h"

namespace quenra {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

// Each row reads "type name sql", and coalesce turns a NULL sql into an empty string so getString
// never meets NULL; ordering by name makes two dumps comparable element by element, so a reopen
// can be shown to change nothing.
std::vector<std::string> schema_rows(SQLite::Database& db) {
  std::vector<std::string> rows;
  SQLite::Statement st(db, "SELECT type, name, coalesce(sql, '') FROM sqlite_master ORDER BY name");
  while (st.executeStep()) {
    rows.push_back(st.getColumn(0).getString() + " " + st.getColumn(1).getString() + " " + st.getColumn(2).getString());
  }
  return rows;
}

// Kept in name order to match the ORDER BY name of the table query, so the vector comparison needs
// no sort.
const std::vector<std::string> kTables = {"corrections",    "dyno_runs", "pistons", "sessions",
                                          "shim_inventory", "shocks",    "stacks",  "vehicles"};

TEST(OpenDatabase, FirstOpenCreatesTheEightEmptyTablesWithWalAndForeignKeys) {
  TempDir dir;
  const auto path = dir.file("quenra.sqlite");
  auto db = open_database(path);
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_TRUE(std::filesystem::exists(path));

  std::vector<std::string> tables;
  SQLite::Statement st(*db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  while (st.executeStep()) tables.push_back(st.getColumn(0).getString());
  EXPECT_EQ(tables, kTables);
  for (const auto& t : kTables) EXPECT_EQ(testing::row_count(*db, t), 0) << t;

  // Only the automatic indexes: the primary keys and the UNIQUE pair of shocks.
  SQLite::Statement idx(*db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
  // An index SQLite makes itself has NULL sql in sqlite_master, so a count of 0 here means no
  // CREATE INDEX statement was run; executeStep must come before getColumn.
  idx.executeStep();
  EXPECT_EQ(idx.getColumn(0).getInt(), 0);

  // foreign_keys is a per-connection setting, so reading 1 here shows that the connection
  // open_database returns has it switched on.
  EXPECT_EQ(db->execAndGet("PRAGMA journal_mode").getString(), "wal");
  EXPECT_EQ(db->execAndGet("PRAGMA foreign_keys").getInt(), 1);
}

TEST(OpenDatabase, ColumnsAreDeclaredAsTheRowsNeedThem) {
  TempDir dir;
  auto db = open_database(dir.file("quenra.sqlite"));
  ASSERT_TRUE(db.ok()) << db.error();

  // A vehicle without a year is allowed; verified defaults to 0.
  db->exec("INSERT INTO vehicles (id, make, model, year, json, updated_at) VALUES ('v', 'm', 'n', NULL, '{}', 1)");
  // verified is left out of the insert so that its default can be read back.
  db->exec("INSERT INTO shim_inventory (id, brand, od_mm, id_mm, thickness_mm) VALUES ('s', 'generic', 1.0, 2.0, 3.0)");
  EXPECT_EQ(db->execAndGet("SELECT verified FROM shim_inventory").getInt(), 0);

  // NOT NULL columns refuse a missing value.
  EXPECT_THROW(db->exec("INSERT INTO pistons (id, brand, name, calibration_state, backing_runs) "
                        "VALUES ('p', 'Fox', 'n', 'theoretical', 0)"),
               SQLite::Exception);

  // The pair vehicle_id, corner of shocks is unique: a repeat replaces the old row.
  db->exec("INSERT OR REPLACE INTO shocks (id, vehicle_id, corner, json) VALUES ('a', 'v', 'FrontLeft', '1')");
  // This insert clashes with row 'a' on the unique vehicle_id, corner pair, so OR REPLACE deletes
  // 'a' and inserts 'b', which leaves one row with id b.
  db->exec("INSERT OR REPLACE INTO shocks (id, vehicle_id, corner, json) VALUES ('b', 'v', 'FrontLeft', '2')");
  EXPECT_EQ(testing::row_count(*db, "shocks"), 1);
  EXPECT_EQ(db->execAndGet("SELECT id FROM shocks").getString(), "b");
}

TEST(OpenDatabase, SecondOpenKeepsSchemaAndRows) {
  TempDir dir;
  const auto path = dir.file("quenra.sqlite");
  std::vector<std::string> before;
  {
    // The inner scope closes this connection before the second open, so the second one sees the
    // file as a later run of the program would.
    auto db = open_database(path);
    ASSERT_TRUE(db.ok()) << db.error();
    db->exec(
        "INSERT INTO vehicles (id, make, model, year, json, updated_at) VALUES ('v1', 'Ford', 'Raptor', 2024, '{}', "
        "5)");
    db->exec(
        "INSERT INTO shim_inventory (id, brand, od_mm, id_mm, thickness_mm, verified) VALUES ('s1', 'generic', 52.8, "
        "12.7, 0.1524, 1)");
    before = schema_rows(*db);
  }
  auto db = open_database(path);
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(schema_rows(*db), before);
  EXPECT_EQ(testing::row_count(*db, "vehicles"), 1);
  EXPECT_EQ(db->execAndGet("SELECT model FROM vehicles WHERE id = 'v1'").getString(), "Raptor");
  EXPECT_EQ(testing::row_count(*db, "shim_inventory"), 1);
}

TEST(OpenDatabase, ExistingTableWithOtherColumnsIsLeftAlone) {
  TempDir dir;
  const auto path = dir.file("quenra.sqlite");
  {
    SQLite::Database raw(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // The pistons table is made first with other columns; open_database must neither fail on it
    // nor alter its rows, and must still create the tables that are missing, such as vehicles.
    raw.exec("CREATE TABLE pistons (id TEXT PRIMARY KEY, other TEXT); INSERT INTO pistons VALUES ('x', 'y')");
  }
  auto db = open_database(path);
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(db->execAndGet("SELECT other FROM pistons").getString(), "y");
  EXPECT_EQ(testing::row_count(*db, "vehicles"), 0);
}

TEST(OpenDatabase, FileThatIsNotADatabaseFailsAndIsNotChanged) {
  TempDir dir;
  const auto path = dir.file("quenra.sqlite");
  std::string bytes = "this is not an SQLite database, just some text that is long enough. ";
  // A 68-byte sentence doubled six times gives 64 copies, 4352 bytes, so the file is neither empty
  // nor short and cannot pass as a new database.
  for (int i = 0; i < 6; ++i) bytes += bytes;
  testing::write_file(path, bytes);

  auto db = open_database(path);
  ASSERT_FALSE(db.ok());
  EXPECT_THAT(db.error(), HasSubstr("file is not a database"));
  EXPECT_EQ(testing::read_file(path), bytes);
  // The directory holds only the file itself, so the failed open left no -wal or -journal file
  // beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
            1);  // no journal or WAL file left beside it
}

TEST(OpenDatabase, DirectoryInPlaceOfTheFileFailsWithThePath) {
  TempDir dir;
  const auto path = dir.file("quenra.sqlite");
  std::filesystem::create_directory(path);
  // The file inside makes the directory non-empty, so the checks below can show that open_database
  // neither removed nor replaced it.
  testing::write_file(path / "inside", "keep");

  auto db = open_database(path);
  ASSERT_FALSE(db.ok());
  EXPECT_THAT(db.error(), HasSubstr("unable to open database file: " + path.string()));
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(testing::read_file(path / "inside"), "keep");
}

TEST(OpenDatabase, MissingDirectoryFailsWithThePath) {
  TempDir dir;
  // dir.file("absent") is never created, and the last check shows that open_database does not
  // create missing parent directories either.
  const auto path = dir.file("absent") / "quenra.sqlite";
  auto db = open_database(path);
  ASSERT_FALSE(db.ok());
  EXPECT_THAT(db.error(), HasSubstr(": " + path.string()));
  EXPECT_FALSE(std::filesystem::exists(dir.file("absent")));
}

TEST(OpenDatabase, PathsSqliteWouldMisreadAreRefusedBeforeOpening) {
  TempDir dir;
  // std::string("\0x", 2) appends a NUL and an 'x'; read as a C string the path would stop at the
  // NUL and name "quenra", so the absence of that file shows the path was refused before any open.
  const std::string with_nul = dir.file("quenra").string() + std::string("\0x", 2);
  auto nul = open_database(std::filesystem::path(with_nul));
  ASSERT_FALSE(nul.ok());
  EXPECT_THAT(nul.error(), HasSubstr("NUL"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("quenra")));

  // 0xff never occurs in valid UTF-8; is_empty shows that no file of any name was created.
  auto bad = open_database(dir.file("quenra-\xff.sqlite"));
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error(), HasSubstr("UTF-8"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace quenra
