// Prints the page's TypeScript from the C++ declarations: the records' JSON forms
// (ui/src/lib/records.ts) and the command layer's contract (ui/src/lib/commands.ts).
//   quenra_page_ts --write DIR    write DIR/records.ts and DIR/commands.ts
//   quenra_page_ts --check DIR    fail, saying how to regenerate, when either file differs
#include <cctype>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "quenra/commands/invoke.h"
#include "quenra/commands/table.h"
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

constexpr std::string_view kRecordsHeader =
    R"(// Generated from the C++ record declarations (records/include/quenra/records) by
// quenra_page_ts; do not edit. Regenerate: cmake --build build --target page_ts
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

constexpr std::string_view kCommandsHeader =
    R"(// Generated from the back end's command table (app/commands/include/quenra/commands/table.h)
// by quenra_page_ts; do not edit. Regenerate: cmake --build build --target page_ts
//
// Each command with its arguments object (the keys the back end reads, each with its type) and
// the type of its answer. A command without arguments takes {}.
)";

constexpr std::size_t kLineWidth = 120;

// The names a TypeScript type expression refers to: its identifiers that start upper-case.
void collect_names(std::string_view type, std::set<std::string>& names) {
  std::size_t i = 0;
  while (i < type.size()) {
    std::size_t end = i;
    while (end < type.size() && (std::isalnum(static_cast<unsigned char>(type[end])) || type[end] == '_')) ++end;
    if (end == i) {
      ++i;
      continue;
    }
    if (std::isupper(static_cast<unsigned char>(type[i]))) names.emplace(type.substr(i, end - i));
    i = end;
  }
}

class CommandPrinter {
 public:
  explicit CommandPrinter(ts::Emitter<PagePolicy>& types) : types_(types) {}

  template <auto Body, std::size_t N>
  void add(const commands::Command<Body, N>& command) {
    using Signature = typename commands::Command<Body, N>::signature;
    // "{ vehicleId: string; corner: Corner }" and "\"vehicleId\", \"corner\"".
    std::string args = N == 0 ? "Record<string, never>" : "{ ";
    std::string keys;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (
          [&] {
            if (I > 0) {
              args += "; ";
              keys += ", ";
            }
            args += command.keys[I];
            args += ": ";
            args += type<std::tuple_element_t<I, typename Signature::Args>>();
            keys += '"';
            keys += command.keys[I];
            keys += '"';
          }(),
          ...);
    }
    (std::make_index_sequence<N>{});
    if (N > 0) args += " }";
    const std::string answer = type<typename Signature::Answer>();
    const std::string name(command.name);
    std::string line = "  " + name + ": { args: " + args + "; answer: " + answer + " };\n";
    if (line.size() > kLineWidth + 1) {
      line = "  " + name + ": {\n    args: " + args + ";\n    answer: " + answer + ";\n  };\n";
    }
    contract_ += line;
    keys_ += "  " + name + ": [" + keys + "],\n";
  }

  std::string text() const {
    std::string imports = "import type { ";
    std::string listed = "import type {\n";
    for (const auto& name : names_) {
      imports += name + (&name == &*names_.rbegin() ? " } from \"./records\";\n" : ", ");
      listed += "  " + name + ",\n";
    }
    if (imports.size() > kLineWidth + 1) imports = listed + "} from \"./records\";\n";
    std::string out(kCommandsHeader);
    out += "\n" + imports;
    out += "\nexport interface Commands {\n" + contract_ + "}\n";
    out += R"(
export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]["args"];
export type CommandAnswer<C extends CommandName> = Commands[C]["answer"];

/** Each command's argument keys, in the order the back end decodes them. */
export const COMMAND_KEYS: { readonly [C in CommandName]: readonly (keyof CommandArgs<C>)[] } = {
)";
    out += keys_ + "};\n";
    out += "\n/** The largest arguments body, in bytes, that a command call may carry; a larger one is refused. */\n";
    out += "export const MAX_ARGUMENTS_BYTES = " + std::to_string(kMaxCommandBodyBytes) + ";\n";
    return out;
  }

 private:
  template <class T>
  std::string type() {
    std::string text = "null";  // what a body that answers std::monostate sends
    if constexpr (!std::is_same_v<T, std::monostate>) text = types_.use<T>();
    collect_names(text, names_);
    return text;
  }

  ts::Emitter<PagePolicy>& types_;
  std::set<std::string> names_;
  std::string contract_;
  std::string keys_;
};

struct PageFiles {
  std::string records;
  std::string commands;
};

PageFiles page_files() {
  ts::Emitter<PagePolicy> types;
  types.declare<Vehicle, ShockSetup, Piston, StackSetup, DynoRun, TargetConfig, CornerTarget, StackSuggestion,
                Diagnosis, CorrectionResult, ShimOption, InventoryRow, CalibrationBackup>();
  // Every type a command takes or answers is declared in records.ts too, after those above.
  CommandPrinter commands(types);
  std::apply([&](const auto&... command) { (commands.add(command), ...); }, commands::kCommands);
  return {std::string(kRecordsHeader) + types.text(), commands.text()};
}

// Empty when `path` holds `want`; else where and how it differs.
std::string difference(const std::string& path, const std::string& want) {
  std::ifstream in(path, std::ios::binary);
  const std::string have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (have == want) return "";
  std::istringstream want_lines(want), have_lines(have);
  std::string want_line, have_line;
  for (int line = 1;; ++line) {
    const bool more_want = static_cast<bool>(std::getline(want_lines, want_line));
    const bool more_have = static_cast<bool>(std::getline(have_lines, have_line));
    if (!more_want && !more_have) break;
    if (!more_want || !more_have || want_line != have_line) {
      const auto shown = [](bool more, const std::string& text) { return more ? "\"" + text + "\"" : "the end"; };
      return path + ":" + std::to_string(line) + ": expected " + shown(more_want, want_line) + ", found " +
             shown(more_have, have_line);
    }
  }
  return path + ": differs";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (argc != 3 || (mode != "--write" && mode != "--check")) {
    std::cerr << "usage: quenra_page_ts --write DIR | --check DIR\n";
    return 2;
  }
  const std::string dir = argv[2];
  const PageFiles files = page_files();
  const std::pair<std::string, const std::string*> outputs[] = {{dir + "/records.ts", &files.records},
                                                                {dir + "/commands.ts", &files.commands}};
  int status = 0;
  for (const auto& [path, text] : outputs) {
    if (mode == "--write") {
      std::ofstream out(path, std::ios::binary);
      out << *text;
      if (!out.flush()) {
        std::cerr << "cannot write " << path << "\n";
        status = 1;
      }
    } else if (const std::string why = difference(path, *text); !why.empty()) {
      std::cerr << why << "\n"
                << path << " does not match the C++ declarations; regenerate it with:\n"
                << "  cmake --build build --target page_ts\n";
      status = 1;
    }
  }
  return status;
}
