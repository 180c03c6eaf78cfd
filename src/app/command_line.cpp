/*
 * Turns the program's arguments into settings, runs one network through the solver and returns the
 * exit status. Parsing yields either a complete command line or a single usage error, and touches
 * no stream. The run then handles help and version, opens the input, settles the memory budget and
 * hands a callback to the filter, which calls the solver. The explanation is built inside that
 * callback but printed only after the filter reports success. The input file, the progress sink
 * and the parsed line are owned by the run and must outlive the filter call, which works through
 * plain pointers and views to them.
 */
#include "app/command_line.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "app/filter.h"
#include "app/progress_display.h"
#include "choice/solver.h"
#include "choice/spreading.h"
#include "kit/memory_budget.h"
#include "kit/threads.h"

#ifndef PRICED_ROUTES_VERSION
#error "PRICED_ROUTES_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace priced_routes {

namespace {

std::string quoted(std::string_view text) {
  std::string result = "'";  // built up by appending: g++ 12 warns falsely on "'" + std::string
  result.append(text);
  result += '\'';
  return result;
}

// std::from_chars accepts no sign, leading space or empty text, and reports overflow as an error.
// It stops quietly at the first character it cannot use, so the stop != end test is what refuses
// 4x.
std::optional<unsigned> parse_thread_count(std::string_view text) {
  unsigned value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || stop != end || value < 1) return std::nullopt;
  return value;
}

// A byte count: a whole number of at least 1, in bytes, or followed by K, M
// or G (either case) for 2^10, 2^20 or 2^30 bytes.
std::optional<std::size_t> parse_memory_size(std::string_view text) {
  std::size_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K': case 'k': unit = std::size_t{1} << 10; break;
      case 'M': case 'm': unit = std::size_t{1} << 20; break;
      case 'G': case 'g': unit = std::size_t{1} << 30; break;
      default: break;
    }
    // A suffix with no digits before it leaves an empty text, which the number parser below
    // refuses.
    if (unit != 1) text.remove_suffix(1);
  }
  std::size_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The division tests for overflow before the multiplication can wrap. 512M passes and gives 512
  // * 2^20 = 536870912, while 1.5G is refused because parsing stops at the point.
  if (error != std::errc{} || stop != end || value < 1 || value > SIZE_MAX / unit) return std::nullopt;
  return value * unit;
}

// One argument that begins with "--" (and is not "--" itself) or is "-h";
// `next` is the argument after it, or null, and is consumed when the option
// takes it.
std::optional<UsageError> parse_option(std::string_view argument, const char* next, bool& took_next,
                                       CommandLine& line) {
  // Without an equals sign this is npos, and substr then takes the whole argument as the name. For
  // --threads=4 the name is --threads and the value 4.
  const std::size_t equals = argument.find('=');
  const std::string_view name = argument.substr(0, equals);
  const bool inline_value = equals != std::string_view::npos;
  // The value of an option that takes one, or none when it is missing.
  const auto value_of = [&]() -> std::optional<std::string_view> {
    // An inline value wins and leaves the next argument alone. In --threads= it is empty but
    // present, so it is refused as a bad number, not reported as missing.
    if (inline_value) return argument.substr(equals + 1);
    if (next == nullptr) return std::nullopt;
    // Tells parse_command_line to step over the next argument; otherwise it would be read again as
    // an option or FILE. The next argument is taken even if it begins with a dash.
    took_next = true;
    return std::string_view(next);
  };
  if (name == "--threads" || name == "--memory") {
    const std::optional<std::string_view> value = value_of();
    if (!value) return UsageError{"option " + quoted(name) + " needs a value"};
    if (name == "--threads") {
      const std::optional<unsigned> threads = parse_thread_count(*value);
      if (!threads) return UsageError{"option '--threads' takes a whole number of at least 1, found " + quoted(*value)};
      // Repeating the option overwrites the earlier value, so the last one counts.
      line.threads = *threads;
    } else {
      const std::optional<std::size_t> bytes = parse_memory_size(*value);
      if (!bytes) {
        return UsageError{"option '--memory' takes a size of at least 1 byte, as a whole number with K, M or G after "
                          "it or bytes without, found " + quoted(*value)};
      }
      line.memory = *bytes;
    }
    return std::nullopt;
  }
  // The lambdas capture nothing, so they convert to plain function pointers and the table can be
  // constexpr. A new option without a value needs only a row here and a line in usage_text.
  struct Flag {
    std::string_view name;
    void (*apply)(CommandLine&);
  };
  static constexpr Flag kFlags[] = {
      {"--help", [](CommandLine& l) { l.action = CommandLine::Action::help; }},
      {"-h", [](CommandLine& l) { l.action = CommandLine::Action::help; }},
      {"--version", [](CommandLine& l) { l.action = CommandLine::Action::version; }},
      {"--explain", [](CommandLine& l) { l.explain = true; }},
      {"--quiet", [](CommandLine& l) { l.quiet = true; }},
  };
  for (const Flag& flag : kFlags) {
    if (name != flag.name) continue;
    if (inline_value) return UsageError{"option " + quoted(name) + " takes no value"};
    flag.apply(line);
    return std::nullopt;
  }
  return UsageError{"unknown option " + quoted(name)};
}

