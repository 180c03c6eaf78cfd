/*
 * Turns what the system reports about this process into a byte budget and a thread count.
 * this_process_memory_limits() takes a snapshot of the limits and of what is held already;
 * helper_threads_within() and memory_budget_within() are plain arithmetic on such a snapshot and
 * ask the system nothing. A limit that cannot be read stays an empty optional, which the later
 * steps leave out instead of taking for zero.
 */
#include "kit/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

namespace priced_routes {

namespace {

// The whole of a small file such as those of /proc and /sys; empty when it cannot be read.
std::string read_text(const std::string& path) {
  // Read in chunks until nothing more comes, since files of /proc report a size of 0 and cannot be
  // measured first.
  std::string text;
  std::FILE* const file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
  std::fclose(file);
  return text;
}

// An empty optional compares less than any number, so a plain std::min would let "no limit" win;
// the empty cases are taken out first.
std::optional<std::size_t> least(std::optional<std::size_t> a, std::optional<std::size_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// The least limit `file` gives of the cgroup `path` below `root`, and of every cgroup above it.
std::optional<std::size_t> cgroup_limit_up_from(const std::string& root, std::string_view path, const char* file) {
  // For the path "/a/b" this reads the file in root/a/b, root/a and root in turn, as a limit on a
  // parent cgroup binds its children too.
  std::string folder = root + std::string(path);
  std::optional<std::size_t> limit;
  for (;;) {
    limit = least(limit, parse_cgroup_memory_limit(read_text(folder + "/" + file)));
    if (folder.size() <= root.size()) return limit;
    folder.erase(folder.find_last_of('/'));
  }
}

bool lists_memory(std::string_view controllers) {
  while (!controllers.empty()) {
    const std::size_t comma = std::min(controllers.find(','), controllers.size());
    if (controllers.substr(0, comma) == "memory") return true;
    controllers.remove_prefix(std::min(comma + 1, controllers.size()));
  }
  return false;
}

// From /proc/self/cgroup: lines "0::PATH" (v2) and "ID:CONTROLLERS:PATH" (v1).
std::optional<std::size_t> cgroup_memory_limit() {
  const std::string lines = read_text("/proc/self/cgroup");
  std::optional<std::size_t> limit;
  std::string_view rest = lines;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::size_t first = line.find(':');
    // Only the first two colons split the line, so a path with colons of its own stays whole.
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (line.substr(0, first) == "0" && controllers.empty()) {
      limit = least(limit, cgroup_limit_up_from("/sys/fs/cgroup", path, "memory.max"));
    } else if (lists_memory(controllers)) {
      limit = least(limit, cgroup_limit_up_from("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes"));
    }
  }
  return limit;
}

}  // namespace

std::optional<std::size_t> parse_cgroup_memory_limit(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  std::uint64_t bytes = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, bytes);
  // The whole text must be the number: "4096x" stops short of the end and a count past 64 bits
  // sets the error, so both give none.
  if (error != std::errc{} || stop != end || text.empty() || bytes >= std::uint64_t{1} << 62) return std::nullopt;
  return static_cast<std::size_t>(bytes);
}

std::optional<std::size_t> address_space_limit() {
  rlimit address_space{};
  // The soft limit is the one the kernel enforces, so the hard one is not looked at.
  if (getrlimit(RLIMIT_AS, &address_space) != 0 || address_space.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::size_t>(address_space.rlim_cur);
}

MemoryLimits this_process_memory_limits() {
  MemoryLimits limits;
  limits.address_space = address_space_limit();
  limits.cgroup = cgroup_memory_limit();
  limits.thread_stack = kTeamThreadStack;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && page_size > 0) {
    limits.physical = static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size);
  }
  std::size_t mapped_pages = 0;
  std::size_t resident_pages = 0;
  // The first two fields of statm are the mapped and the resident size, in pages. Unless both are
  // read, both limits fields stay 0 and the budget is reckoned as if nothing were held.
  if (page_size > 0 &&
      std::sscanf(read_text("/proc/self/statm").c_str(), "%zu %zu", &mapped_pages, &resident_pages) == 2) {
    limits.mapped = mapped_pages * static_cast<std::size_t>(page_size);
    limits.resident = resident_pages * static_cast<std::size_t>(page_size);
  }
  return limits;
}

unsigned helper_threads_within(const MemoryLimits& limits, unsigned wanted) {
  // A stack size of 0, the default in MemoryLimits, would divide by zero below.
  if (!limits.address_space || limits.thread_stack == 0) return wanted;
  const std::size_t half = *limits.address_space / 2;
  // With a limit of 1 GiB, 312 MiB mapped and stacks of 2 MiB, half is 512 MiB, the room 200 MiB,
  // and up to 100 helpers fit. Past half, the unsigned difference would wrap, so the room is 0 and
  // no helper fits.
  const std::size_t room = half > limits.mapped ? half - limits.mapped : 0;
  return static_cast<unsigned>(std::min<std::size_t>(wanted, room / limits.thread_stack));
}

std::size_t memory_budget_within(const MemoryLimits& limits, std::size_t ceiling, unsigned threads) {
  std::size_t budget = ceiling;
  const auto share_of = [&budget](std::optional<std::size_t> limit, std::size_t held) {
    if (!limit) return;
    // Dividing first keeps the product from overflowing. A limit of 4 GiB gives a share of 3 GiB;
    // with 2 GiB held, the budget is at most 1 GiB.
    const std::size_t share = *limit / 4 * 3;
    budget = std::min(budget, share > held ? share - held : 0);
  };
  // The caller's own stack is mapped already, so only the others count; 0 threads must not wrap to
  // a huge number.
  const unsigned helpers = helper_threads_within(limits, threads > 0 ? threads - 1 : 0);
  share_of(limits.address_space, limits.mapped + helpers * limits.thread_stack);
  share_of(limits.cgroup, limits.resident);
  share_of(limits.physical, limits.resident);
  return budget;
}

}  // namespace priced_routes
