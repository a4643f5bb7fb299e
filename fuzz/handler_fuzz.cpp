// Feeds arbitrary command names and argument texts to the command handler over a temporary
// database. An input is up to eight calls, one a line: the name, a tab, the arguments text (a
// line without a tab is a name alone, called with {}). Every input starts on empty tables.
//
// Checked after every call: the answer is one success whose text is JSON, or one error with a
// text; the lock is free again. Checked after every input: every stored row still reads back as
// its record (a backup import refuses an element that is no piston) and the inventory still
// lists.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include <SQLiteCpp/Statement.h>

#include "quenra/commands/invoke.h"
#include "quenra/db/database.h"
#include "quenra/json/codec.h"
#include "quenra/records/all.h"
#include "quenra/testing/temp_store.h"

namespace {

using namespace quenra;

std::unique_ptr<testing::TempDir> g_dir;
std::unique_ptr<DbState> g_state;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "handler_fuzz: %s\n", what.c_str());
  std::abort();
}

void remove_dir() {
  g_state.reset();
  g_dir.reset();
}

void clear_tables() {
  g_state->db.exec(
      "DELETE FROM vehicles; DELETE FROM shocks; DELETE FROM pistons; DELETE FROM stacks; "
      "DELETE FROM dyno_runs; DELETE FROM sessions; DELETE FROM corrections; DELETE FROM shim_inventory;");
}

template <class T>
void check_rows(const char* table) {
  SQLite::Statement rows(g_state->db, std::string("SELECT id, json FROM ") + table);
  while (rows.executeStep()) {
    auto decoded = json::from_text<T>(rows.getColumn(1).getString());
    if (!decoded) {
      fail(std::string(table) + " row " + rows.getColumn(0).getString() +
           " does not read back: " + decoded.error().to_string());
    }
  }
}

void check_json_rows(const char* table) {
  SQLite::Statement rows(g_state->db, std::string("SELECT id, json FROM ") + table);
  while (rows.executeStep()) {
    if (!parse_json_value(rows.getColumn(1).getString())) {
      fail(std::string(table) + " row " + rows.getColumn(0).getString() + " is not JSON");
    }
  }
}

void check_answer(std::string_view command, const CommandAnswer& answer) {
  if (answer.ok) {
    if (!parse_json_value(answer.text)) fail("success of " + std::string(command) + " is not JSON: " + answer.text);
  } else if (answer.text.empty()) {
    fail("error of " + std::string(command) + " has no text");
  }
  if (!g_state->mutex.try_lock()) fail(std::string(command) + " left the lock held");
  g_state->mutex.unlock();
}

void check_store() {
  check_rows<Vehicle>("vehicles");
  check_rows<ShockSetup>("shocks");
  check_rows<Piston>("pistons");
  check_rows<StackSetup>("stacks");
  check_rows<DynoRun>("dyno_runs");
  check_rows<Diagnosis>("corrections");
  check_json_rows("sessions");
  const CommandAnswer inventory = invoke_handler(g_state.get(), "list_inventory", "{}");
  if (!inventory.ok) fail("inventory does not list: " + inventory.text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  try {
    g_dir = std::make_unique<testing::TempDir>();
    g_state.reset(new DbState{{}, testing::open_store(*g_dir)});
  } catch (const std::exception& e) {
    fail(e.what());
  }
  // Durability is of no interest here, speed is.
  g_state->db.exec("PRAGMA synchronous=OFF");
  std::atexit(remove_dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  clear_tables();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (int call = 0; call < 8 && !input.empty(); ++call) {
    const std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    const std::size_t tab = line.find('\t');
    const std::string_view command = line.substr(0, tab);
    const std::string_view args = tab == std::string_view::npos ? std::string_view("{}") : line.substr(tab + 1);
    const CommandAnswer answer = invoke_handler(g_state.get(), command, args);
    check_answer(command, answer);
  }
  check_store();
  return 0;
}