// The qualified name reaches the three-argument function of the enclosing namespace; a plain call
// would find only this two-argument one, which hides it.
void complain(std::FILE* err, std::string_view message) { priced_routes::complain(err, kProgramName, message); }

// A byte count as --memory and --explain show it: in GiB when it is whole
// GiB, else in (whole) MiB from 1 MiB up, else in KiB or bytes.
std::string memory_size_text(std::size_t bytes) {
  // Only whole GiB are shown as GiB, so 1.5 GiB reads 1536 MiB. MiB and KiB are rounded down, so
  // the text can stand for slightly more bytes than it says.
  constexpr std::size_t kGiB = std::size_t{1} << 30;
  if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  if (bytes >= std::size_t{1} << 20) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= std::size_t{1} << 10) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string milliseconds(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", ms);
  return text;
}

// A rate as --explain shows it: two significant digits.
std::string rate_text(double per_second) {
  // With this format large rates turn to exponents: 12345678 is shown as 1.2e+07.
  char text[32];
  std::snprintf(text, sizeof text, "%.2g", per_second);
  return text;
}

// What --explain prints after the answer: a few lines, each headed by the program's name.
std::string explanation_text(const Choice& choice) {
  // Reads only the chosen engine and the explanation, not the answer itself, and adds one prefixed
  // line per topic to the text.
  const Explanation& explanation = choice.explanation;
  std::string text;
  const auto line = [&text](const std::string& words) { text += std::string(kProgramName) + ": " + words + "\n"; };
  line("route blocks: kept " + std::to_string(explanation.edges_kept) + " of " + std::to_string(explanation.edges) +
       " edges");
  line("frontier width: " +
       (explanation.frontier_width ? std::to_string(*explanation.frontier_width) : std::string("not planned")));
  line("inner nodes: " + std::to_string(explanation.inner_nodes));
  // With ranks in use the thread count is labelled as per rank; with 0 ranks the line names
  // threads alone.
  const std::string ranks = explanation.ranks > 0 ? "ranks: " + std::to_string(explanation.ranks) + "; threads a rank: "
                                                  : "threads: ";
  line(ranks + std::to_string(explanation.threads) + "; memory budget: " + memory_size_text(explanation.memory_budget));
  // The counting engine is named only when it differs from the one that found the k-th cost and
  // there was one at all.
  const bool counted_apart = explanation.counted_by != choice.chosen && explanation.counted_by != Engine::none;
  line("engine: " + std::string(engine_name(choice.chosen)) +
       (counted_apart ? "; count by " + std::string(engine_name(explanation.counted_by)) : ""));
  line("why: " + explanation.reason);
  const WalkRates& rates = explanation.rates;
  line("rates: walk " + rate_text(rates.threshold.steps_per_second) + " steps/s, listing " +
       rate_text(rates.listing.routes_per_second) + " priced routes/s on one thread (" +
       (rates.measured ? "measured by quick listing" : "constant") + ")");
  // The other estimates' rates: each engine's on one thread, measured here
  // or its constant, and the cores its threads were taken to be worth.
  std::string others;
  // Entries are joined with semicolons on one line; an empty result after the loop means that no
  // engine had a rate to show.
  for (const auto& [engine, rate] : explanation.engine_rates) {
    char cores[32];
    std::snprintf(cores, sizeof cores, "%.2g", rate.cores);
    others += (others.empty() ? "" : "; ") + std::string(engine_name(engine)) + " " + rate_text(rate.per_second) +
              " " + std::string(rate.unit) + "/s (" + (rate.measured ? "measured" : "constant") + ") on " + cores +
              " cores";
  }
  line("engine rates: " + (others.empty() ? std::string("none weighed") : others));
  line("time: prepare " + milliseconds(explanation.prepare_ms) + ", quick listing " +
       milliseconds(explanation.quick_listing_ms) + ", counting " + milliseconds(explanation.counting_ms) +
       ", k-th cost " + milliseconds(explanation.answering_ms));
  return text;
}

