// The command line as parsed, without running the program: what each
// command line asks for, or the message of its mistake.
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>
#include <thread>
#include <string>
#include <vector>

#include "child_process.h"
#include "choice/solver.h"
#include "kit/threads.h"

namespace priced_routes {

namespace {

// Parses the words after the program's name, which is not among them: an empty list stands for a
// bare command line.
ParsedCommandLine parse(std::initializer_list<const char*> arguments) {
  const std::vector<const char*> held(arguments);
  return parse_command_line(held);
}

// Builds an expected result from the defaults plus one change. Rows thus name only the fields
// their options set, and a parser that touched another field would fail the comparison. The change
// is a plain function pointer, so the lambdas passed in cannot capture.
CommandLine asking(void (*change)(CommandLine&)) {
  CommandLine line;
  change(line);
  return line;
}

// Compares the whole parsed result. A lone "-" equals the defaults, as standard input is what no
// FILE means. After "--" even "--explain" is a file name. Help ends the parsing, so the unknown
// option behind it goes unreported, while an option before --version is kept. Size suffixes are
// powers of 1024 in either case: 5k is 5 << 10 = 5120 bytes.
TEST(CommandLine, ParsesOptionsAndFile) {
  struct Row {
    // The list does not own its words: their array lives as long as the rows it was written in, so
    // a Row must not be copied out of this test.
    std::initializer_list<const char*> arguments;
    CommandLine expected;
  };
  const Row rows[] = {
      {{}, CommandLine{}},
      {{"-"}, CommandLine{}},
      {{"net.txt"}, asking([](CommandLine& l) { l.file = "net.txt"; })},
      {{"--threads", "4", "net.txt"}, asking([](CommandLine& l) { l.threads = 4; l.file = "net.txt"; })},
      {{"net.txt", "--threads=12"}, asking([](CommandLine& l) { l.threads = 12; l.file = "net.txt"; })},
      {{"--threads=1", "--threads", "7"}, asking([](CommandLine& l) { l.threads = 7; })},  // the last one counts
      {{"--memory", "64M"}, asking([](CommandLine& l) { l.memory = std::size_t{64} << 20; })},
      {{"--memory=2g", "net.txt"}, asking([](CommandLine& l) { l.memory = std::size_t{2} << 30; l.file = "net.txt"; })},
      {{"--memory=5k"}, asking([](CommandLine& l) { l.memory = 5 << 10; })},
      {{"--memory", "100"}, asking([](CommandLine& l) { l.memory = 100; })},
      {{"-h", "--frob"}, asking([](CommandLine& l) { l.action = CommandLine::Action::help; })},
      {{"--explain", "--quiet"}, asking([](CommandLine& l) { l.explain = true; l.quiet = true; })},
      {{"--", "--explain"}, asking([](CommandLine& l) { l.file = "--explain"; })},
      {{"--explain", "--", "-"}, asking([](CommandLine& l) { l.explain = true; })},
      {{"--help", "--frob", "a", "b"}, asking([](CommandLine& l) { l.action = CommandLine::Action::help; })},
      {{"--quiet", "--version"},
       asking([](CommandLine& l) { l.quiet = true; l.action = CommandLine::Action::version; })},
  };
  for (const Row& row : rows) {
    std::string shown;
    for (const char* argument : row.arguments) shown += std::string(argument) + " ";
    SCOPED_TRACE(shown);
    const ParsedCommandLine parsed = parse(row.arguments);
    // Must stop the test here, because the std::get below would throw on a usage error. The
    // message on the right is evaluated only on failure, when there is an error to show.
    ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << std::get<UsageError>(parsed).message;
    EXPECT_EQ(std::get<CommandLine>(parsed), row.expected);
  }
}

// One row for each way to go wrong, with the exact message. An option that needs a value takes the
// next word even if it looks like an option, so "--threads --explain" complains of the value.
// 99999999999999G is about 10^23 bytes, past the 2^64 a 64-bit size can count, and must be
// refused, not wrapped. An unknown option before --help is still a mistake, since help only
// silences what follows it.
TEST(CommandLine, NamesEachMistake) {
  struct Row {
    std::initializer_list<const char*> arguments;
    const char* message;
  };
  const Row rows[] = {
      {{"--frob"}, "unknown option '--frob'"},
      {{"--frob=1", "net.txt"}, "unknown option '--frob'"},
      {{"-t", "4"}, "unknown option '-t'"},
      {{"--thread", "4"}, "unknown option '--thread'"},
      {{"--threads"}, "option '--threads' needs a value"},
      {{"--threads", "0"}, "option '--threads' takes a whole number of at least 1, found '0'"},
      {{"--threads=-2"}, "option '--threads' takes a whole number of at least 1, found '-2'"},
      {{"--threads=+2"}, "option '--threads' takes a whole number of at least 1, found '+2'"},
      {{"--threads=4x"}, "option '--threads' takes a whole number of at least 1, found '4x'"},
      {{"--threads="}, "option '--threads' takes a whole number of at least 1, found ''"},
      {{"--threads", "99999999999"}, "option '--threads' takes a whole number of at least 1, found '99999999999'"},
      {{"--threads", "--explain"}, "option '--threads' takes a whole number of at least 1, found '--explain'"},
      {{"--memory"}, "option '--memory' needs a value"},
      {{"--memory", "0"}, "option '--memory' takes a size of at least 1 byte, as a whole number with K, M or G after it "
                          "or bytes without, found '0'"},
      {{"--memory=12T"}, "option '--memory' takes a size of at least 1 byte, as a whole number with K, M or G after it "
                         "or bytes without, found '12T'"},
      {{"--memory=-1G"}, "option '--memory' takes a size of at least 1 byte, as a whole number with K, M or G after it "
                         "or bytes without, found '-1G'"},
      {{"--memory=G"}, "option '--memory' takes a size of at least 1 byte, as a whole number with K, M or G after it "
                       "or bytes without, found 'G'"},
      {{"--memory=99999999999999G"}, "option '--memory' takes a size of at least 1 byte, as a whole number with K, M "
                                     "or G after it or bytes without, found '99999999999999G'"},
      {{"-h=1"}, "unknown option '-h=1'"},
      {{"--quiet=yes"}, "option '--quiet' takes no value"},
      {{"--help=all"}, "option '--help' takes no value"},
      {{"a.txt", "b.txt"}, "more than one FILE: 'a.txt' and 'b.txt'"},
      {{"-", "--", "-"}, "more than one FILE: '-' and '-'"},
      {{"--frob", "--help"}, "unknown option '--frob'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    // Compares the variants whole, so a command line that was wrongly accepted shows as a plain
    // mismatch and the remaining rows still run.
    EXPECT_EQ(parse(row.arguments), ParsedCommandLine(UsageError{row.message}));
  }
}

TEST(CommandLine, HelpNamesEveryOptionAndVersionTheProject) {
  const std::string usage = usage_text();
  EXPECT_TRUE(usage.starts_with("Usage: priced-routes [OPTION]... [FILE]\n"));
  for (const char* option : {"--threads N", "--memory SIZE", "-h, --help", "--explain", "--quiet", "--version", "--  "}) {
    // The line break and two spaces pin the option to the start of its own line. The bare "--" is
    // sought with two spaces after it, or the other long options would match it.
    EXPECT_NE(usage.find(std::string("\n  ") + option), std::string::npos) << option;
  }
  EXPECT_EQ(version_line(), "priced-routes " PRICED_ROUTES_VERSION "\n");
}

// What --threads defaults to: tried in a child pinned to one CPU, so the
// tests keep their own mask.
TEST(CommandLine, ThreadsDefaultToTheCpusThisProcessMayRunOn) {
  EXPECT_GE(usable_cpus(), 1u);
  // hardware_concurrency may return 0 when the number is unknown, so the bound is at least 1.
  EXPECT_LE(usable_cpus(), std::max(std::thread::hardware_concurrency(), 1u));
  const pid_t child = fork();
  // The child reports by exit status: 0 for a count of one, 1 for another count, 2 when its CPU
  // mask could not be read or set. It leaves by _exit so that it does not go on to run the rest of
  // the tests.
  if (child == 0) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    if (sched_getaffinity(0, sizeof mine, &mine) != 0) _exit(2);
    // Picks the first CPU this process is allowed, since CPU 0 may not be among them.
    std::size_t first = 0;
    while (!CPU_ISSET(first, &mine)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(2);
    _exit(usable_cpus() == 1 ? 0 : 1);
  }
  EXPECT_EQ(exit_status_of(child), 0);
}

}  // namespace

}  // namespace priced_routes
