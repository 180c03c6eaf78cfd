// Subset limits: the fixed bounds of the subset engine (subset_engine.h),
// apart from its entry points, so that its passes see them too: the most
// inner nodes it takes, the layers its count pass holds in 64 bits, and the
// steps that bring another thread to a layer.
#pragma once

#include <cstdint>

namespace priced_routes {

// Past this many inner nodes the engine always declines: the largest layers
// of 30 hold 4.6e9 payloads.
inline constexpr int kMaxSubsetInnerNodes = 30;

// A layer takes another thread for each this many of its steps (a state and
// a node of its set; in the count pass what its states make with their class
// sums, in the list pass weighed by the lengths of the lists read): some tens
// of microseconds of work, against the few a thread takes to wake.
inline constexpr std::uint64_t kSubsetStepsPerThread = std::uint64_t{1} << 15;

// The layers the count pass holds in 64 bits: a state of t nodes has at
// most (t-1)! routes, below 2^64 up to here; the layers after take 128.
inline constexpr int kSubsetNarrowCountLayers = 21;

}  // namespace priced_routes