// Deleter for the opened FILE. std::unique_ptr does not call it on null, so nothing is closed when
// standard input is read.
struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// Walks the arguments once from left to right and stops at the first error. Options may come
// before or after FILE until a -- ends them; from then on each argument counts as a FILE, and a
// second FILE is an error.
ParsedCommandLine parse_command_line(std::span<const char* const> arguments) {
  CommandLine line;
  bool file_given = false;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (!options_ended && argument == "--") {
      options_ended = true;
      continue;
    }
    // The size test lets a lone dash through as a FILE, which run_program takes to mean standard
    // input.
    if (!options_ended && argument.size() > 1 && argument.front() == '-') {
      // Of the short options only -h is known.
      if (!argument.starts_with("--") && argument != "-h") return UsageError{"unknown option " + quoted(argument)};
      // Null after the last argument, which parse_option reports as a missing value if the option
      // needs one.
      const char* const next = i + 1 < arguments.size() ? arguments[i + 1] : nullptr;
      bool took_next = false;
      if (std::optional<UsageError> error = parse_option(argument, next, took_next, line)) return *error;
      if (took_next) ++i;
      // --help and --version act at once, as whatever follows them no longer matters.
      if (line.action != CommandLine::Action::answer) return line;
      continue;
    }
    // A flag is kept because the name alone cannot tell: a dash given as FILE counts, so a dash
    // followed by a second name is refused.
    if (file_given) return UsageError{"more than one FILE: " + quoted(line.file) + " and " + quoted(argument)};
    line.file = argument;
    file_given = true;
  }
  return line;
}

// Written by hand, so it must be kept in step with the options in parse_option and the statuses
// returned by run_program.
std::string usage_text() {
  return "Usage: priced-routes [OPTION]... [FILE]\n"
         "Reads a network from FILE, or from standard input when FILE is absent or '-':\n"
         "a header \"n m k\", then m triples \"x y w\", an edge x-y of weight w each.\n"
         "Prints two lines: how many priced routes lead from node 1 to node n (simple\n"
         "routes with one edge paid at half its weight, rounded down), and the k-th\n"
         "smallest of their costs, or -1.\n"
         "\n"
         "  --threads N   run on at most N threads (default: every CPU it may run on)\n"
         "  --memory SIZE hold at most SIZE bytes in the counting engines; K, M or G\n"
         "                after SIZE for KiB, MiB or GiB (default: 1.5G, or less where\n"
         "                this process may use less)\n"
         "  --explain     after the answer, say on standard error how it was found\n"
         "  --quiet       no progress or notices on standard error\n"
         "  -h, --help    print this help and exit\n"
         "  --version     print the version and exit\n"
         "  --            end of options: what follows is FILE, even if it begins with -\n"
         "\n"
         "Exit status: 0 answered; 1 unreadable input or FILE, or out of memory;\n"
         "2 a mistake on the command line.\n";
}

