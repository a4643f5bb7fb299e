// Prints the page's record types (ui/src/lib/records.ts) from the C++ record declarations.
//   quenra_records_ts                 print them
//   quenra_records_ts --write FILE    write them to FILE
//   quenra_records_ts --check FILE    fail, saying how to regenerate, when FILE differs
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "quenra/records/all.h"
#include "ts_emitter.h"

namespace {

using namespace quenra;

// What the page makes of the declarations.
struct PagePolicy {
  // Computed answers: a number that was not finite arrives as null, and a screen has to deal
  // with it. Records the page builds itself keep plain numbers.
  using may_be_null = ts::TypeList<VelocityGrid, ZoneBoundaries, DampingCurve, DynoRun, CornerTarget, WorstRegion,
                                   StackSuggestion, Finding, CorrectionResult>;
  // The Vehicle Library edits the axle split as a record of its own.
  using own_name = ts::TypeList<MassAxleSplit>;
  static constexpr auto text_enums = std::tuple{ts::TextEnum<&CorrectionResult::calibration_state, CalibrationState>{}};
  static constexpr auto notes = std::tuple{
      ts::Note<&DampingCurve::rebound_n>{"Rebound forces as magnitudes (positive); the plot flips their sign."},
      ts::Note<&CalibrationBackup::pistons>{"Stored piston JSON values, passed through whole."},
  };
};

constexpr std::string_view kHeader =
    R"(// Generated from the C++ record declarations (records/include/quenra/records) by
// quenra_records_ts; do not edit. Regenerate: cmake --build build --target records_ts
//
// The JSON forms of the back end's records, as the commands send and take them.
// Every value is SI (m, m², m/s, N, N/m, Pa, kg) except tire pressures (kPa),
// the mount angle (degrees) and the shim inventory (mm).
//
// The back end writes a number that is not finite as null. Records the page
// builds itself use `number`; computed answers use `MaybeNumber` so that a
// screen has to deal with the absent value instead of reading a fake zero.

export type MaybeNumber = number | null;
)";

std::string page_types() {
  ts::Emitter<PagePolicy> e;
  e.declare<Vehicle, ShockSetup, Piston, StackSetup, DynoRun, TargetConfig, CornerTarget, StackSuggestion, Diagnosis,
            CorrectionResult, ShimOption, InventoryRow, CalibrationBackup>();
  return std::string(kHeader) + e.text();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string types = page_types();
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (argc == 1) {
    std::cout << types;
    return 0;
  }
  if (argc != 3 || (mode != "--write" && mode != "--check")) {
    std::cerr << "usage: quenra_records_ts [--write FILE | --check FILE]\n";
    return 2;
  }
  const std::string path = argv[2];
  if (mode == "--write") {
    std::ofstream out(path, std::ios::binary);
    out << types;
    if (!out.flush()) {
      std::cerr << "cannot write " << path << "\n";
      return 1;
    }
    return 0;
  }
  std::ifstream in(path, std::ios::binary);
  const std::string current((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (current == types) return 0;
  std::istringstream want(types), have(current);
  std::string want_line, have_line;
  int line = 0;
  while (true) {
    ++line;
    const bool more_want = static_cast<bool>(std::getline(want, want_line));
    const bool more_have = static_cast<bool>(std::getline(have, have_line));
    if (!more_want && !more_have) break;
    if (!more_want || !more_have || want_line != have_line) {
      const auto shown = [](bool more, const std::string& text) { return more ? "\"" + text + "\"" : "the end"; };
      std::cerr << path << ":" << line << ": expected " << shown(more_want, want_line) << ", found "
                << shown(more_have, have_line) << "\n";
      break;
    }
  }
  std::cerr << path << " does not match the C++ record declarations; regenerate it with:\n"
            << "  cmake --build build --target records_ts\n";
  return 1;
}
