// The program's command line and its flow: `priced-routes [OPTION]... [FILE]`.
//
// FILE, or `-`, names where the network is read from; without one it is
// standard input. The options:
//
//   --threads N   the engines run on at most N threads (N >= 1; no more than
//                 kMaxThreads, kit/threads.h, are used); by default on every
//                 CPU this process may run on (its affinity mask)
//   --memory SIZE the counting engines' memory budget, SIZE bytes or SIZE
//                 with K, M or G after it; by default 1.5 GiB, or less where
//                 the process may use less (kit/memory_budget.h). A SIZE
//                 past what the process may use is told, and cut to that
//   --explain     after the answer, how it was found, on standard error
//   --quiet       no progress or notices on standard error
//   -h, --help    the usage on standard output, then exit 0
//   --version     the version line on standard output, then exit 0
//   --            ends the options: what follows is FILE, even if it begins with '-'
//
// An option's value comes as the next argument or after '=' (`--threads=4`).
// A mistake on the command line (an unknown option, a missing or bad value,
// a second FILE) is one line on standard error and exit status 2. Otherwise:
// 0 answered; 1 a FILE that cannot be opened, unreadable input (filter.h),
// or, from main, no memory or another failure.
//
// Parsed by hand: a few options need one short loop, and
// getopt_long would bring its own messages, its reordering of arguments and
// its global state, none of which the tests could hold to the wording above.
// Tested in tests/app/command_line_test.cpp (the parser) and through the
// program in tests/app/cli_test.cpp (whole runs).
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace priced_routes {

class Spreader;  // choice/spreading.h

inline constexpr std::string_view kProgramName = "priced-routes";

// What a command line asks for.
struct CommandLine {
  enum class Action { answer, help, version };
  Action action = Action::answer;
  std::string file = "-";  // "-": standard input
  unsigned threads = 0;    // 0: every CPU this process may run on
  std::optional<std::size_t> memory{};  // the budget asked for, in bytes; none: the default
  bool explain = false;
  bool quiet = false;

  friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

// A command line that asks for nothing sensible: the line's text after
// "priced-routes: ", without the hint to try --help.
struct UsageError {
  std::string message;

  friend bool operator==(const UsageError&, const UsageError&) = default;
};

using ParsedCommandLine = std::variant<CommandLine, UsageError>;

// Parses the arguments after the program's name.
ParsedCommandLine parse_command_line(std::span<const char* const> arguments);

// The text --help prints and the line --version prints.
std::string usage_text();
std::string version_line();

// Where the program reads and writes; the standard streams but in tests.
struct ProgramStreams {
  std::FILE* in = stdin;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// The whole program short of its last line of defence (main catches what
// escapes): parses the arguments, answers, and returns the exit status.
// The cluster build (src/cluster/) runs it on rank 0 with `spreader`, the
// other ranks of its job; then the choice weighs and runs the engines that
// spread on all of them, and --explain and the notices say so.
int run_program(std::span<const char* const> arguments, const ProgramStreams& streams = {},
                Spreader* spreader = nullptr);

}  // namespace priced_routes