std::string version_line() { return std::string(kProgramName) + " " + PRICED_ROUTES_VERSION + "\n"; }

// Returns 2 for a usage error and 1 when FILE cannot be opened; otherwise the status comes from
// write_out or run_filter. A null spreader means the plain program, which changes only the wording
// of the progress notices here and is passed on to the solver.
int run_program(std::span<const char* const> arguments, const ProgramStreams& streams, Spreader* spreader) {
  const ParsedCommandLine parsed = parse_command_line(arguments);
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    complain(streams.err, error->message + "; try '" + std::string(kProgramName) + " --help'");
    return 2;
  }
  const CommandLine& line = std::get<CommandLine>(parsed);
  if (line.action == CommandLine::Action::help) return write_out(kProgramName, usage_text(), streams.out, streams.err);
  if (line.action == CommandLine::Action::version) return write_out(kProgramName, version_line(), streams.out, streams.err);

  // Declared at function level so that the file stays open until run_filter has returned. Standard
  // input is never put in it and so is not closed here.
  std::unique_ptr<std::FILE, CloseFile> opened;
  std::FILE* in = streams.in;
  std::string_view in_name = "standard input";
  if (line.file != "-") {
    opened.reset(std::fopen(line.file.c_str(), "rb"));
    if (!opened) {
      complain(streams.err, "cannot open " + line.file + ": " + std::strerror(errno));
      return 1;
    }
    in = opened.get();
    // A view into the parsed command line, which lives until the end of this function.
    in_name = line.file;
  }
  // Long stages are told on standard error: a notice once past ten seconds, a line in place on a terminal.
  // The plain program's notice of work a cluster would share says so.
  const std::unique_ptr<ProgressSink> progress =
      spreader != nullptr ? stderr_progress(line.quiet, "on this job") : stderr_progress(line.quiet, "here", cluster_would_share);
  std::size_t memory_budget = 0;  // 0: what this process may use
  if (line.memory) {
    // The request is checked against the process limits together with the number of threads that
    // will really run, so the result can be smaller than what was asked for.
    memory_budget = memory_budget_within(this_process_memory_limits(), *line.memory, threads_to_use(line.threads));
    // With --quiet the notice is dropped, but the smaller budget still applies.
    if (memory_budget < *line.memory && !line.quiet) {
      complain(streams.err, "--memory " + memory_size_text(*line.memory) + " is more than this process may use: " +
                                "the budget is " + memory_size_text(memory_budget));
    }
  }
  // The options hold a bare pointer to the progress sink, so the sink must stay alive for as long
  // as the solver runs.
  const SolverOptions options{
      .threads = line.threads, .memory_budget = memory_budget, .progress = progress.get(), .spreader = spreader};
  std::string explanation;  // made before the answer is printed, so that nothing can fail after it
  const int status = run_filter(
      kProgramName,
      [&](const Network& network) {
        Choice choice = choose_and_answer(network, options);
        // The text is made while the choice is still whole, before its answer is moved out on the
        // next line.
        if (line.explain) explanation = explanation_text(choice);
        return std::optional<Answer>(std::move(choice.answer));
      },
      kDeclinedMessage, {.in = in, .out = streams.out, .err = streams.err, .in_name = in_name});
  // A failed run prints no explanation. Without --explain the string is empty and nothing is
  // written.
  if (status == 0) std::fputs(explanation.c_str(), streams.err);
  return status;
}

}  // namespace priced_routes
