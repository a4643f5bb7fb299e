// args_parse_cost against what parsing, decoding and running a call really hold at their peak,
// measured by counting every block this test binary allocates (counting_heap.h) and SQLite's
// own high-water mark, over a table of argument shapes. Each shape's text is a few hundred KiB,
// smaller than a body that is large by its size alone, where the bound decides: what a call
// holds grows with its text, so a larger one shows the same ratio.
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "quenra/json/parse.h"
#include "quenra/testing/counting_heap.h"
#include "quenra/testing/repeated.h"

namespace quenra::testing {
namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;
constexpr std::size_t kFixedPart = std::size_t{64} << 10;

// Elements making up about `bytes` of text, each from its index.
std::string elements(std::size_t bytes, const std::function<std::string(std::size_t)>& element) {
  std::string out;
  out.reserve(bytes + 256);
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    if (i > 0) out += ',';
    out += element(i);
  }
  return out;
}

struct Shape {
  std::string name;
  std::string command;  // the command the arguments are sent to
  std::string args;
};

class ParseCostTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    store_vehicle_with_shock();
  }

  // A backup of the seeded pistons, copied under new ids up to about `bytes`.
  std::string real_backup(std::size_t bytes) {
    const nlohmann::json exported = ok_json("export_calibration");
    nlohmann::json backup = {{"version", 1}, {"pistons", nlohmann::json::array()}};
    std::size_t size = 0;
    for (std::size_t i = 0; size < bytes; ++i) {
      nlohmann::json piston = exported["pistons"][i % exported["pistons"].size()];
      piston["id"] = "piston-" + std::to_string(i);
      piston["name"] = "Copied piston number " + std::to_string(i);
      size += piston.dump().size() + 1;
      backup["pistons"].push_back(std::move(piston));
    }
    return "{\"backup\":" + backup.dump() + "}";
  }

  // A dyno run with `bytes` of raw samples, as a measured run carries them.
  static std::string run_with_samples(std::size_t bytes) {
    const std::string samples = elements(bytes, [](std::size_t i) {
      const double t = 0.0005 * static_cast<double>(i);
      return R"({"time_s":)" + std::to_string(t) + R"(,"position_m":0.0123456,"velocity_mps":)" +
             std::to_string(0.001 * static_cast<double>(i % 2000)) + R"(,"force_n":)" + std::to_string(i % 5000) +
             ".25}";
    });
    std::string run = run_json("run-samples");
    run.replace(run.find("\"samples\":[]"), 12, "\"samples\":[" + samples + "]");
    return import_args(run);
  }

  std::vector<Shape> shapes() {
    const std::size_t big = MiB / 2;
    const std::size_t mid = MiB / 4;
    std::vector<Shape> table;
    const std::string empty_objects = repeated("{}", big / 3);
    table.push_back({"a backup of empty objects", "import_calibration",
                     "{\"backup\":{\"version\":1,\"pistons\":[" + empty_objects + "]}}"});
    table.push_back({"empty objects beside an id", "get_vehicle", "{\"id\":\"x\",\"a\":[" + empty_objects + "]}"});
    table.push_back(
        {"empty arrays beside an id", "get_vehicle", "{\"id\":\"x\",\"a\":[" + repeated("[]", big / 3) + "]}"});
    table.push_back({"a backup of numbers", "import_calibration",
                     "{\"backup\":{\"version\":1,\"pistons\":[" + repeated("0", big / 2) + "]}}"});
    table.push_back({"numbers of every class", "save_vehicle", "{\"vehicle\":[" + elements(mid, [](std::size_t i) {
                                                                 return i % 3 == 0   ? std::to_string(i)
                                                                        : i % 3 == 1 ? "-1.5e-7"
                                                                                     : "-42";
                                                               }) + "]}"});
    table.push_back({"many short strings", "import_calibration",
                     "{\"backup\":{\"version\":1,\"pistons\":[" + repeated("\"ab\"", big / 5) + "]}}"});
    table.push_back(
        {"strings just too long to be held inline", "import_calibration",
         "{\"backup\":{\"version\":1,\"pistons\":[" + repeated("\"" + std::string(16, 's') + "\"", mid / 19) + "]}}"});
    table.push_back({"a long string", "get_vehicle", "{\"id\":\"" + std::string(mid, 'v') + "\"}"});
    std::string noted = vehicle_json("veh-noted");
    noted.replace(noted.find("\"notes\":\"\""), 10, "\"notes\":\"" + std::string(mid, 'n') + "\"");
    table.push_back({"a vehicle with long notes", "save_vehicle", "{\"vehicle\":" + noted + "}"});
    table.push_back({"a long string a variant does not know", "get_shock",
                     "{\"vehicleId\":\"veh-1\",\"corner\":\"" + std::string(mid, 'c') + "\"}"});
    table.push_back({"a stored string of escapes", "save_inventory_row",
                     "{\"row\":{\"id\":\"" + repeated("\\n", mid / 3) +
                         "\",\"brand\":\"b\",\"od_mm\":1,\"id_mm\":1,\"thickness_mm\":1,\"verified\":true}}"});
    table.push_back({"a long string of two-byte characters", "delete_vehicle",
                     "{\"id\":\"" + repeated("\xc3\xa9", mid / 3) + "\"}"});
    table.push_back({"objects of long keys", "import_calibration",
                     "{\"backup\":{\"version\":1,\"pistons\":[" + elements(mid, [](std::size_t i) {
                       return "{\"a key longer than fifteen bytes " + std::to_string(i) + "\":null,\"" +
                              std::to_string(i) + "another long key, with an escape\\t\":true}";
                     }) + "]}}"});
    table.push_back({"nesting at the reader's limit", "get_vehicle",
                     "{\"id\":" + std::string(125, '[') + repeated("[0,1]", mid / 6) + std::string(125, ']') + "}"});
    table.push_back({"nesting past the reader's limit", "get_vehicle",
                     "{\"id\":" + std::string(mid / 2, '[') + std::string(mid / 2, ']') + "}"});
    table.push_back(
        {"a text cut short", "import_calibration", "{\"backup\":{\"version\":1,\"pistons\":[" + empty_objects});
    table.push_back({"a text gone wrong after a good start", "import_calibration",
                     "{\"backup\":{\"version\":1,\"pistons\":[" + repeated("[{}]", mid / 5) + "]}}}}}}"});
    table.push_back({"a real backup of many pistons", "import_calibration", real_backup(big / 2)});
    table.push_back({"a dyno run with its raw samples", "import_run_and_correct", run_with_samples(big / 2)});
    std::string array_samples = run_json("run-array-samples");
    array_samples.replace(array_samples.find("\"samples\":[]"), 12,
                          "\"samples\":[" + repeated("[0,0,0,0]", big / 20) + "]");
    table.push_back({"a dyno run with samples in array form", "import_run_and_correct", import_args(array_samples)});
    table.push_back({"the page's vehicle", "save_vehicle", "{\"vehicle\":" + vehicle_json("veh-2") + "}"});
    return table;
  }
};

