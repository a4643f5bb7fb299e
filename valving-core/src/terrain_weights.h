#pragma once
// The terrain weights of a use case as the grid and the target configuration read them.
#include "quenra/records/use_case.h"

namespace quenra {

struct TerrainWeights {
  double rock = 0.0;
  double trail = 0.0;
  double whoops = 0.0;
  double desert = 0.0;
  double sum = 0.0;  // of the four; the shares are meant only when it is above 0
};

// A weight that is not greater than 0, or not a number, counts as nothing.
inline TerrainWeights terrain_weights(const TerrainMix& mix) {
  const auto weight = [](double w) { return w > 0.0 ? w : 0.0; };
  TerrainWeights t;
  t.rock = weight(mix.rock_crawl);
  t.trail = weight(mix.technical_trail);
  t.whoops = weight(mix.whoops);
  t.desert = weight(mix.high_speed_desert);
  t.sum = t.rock + t.trail + t.whoops + t.desert;
  return t;
}

}  // namespace quenra
