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

std::optional<unsigned> parse_thread_count(std::string_view text) {
  unsigned value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || stop != end || value < 1) return std::nullopt;
  return value;
}

// One argument that begins with "--" and is not "--" itself; `next` is the
// argument after it, or null, and is consumed when the option takes it.
std::optional<UsageError> parse_option(std::string_view argument, const char* next, bool& took_next,
                                       CommandLine& line) {
  const std::size_t equals = argument.find('=');
  const std::string_view name = argument.substr(0, equals);
  const bool inline_value = equals != std::string_view::npos;
  if (name == "--threads") {
    std::string_view value;
    if (inline_value) {
      value = argument.substr(equals + 1);
    } else if (next != nullptr) {
      value = next;
      took_next = true;
    } else {
      return UsageError{"option '--threads' needs a value"};
    }
    const std::optional<unsigned> threads = parse_thread_count(value);
    if (!threads) return UsageError{"option '--threads' takes a whole number of at least 1, found " + quoted(value)};
    line.threads = *threads;
    return std::nullopt;
  }
  struct Flag {
    std::string_view name;
    void (*apply)(CommandLine&);
  };
  static constexpr Flag kFlags[] = {
      {"--help", [](CommandLine& l) { l.action = CommandLine::Action::help; }},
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

void complain(std::FILE* err, std::string_view message) { priced_routes::complain(err, kProgramName, message); }

std::string milliseconds(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", ms);
  return text;
}

// What --explain prints after the answer: a few lines, each headed by the program's name.
std::string explanation_text(const Choice& choice) {
  const Explanation& explanation = choice.explanation;
  std::string text;
  const auto line = [&text](const std::string& words) { text += std::string(kProgramName) + ": " + words + "\n"; };
  line("route blocks: kept " + std::to_string(explanation.edges_kept) + " of " + std::to_string(explanation.edges) +
       " edges");
  line("frontier width: " +
       (explanation.frontier_width ? std::to_string(*explanation.frontier_width) : std::string("not planned")));
  line("inner nodes: " + std::to_string(explanation.inner_nodes));
  line("threads: " + std::to_string(explanation.threads) + "; memory budget: " +
       std::to_string(explanation.memory_budget >> 20) + " MiB");
  const bool counted_apart = explanation.counted_by != choice.chosen && explanation.counted_by != Engine::none;
  line("engine: " + std::string(engine_name(choice.chosen)) +
       (counted_apart ? "; count by " + std::string(engine_name(explanation.counted_by)) : ""));
  line("why: " + explanation.reason);
  line("time: prepare " + milliseconds(explanation.prepare_ms) + ", quick listing " +
       milliseconds(explanation.quick_listing_ms) + ", counting " + milliseconds(explanation.counting_ms) +
       ", k-th cost " + milliseconds(explanation.answering_ms));
  return text;
}

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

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
    if (!options_ended && argument.size() > 1 && argument.front() == '-') {
      if (!argument.starts_with("--")) return UsageError{"unknown option " + quoted(argument)};
      const char* const next = i + 1 < arguments.size() ? arguments[i + 1] : nullptr;
      bool took_next = false;
      if (std::optional<UsageError> error = parse_option(argument, next, took_next, line)) return *error;
      if (took_next) ++i;
      // --help and --version act at once, as whatever follows them no longer matters.
      if (line.action != CommandLine::Action::answer) return line;
      continue;
    }
    if (file_given) return UsageError{"more than one FILE: " + quoted(line.file) + " and " + quoted(argument)};
    line.file = argument;
    file_given = true;
  }
  return line;
}

std::string usage_text() {
  return "Usage: priced-routes [OPTION]... [FILE]\n"
         "Reads a network from FILE, or from standard input when FILE is absent or '-':\n"
         "a header \"n m k\", then m triples \"x y w\", an edge x-y of weight w each.\n"
         "Prints two lines: how many priced routes lead from node 1 to node n (simple\n"
         "routes with one edge paid at half its weight, rounded down), and the k-th\n"
         "smallest of their costs, or -1.\n"
         "\n"
         "  --threads N   list routes on N threads (default: every CPU it may run on)\n"
         "  --explain     after the answer, say on standard error how it was found\n"
         "  --quiet       no progress or notices on standard error\n"
         "  --help        print this help and exit\n"
         "  --version     print the version and exit\n"
         "  --            end of options: what follows is FILE, even if it begins with -\n"
         "\n"
         "Exit status: 0 answered; 1 unreadable input or FILE, or out of memory;\n"
         "2 a mistake on the command line.\n";
}

std::string version_line() { return std::string(kProgramName) + " " + PRICED_ROUTES_VERSION + "\n"; }

int run_program(std::span<const char* const> arguments, const ProgramStreams& streams) {
  const ParsedCommandLine parsed = parse_command_line(arguments);
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    complain(streams.err, error->message + "; try '" + std::string(kProgramName) + " --help'");
    return 2;
  }
  const CommandLine& line = std::get<CommandLine>(parsed);
  if (line.action == CommandLine::Action::help) return write_out(kProgramName, usage_text(), streams.out, streams.err);
  if (line.action == CommandLine::Action::version) return write_out(kProgramName, version_line(), streams.out, streams.err);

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
    in_name = line.file;
  }
  // Long stages are told on standard error: a notice once past ten seconds, a line in place on a terminal.
  const std::unique_ptr<ProgressSink> progress = stderr_progress(line.quiet);
  const SolverOptions options{.threads = line.threads, .progress = progress.get()};
  std::string explanation;  // made before the answer is printed, so that nothing can fail after it
  const int status = run_filter(
      kProgramName,
      [&](const Network& network) {
        Choice choice = choose_and_answer(network, options);
        if (line.explain) explanation = explanation_text(choice);
        return std::optional<Answer>(std::move(choice.answer));
      },
      kDeclinedMessage, {.in = in, .out = streams.out, .err = streams.err, .in_name = in_name});
  if (status == 0) std::fputs(explanation.c_str(), streams.err);
  return status;
}

}  // namespace priced_routes
