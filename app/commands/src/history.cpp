#include "quenra/commands/history.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quenra/commands/invoke.h"
#include "quenra/commands/page_json.h"
#include "quenra/db/database.h"
#include "quenra/json/raw.h"

namespace quenra::commands {
namespace {

// The page saves a backup as a file, the answer written by JSON.stringify with two-space
// indentation, and imports one by sending {"backup": <the parsed file>}. It refuses a file over
// the command body bound before reading it, and both back ends refuse a larger body, so a
// backup is exported only when both fit: every file the export leads to can be imported back.
std::optional<std::string> import_refusal(CalibrationBackup& backup) {
  json::FreedValue freed(JsonValue::object());  // let go without allocating
  JsonValue& args = freed.value;
  JsonValue& held = args["backup"] = JsonValue::object();  // the backup as the page holds it
  held["version"] = backup.version;
  auto& pistons = (held["pistons"] = JsonValue::array()).get_ref<JsonValue::array_t&>();
  // Measured in place: the pistons are lent to the value and given back, never copied (both
  // moves allocate nothing once the room for them is taken).
  struct Lent {
    std::vector<json::FreedValue>& owner;
    JsonValue::array_t& borrower;
    Lent(std::vector<json::FreedValue>& o, JsonValue::array_t& b) : owner(o), borrower(b) {
      borrower.reserve(owner.size());
      for (json::FreedValue& piston : owner) borrower.push_back(std::move(piston.value));
    }
    ~Lent() {
      for (std::size_t i = 0; i < borrower.size(); ++i) owner[i].value = std::move(borrower[i]);
    }
  } lent(backup.pistons, pistons);
  const std::uint64_t file = page_json_length(held, 2);
  const std::uint64_t body = page_json_length(args, 0);
  const std::uint64_t largest = std::max(file, body);
  if (largest <= kMaxCommandBodyBytes) return std::nullopt;
  std::string text = "the calibration backup would be ";
  text += std::to_string(largest);
  text += " bytes; at most ";
  text += std::to_string(kMaxCommandBodyBytes / (1024 * 1024));
  text += " MiB can be imported back";
  return text;
}

}  // namespace

Result<std::vector<DynoRun>> list_runs(DbState& state, const std::string& vehicle_id) {
  return quenra::list_runs(state.db, vehicle_id);
}

Result<CalibrationBackup> export_calibration(DbState& state) {
  auto backup = export_pistons(state.db);
  if (!backup) return backup;
  if (auto refusal = import_refusal(*backup)) return Err{std::move(*refusal)};
  return backup;
}

Result<std::uint64_t> import_calibration(DbState& state, const CalibrationBackup& backup) {
  return import_pistons(state.db, backup);
}

}  // namespace quenra::commands
