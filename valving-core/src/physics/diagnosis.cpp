/*
 * Compares a measured damping curve with a target in four zones (low and high speed, compression
 * and rebound) and turns each zone's mismatch into a finding with a text recommendation.
 * diagnose_zones walks the kZones table. For each row, in_zone picks the grid points by the
 * target's zone boundaries, and the mean force difference over those points is divided by the mean
 * target to give a relative miss. That miss is classed against a ±5% band and passed to
 * recommendation, which uses whole_percent for the number in the text. The overall on_target flag
 * is cleared by any finding that is off target.
 */
#include "quenra/valving/physics/diagnosis.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quenra {
namespace {

// One row per zone: which curve side it reads, which speed band it selects, and the label and side
// word that start its recommendation text.
struct ZoneRule {
  DampingZone zone;
  bool compression;
  bool low_speed;
  const char* label;
  const char* side_word;
};

// The order of this table is the order of the findings.
constexpr ZoneRule kZones[] = {
    {DampingZone::LowSpeedComp, true, true, "LSC", "compression"},
    {DampingZone::HighSpeedComp, true, false, "HSC", "compression"},
    {DampingZone::LowSpeedRebound, false, true, "LSR", "rebound"},
    {DampingZone::HighSpeedRebound, false, false, "HSR", "rebound"},
};

bool in_zone(const ZoneRule& rule, const ZoneBoundaries& zones, double v) {
  // Low speed includes its maximum, and high speed starts strictly above the knee, so a speed
  // above the low-speed maximum but not above the knee is counted in neither zone.
  if (rule.compression) return rule.low_speed ? v <= zones.low_speed_max_mps : v > zones.knee_mps;
  return rule.low_speed ? v <= zones.reb_low_speed_max_mps : v > zones.reb_knee_mps;
}

// |relative| as a whole percentage, halves away from zero; saturates at the largest signed
// 64-bit value, and a value that is not a number gives 0.
std::int64_t whole_percent(double relative) {
  const double p = std::round(std::fabs(relative) * 100.0);
  if (std::isnan(p)) return 0;
  // This is 2^63 as a double; testing before the cast keeps out-of-range values, including
  // +infinity, from an undefined conversion.
  if (p >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(p);
}

std::string recommendation(const ZoneRule& rule, FindingDirection direction, double relative) {
  std::string text = std::string(rule.label) + " " + rule.side_word;
  // An on-target finding carries no percentage.
  if (direction == FindingDirection::OnTarget) return text + ": on target";
  const bool under = direction == FindingDirection::Under;
  const char* first;
  const char* second;
  if (rule.low_speed) {
    first = under ? "% under target \u2192 close the " : "% over target \u2192 open the ";
    second = under ? " bleed (or add a thin ~0.15mm low-speed face shim)" : " bleed (or remove a thin low-speed shim)";
  } else {
    first = under ? "% under target \u2192 stiffen the " : "% over target (harsh) \u2192 soften the ";
    second = under ? " stack: add a ~0.20mm face shim, raise face count, or step up an OD"
                   : " stack: drop a face shim, go thinner, or split the stack (add a crossover gap)";
  }
  text += " ";
  // Example: relative -0.123 on the LSC row gives "LSC compression 12% under target → close the
  // compression bleed (...)".
  text += std::to_string(whole_percent(relative));
  text += first;
  text += rule.side_word;
  text += second;
  return text;
}

}  // namespace

Diagnosis diagnose_zones(const DampingCurve& measured, const DampingCurve& target, const VelocityGrid& grid) {
  Diagnosis diagnosis;
  for (const ZoneRule& rule : kZones) {
    const std::vector<double>& m = rule.compression ? measured.compression_n : measured.rebound_n;
    const std::vector<double>& t = rule.compression ? target.compression_n : target.rebound_n;
    double delta_sum = 0.0;
    double target_sum = 0.0;
    std::size_t points = 0;
    for (std::size_t j = 0; j < grid.points_mps.size(); ++j) {
      // Zone boundaries come from the target curve, not the measured one.
      if (!in_zone(rule, target.zones, grid.points_mps[j])) continue;
      // Grid points past the end of either curve are skipped, so a short curve only lowers the
      // point count.
      if (j >= m.size() || j >= t.size()) continue;
      delta_sum += m[j] - t[j];
      target_sum += t[j];
      ++points;
    }
    // A zone with no usable points yields no finding, so there may be fewer than four.
    if (points == 0) continue;

    const double k = static_cast<double>(points);
    const double mean_delta = delta_sum / k;
    const double mean_target = target_sum / k;
    // A mean target within 1e-6 of zero gives relative 0, which is classed on target whatever the
    // delta.
    const double relative = std::fabs(mean_target) > 1e-6 ? mean_delta / mean_target : 0.0;
    // The band is inclusive. A mean target of 1000 N with a mean delta of -60 N gives -0.06, which
    // is Under; a delta of -50 N gives -0.05, which is OnTarget.
    const FindingDirection direction = relative < -0.05  ? FindingDirection::Under
                                       : relative > 0.05 ? FindingDirection::Over
                                                         : FindingDirection::OnTarget;
    diagnosis.findings.push_back(
        Finding{rule.zone, mean_delta, relative, direction, recommendation(rule, direction, relative)});
  }
  // With no findings at all, the result stays on target.
  diagnosis.on_target = true;
  for (const Finding& f : diagnosis.findings) {
    if (f.direction != FindingDirection::OnTarget) diagnosis.on_target = false;
  }
  return diagnosis;
}

}  // namespace quenra
