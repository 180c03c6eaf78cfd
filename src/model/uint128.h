// Uint128: the compiler's unsigned 128-bit integer, under one name, for
// products of residues, sums of multiplicities and the widest state keys.
#pragma once

namespace priced_routes {

__extension__ typedef unsigned __int128 Uint128;

}  // namespace priced_routes
