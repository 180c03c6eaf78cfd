// fuzz_engines: bytes read as a structured network (fuzz_case.h), answered
// by every engine the limits of engine_check.h admit; all must agree.
//
// A rank rule that depends on the count (the last rank, one past it, a
// share of it) takes the count from the first engine that answers with
// k = 0, which asks for no cost at all.
#include <cstdint>

#include "engine_check.h"
#include "fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace priced_routes;
  const FuzzCase fuzz_case = decode_case({data, size});
  const std::string name = case_name(fuzz_case);
  Network network = case_network(fuzz_case);
  if (needs_count(fuzz_case)) {
    const std::optional<Answer> counted = first_answer(network);
    if (!counted) return 0;
    network.k = case_rank(fuzz_case, counted->count);
  } else {
    network.k = case_rank(fuzz_case, WideCount{});
  }
  check_engines_agree(network, name);
  return 0;
}
