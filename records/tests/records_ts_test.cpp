// The TypeScript printed for a small made-up record family that holds every value kind, each
// policy entry and the forms the page's records do not happen to use today.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "quenra/json/codec.h"
#include "ts_emitter.h"

namespace quenra {
namespace ts_sample {

// Mode's two names fit on one line of its declaration; Long's four would pass the emitter's
// 120-character width, so they print one alternative a line.
enum class Mode : std::uint8_t { Slow, Fast };
enum class Long : std::uint8_t {
  AVeryLongVariantNameNumberOne,
  AVeryLongVariantNameNumberTwo,
  AVeryLongVariantNameNumberThree,
  AVeryLongVariantNameNumberFour
};

// An optional count prints as number | null, and a list of optionals is parenthesized as (number |
// null)[] so the array binds to the whole union.
struct Part {
  std::string label;
  std::optional<std::uint32_t> count;
  std::vector<std::optional<std::uint64_t>> tallies;
  Long kind = Long::AVeryLongVariantNameNumberOne;
};

// Round is a newtype arm, printed as its member's type: { Round: number }.
struct Round {
  double radius = 0.0;
};
// Box is an inline struct variant, its fields printed on one line inside the union.
struct Box {
  double width = 0.0;
  bool open = false;
};
// Slot is listed in own_name, so it gets an interface of its own and the union refers to it by
// name.
struct Slot {
  std::uint8_t depth = 0;
};
using Shape = std::variant<Round, Box, Slot>;

// Reading is in may_be_null, so each double inside it, whether plain, optional, listed or paired,
// prints as MaybeNumber, and an optional double stays MaybeNumber without | null.
struct Reading {
  double value = 0.0;
  std::optional<double> spare;
  std::vector<double> series;
  std::pair<double, double> band{0.0, 0.0};
  std::array<Part, 2> parts{};
  std::string mode_name;
  json::FreedValue extra;
  Shape shape;
  Mode mode = Mode::Slow;
};
// Gives the value the mode field takes when it is absent.
inline Mode slow() { return Mode::Slow; }

}  // namespace ts_sample

namespace json {
using namespace ts_sample;

template <>
struct UnitEnum<Mode> {
  static constexpr std::array<std::string_view, 2> names{"Slow", "Fast"};
};
template <>
struct UnitEnum<Long> {
  static constexpr std::array<std::string_view, 4> names{
      "AVeryLongVariantNameNumberOne", "AVeryLongVariantNameNumberTwo", "AVeryLongVariantNameNumberThree",
      "AVeryLongVariantNameNumberFour"};
};
// record_name takes the text after the last space, so this prints as Part.
template <>
struct Record<Part> {
  static constexpr std::string_view expected = "struct Part";
  static constexpr auto fields = std::tuple{required("label", &Part::label), optional("count", &Part::count),
                                            required("tallies", &Part::tallies), required("kind", &Part::kind)};
};
// These names become the arms' keys in the union; the name Shape itself comes from the part before
// :: in a struct variant's expected text.
template <>
struct VariantEnum<Shape> {
  static constexpr std::array<std::string_view, 3> names{"Round", "Box", "Slot"};
};
template <>
struct Newtype<Round> {
  static constexpr auto member = &Round::radius;
};
template <>
struct Record<Box> {
  static constexpr std::string_view expected = "struct variant Shape::Box";
  static constexpr auto fields = std::tuple{required("width", &Box::width), required("open", &Box::open)};
};
template <>
struct Record<Slot> {
  static constexpr std::string_view expected = "struct variant Shape::Slot";
  static constexpr auto fields = std::tuple{required("depth", &Slot::depth)};
};
template <>
struct Record<Reading> {
  static constexpr std::string_view expected = "struct Reading";
  // Each field but mode is required and prints without a note; the defaulted mode gets the
  // standing note about defaults.
  static constexpr auto fields = std::tuple{
      required("value", &Reading::value),       required("spare", &Reading::spare),
      required("series", &Reading::series),     required("band", &Reading::band),
      required("parts", &Reading::parts),       required("mode_name", &Reading::mode_name),
      required("extra", &Reading::extra),       required("shape", &Reading::shape),
      defaulted("mode", &Reading::mode, &slow),
  };
};

}  // namespace json

namespace {

using namespace ts_sample;

struct SamplePolicy {
  using may_be_null = ts::TypeList<Reading>;
  using own_name = ts::TypeList<Slot>;
  // mode_name is a string in JSON but prints as the Mode enum, and series gets a doc comment.
  static constexpr auto text_enums = std::tuple{ts::TextEnum<&Reading::mode_name, Mode>{}};
  static constexpr auto notes = std::tuple{ts::Note<&Reading::series>{"One per sample."}};
};

TEST(RecordsTs, PrintsEveryKindDependenciesFirstAndEachNamedTypeOnce) {
  ts::Emitter<SamplePolicy> e;
  // Reading is walked first, so Long, Part, Mode, Slot and Shape are declared before it in the
  // order its fields reach them; the later Part and Mode are already started and add nothing.
  e.declare<Reading, Part, Mode>();
  EXPECT_EQ(e.text(), R"(
export type Long =
  | "AVeryLongVariantNameNumberOne"
  | "AVeryLongVariantNameNumberTwo"
  | "AVeryLongVariantNameNumberThree"
  | "AVeryLongVariantNameNumberFour";

export interface Part {
  label: string;
  count: number | null;
  tallies: (number | null)[];
  kind: Long;
}

export type Mode = "Slow" | "Fast";

export interface Slot {
  depth: number;
}

export type Shape = { Round: number } | { Box: { width: number; open: boolean } } | { Slot: Slot };

export interface Reading {
  value: MaybeNumber;
  spare: MaybeNumber;
  /** One per sample. */
  series: MaybeNumber[];
  band: [MaybeNumber, MaybeNumber];
  parts: [Part, Part];
  mode_name: Mode;
  extra: unknown;
  shape: Shape;
  /** Read as its default when absent; always written. */
  mode: Mode;
}
)");
}

}  // namespace
}  // namespace quenra
