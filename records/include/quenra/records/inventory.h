#pragma once
// A shim of the inventory, and the calibration backup of all stored pistons.
#include <cstdint>
#include <string>
#include <vector>

#include "quenra/json/describe.h"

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
  std::vector<JsonValue> pistons;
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
}  // namespace quenra