TEST_F(ParseCostTest, BoundsWhatParsingDecodingAndTheCallHoldAtTheirPeak) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.name + " (" + std::to_string(shape.args.size()) + " bytes, " + shape.command + ")");
    const std::size_t cost = args_parse_cost(shape.args);
    // The whole call, measured once: parse, decode, body and answer.
    CommandAnswer answer{false, ""};
    const std::size_t measured = peak_of([&] { answer = call(shape.command, shape.args); });
    EXPECT_EQ(answer.refusal, CallRefusal::none) << answer.text;
    std::printf("%-44s %9zu bytes: cost %11zu, call %11zu (%.2fx)\n", shape.name.c_str(), shape.args.size(), cost,
                measured, static_cast<double>(cost) / static_cast<double>(measured));
    EXPECT_GE(cost, measured);
    // Honest, not absurd: a server that charges it can still hold several such calls. Every
    // call is charged a small fixed part besides.
    EXPECT_LE(cost, 4 * measured + 2 * kFixedPart);
  }
}

TEST(ArgsParseCost, CountsWithoutAllocatingAndBoundsEveryText) {
  const std::string text = "{\"backup\":{\"version\":1,\"pistons\":[" + repeated("{\"id\":\"p\"}", 10000) + "]}}";
  std::size_t cost = 0;
  EXPECT_EQ(peak_of([&] { cost = args_parse_cost(text); }), 0U);
  EXPECT_GT(cost, text.size());
  // The empty text, one that is no JSON and one that closes what never opened still get a bound.
  for (std::string_view odd : {"", "   ", "not json", "}}}]]]", "\"unterminated", "{\"k\":", "[1 2 3]", "\\"}) {
    SCOPED_TRACE(odd);
    const std::size_t bound = args_parse_cost(odd);
    EXPECT_GE(bound, peak_of([&] { (void)parse_json_value(odd); }));
    EXPECT_LE(bound, 2 * kFixedPart);
  }
}

}  // namespace
}  // namespace quenra::testing
