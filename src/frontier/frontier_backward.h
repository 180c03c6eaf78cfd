// The frontier engine's backward pass (frontier_engine.h): per payload of
// every layer (frontier_payloads.h), the least cost that completes its
// partial routes into routes of the kind counted, from the last layer back.
// A payload without one is dead: the forward pass carries nothing into or
// out of it, and adds its least cost to each cost it keeps for the bound.
//
// Time: linear in the payloads, a layer's states shared by the threads in
// runs (LayerThreads). Memory: 8 bytes per payload of every layer, asked of
// the budget beside the layers'. Tested through the frontier engine.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "frontier/frontier_layers.h"
#include "kit/deadline.h"
#include "kit/memory_budget.h"
#include "kit/progress.h"
#include "model/frontier_plan.h"
#include "model/network.h"

namespace priced_routes {

// Per payload of every layer (payload p of layer i at layer_begin[i] *
// payloads + p), the least cost of completion, or kNever (frontier_payloads.h);
// `payloads` per state. None when the budget runs out or the deadline
// passes; `progress` advances by the states of each layer done.
std::optional<std::vector<Cost>> least_completion_costs(const FrontierPlan& plan, const FrontierLayers& layers,
                                                        std::uint32_t payloads, MemoryBudget& budget,
                                                        const LayerThreads& threads, const Deadline* deadline,
                                                        const PhaseProgress& progress);

}  // namespace priced_routes
