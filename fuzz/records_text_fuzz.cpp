// Feeds arbitrary text to the stored-record readers and to the payload parser with the
// argument readers. A reader either refuses the text or gives a record whose written form
// reads back to the same record and the same bytes; nothing may crash or read out of bounds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quenra/json/parse.h"
#include "quenra/records/all.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

template <class T, class Read, class Write>
void round_trip(std::string_view text, Read read, Write write) {
  auto first = read(text);
  if (!first.ok()) {
    check(!first.error().message.empty() && first.error().line > 0);
    return;
  }
  const std::string written = write(first.value());
  auto again = read(written);
  check(again.ok());
  check(again.value() == first.value());
  check(write(again.value()) == written);
}

template <class T, class ReadValue, class Write, class ReadText>
void value_round_trip(const quenra::JsonValue& value, ReadValue read_value, Write write, ReadText read_text) {
  auto record = read_value(value);
  if (!record.ok()) {
    check(!record.error().message.empty() && record.error().line == 0);
    return;
  }
  auto back = read_text(write(record.value()));
  check(back.ok());
  check(back.value() == record.value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenra;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  round_trip<Piston>(text, piston_from_json_text, piston_to_json_text);
  round_trip<Vehicle>(text, vehicle_from_json_text, vehicle_to_json_text);
  round_trip<ShockSetup>(text, shock_setup_from_json_text, shock_setup_to_json_text);
  round_trip<DynoRun>(text, dyno_run_from_json_text, dyno_run_to_json_text);

  auto value = parse_json_value(text);
  if (!value.ok()) return 0;
  value_round_trip<Piston>(value.value(), piston_from_json_value, piston_to_json_text, piston_from_json_text);
  value_round_trip<Vehicle>(value.value(), vehicle_from_json_value, vehicle_to_json_text, vehicle_from_json_text);
  value_round_trip<ShockSetup>(value.value(), shock_setup_from_json_value, shock_setup_to_json_text,
                               shock_setup_from_json_text);
  value_round_trip<DynoRun>(value.value(), dyno_run_from_json_value, dyno_run_to_json_text, dyno_run_from_json_text);
  return 0;
}
