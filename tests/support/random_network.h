// Seeded random inputs for differential tests, written as input text so that
// the reader takes part: repeated pairs in both orders, self-loops, weights of
// zero or less, node 0, end-points above the target and outside the tables.
#pragma once

#include <cstdint>
#include <string>

namespace priced_routes {

struct RandomInputShape {
  int max_target = 7;      // targets mostly from 2..max_target, sometimes -1..1
  int max_triples = 18;    // triple counts from -1..max_triples
  int max_weight = 20;     // weights mostly 1..max_weight
  int max_rank_bits = 8;   // ranks mostly from 1..2^max_rank_bits, sometimes -1 or 0
};

std::string random_input(std::uint64_t seed, const RandomInputShape& shape = {});

}  // namespace priced_routes
