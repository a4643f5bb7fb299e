#pragma once
// Time stamps and random ids of the rows the program writes.
#include <cstdint>
#include <string>

namespace quenra {

// Whole milliseconds since the Unix epoch; 0 when the clock reads earlier than the epoch.
std::int64_t now_ms();

// A fresh random version 4 UUID: 36 characters, lower-case hexadecimal in groups of
// 8, 4, 4, 4 and 12 separated by hyphens.
std::string new_uuid_text();

}  // namespace quenra
