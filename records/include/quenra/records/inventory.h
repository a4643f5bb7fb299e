#pragma once
// A shim of the inventory, and the calibration backup of all stored pistons.
#include <cstdint>
#include <string>
#include <vector>

#include "quenra/json/codec.h"

namespace quenra {

// Dimensions in millimetres, unlike the physics records.
struct InventoryRow {
  std::string id;
  std::string brand;
  double od_mm = 0.0;
  double id_mm = 0.0;
  double thickness_mm = 0.0;
  bool verified = false;
  bool operator==(const InventoryRow&) const = default;
};

// Each piston is a stored piston's JSON held raw and unchanged; the import reads each one itself.
struct CalibrationBackup {
  std::uint32_t version = 1;
  std::vector<json::FreedValue> pistons;
  bool operator==(const CalibrationBackup&) const = default;
};

namespace json {

template <>
struct Record<InventoryRow> {
  static constexpr std::string_view expected = "struct InventoryRow";
  static constexpr auto fields = std::tuple{
      required("id", &InventoryRow::id),
      required("brand", &InventoryRow::brand),
      required("od_mm", &InventoryRow::od_mm),
      required("id_mm", &InventoryRow::id_mm),
      required("thickness_mm", &InventoryRow::thickness_mm),
      required("verified", &InventoryRow::verified),
  };
};

template <>
struct Record<CalibrationBackup> {
  static constexpr std::string_view expected = "struct CalibrationBackup";
  static constexpr auto fields = std::tuple{
      required("version", &CalibrationBackup::version),
      required("pistons", &CalibrationBackup::pistons),
  };
};

}  // namespace json

// Both travel only between the commands and the page: written, and read from arguments. A
// backup's raw pistons are written compactly with object keys in ascending byte order and
// each number in the class it was parsed as.
QUENRA_JSON_SHARED(InventoryRow);
QUENRA_JSON_SHARED(CalibrationBackup);
QUENRA_JSON_NAMED(InventoryRow, inventory_row, to_json, to_json_text, from_json_value);
QUENRA_JSON_NAMED(CalibrationBackup, calibration_backup, to_json_text, from_json_value);
}  // namespace quenra
