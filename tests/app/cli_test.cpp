// Runs the built program as a user would: arguments, bytes on standard
// input, and checks standard output, standard error and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "child_process.h"
#include "choice/solver.h"
#include "model/answer.h"
#include "network_generator.h"
#include "network_text.h"

namespace priced_routes {

namespace {

// The outcome of one run. A run ended by a signal has status -1 and a nonzero signal, so a test
// that compares the status with an exit code fails for a crash as well.
struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or -1 when a signal ended the program
  int signal = 0;   // the signal that ended it, if one did
};

// How to start the program. The defaults give it no arguments, an input that ends at once and no
// limit of its own, so a test names only what it changes.
struct Launch {
  std::vector<std::string> arguments{};
  std::filesystem::path input = "/dev/null";  // standard input
  rlim_t address_space = RLIM_INFINITY;       // the program's RLIMIT_AS, in bytes
};

// Reads a whole file byte for byte. A file that cannot be opened reads as the empty string, with
// no error raised here.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Scratch files named after the running test and this process, so that
// tests (and two builds' suites) run side by side.
std::filesystem::path scratch(const char* suffix) {
  // Set only while a test is running, so scratch paths can be made from a test's body but not from
  // static initialisers.
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  return std::filesystem::path(testing::TempDir()) / (std::string("priced-routes.") + test->test_suite_name() + "." +
                                                      test->name() + "." + std::to_string(getpid()) + suffix);
}

// Writes the bytes and returns the path. The temporary stream is closed at the end of its
// statement, so the bytes are in the file before a child opens it. A second call with the same
// suffix in the same test overwrites the first file, so inputs needed together must have different
// suffixes.
std::filesystem::path scratch_file(const char* suffix, const std::string& bytes) {
  const auto path = scratch(suffix);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Forks, redirects the child's three standard streams to files, executes the program and waits for
// it. Output goes to files, not pipes, so the parent can wait first and read afterwards: a child
// that writes a lot cannot block on a full pipe. The paths and the argument vector are built
// before the fork, because building them allocates memory, which the child must not do.
ProgramRun run_program(const Launch& launch) {
  const std::string out = scratch(".out").string();
  const std::string err = scratch(".err").string();
  const std::string in = launch.input.string();
  std::vector<std::string> words{PRICED_ROUTES_EXE};
  words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of words, which must not be changed or moved until execv
  // has used them. The null pointer pushed last ends the list, as execv requires.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {  // only async-signal-safe calls until exec
    const int in_fd = open(in.c_str(), O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Launch failures leave by 126, or 127 when execv itself fails, which are different from the
    // statuses 0 to 2 the tests expect of the program. _exit skips the exit handlers and stream
    // buffers copied from the test process, which exit would run and flush a second time.
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(126);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    const rlimit limit{launch.address_space, launch.address_space};
    // Set last, so that the opens above run without it; the limit then carries over through execv.
    // Soft and hard limits are equal, so an unprivileged program cannot raise its own. Without a
    // requested limit the inherited one stays.
    if (launch.address_space != RLIM_INFINITY && setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int raw = 0;
  // Testing child first keeps waitpid from being called with -1, which would wait for whichever
  // child ends next. In that case raw stays 0 and decodes as exit status 0, so it is the failure
  // recorded here that marks the run as not having happened.
  if (child < 0 || waitpid(child, &raw, 0) != child) ADD_FAILURE() << "could not run " PRICED_ROUTES_EXE;
  // Both files are read here, before they are removed below.
  ProgramRun run{slurp(out), slurp(err), WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, WIFSIGNALED(raw) ? WTERMSIG(raw) : 0};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}

// Runs the program without arguments, with the bytes as its standard input.
ProgramRun run_program_on(const std::string& bytes) { return run_program({.input = scratch_file(".in", bytes)}); }

// Feeds each .txt file of the examples directory to the program and compares its output byte for
// byte with the .out file of the same name.
TEST(Program, AnswersEveryExample) {
  int examples = 0;
  for (const auto& entry : std::filesystem::directory_iterator(EXAMPLES_DIR)) {
    if (entry.path().extension() != ".txt") continue;
    SCOPED_TRACE(entry.path().string());
    ++examples;
    auto expected_path = entry.path();
    expected_path.replace_extension(".out");
    const ProgramRun run = run_program({.input = entry.path()});
    EXPECT_EQ(run.out, slurp(expected_path));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
  // An empty directory would otherwise pass without having run anything.
  EXPECT_GT(examples, 0);
}

// Three ways for input to be wrong: it ends too early, holds a word that is no integer, or holds a
// number out of range. Columns count from 1: in "1 2 4.5" the weight starts at column 5. In each
// case nothing may reach standard output.
TEST(Program, RejectsMalformedInputOnStandardError) {
  struct Row {
    const char* input;
    const char* err;
  };
  const Row rows[] = {
      {"", "priced-routes: end of input: expected the target n\n"},
      {"3 1 1\n1 2 4.5\n", "priced-routes: line 2, column 5: expected the weight of edge 1 of 1 (an integer), found \"4.5\"\n"},
      {"50 0 1\n", "priced-routes: line 1, column 1: expected the target n to be at most 49, the largest node the tables hold, found 50\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    const ProgramRun run = run_program_on(row.input);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(run.status, 1);
  }
}

// Covers where the input comes from and the three exit statuses: 0 for an answer, help or the
// version, 1 for input that cannot be used, 2 for a mistake in the command line. Where FILE should
// be read, standard input is empty, so the answer can only have come from FILE. Where a mistake is
// expected, standard input holds the triangle, so a program that wrongly fell back to it would
// print an answer and fail the row.
TEST(Program, FollowsItsArguments) {
  const std::string triangle = EXAMPLES_DIR "/triangle.txt";
  const std::string answer = slurp(EXAMPLES_DIR "/triangle.out");
  const std::string malformed = scratch_file(".bad", "3 1 1\n1 2 4.5\n").string();
  const std::string try_help = "; try 'priced-routes --help'\n";
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;  // standard input
    std::string out;
    std::string err;
    int status;
  };
  const Row rows[] = {
      {"FILE", {triangle}, "/dev/null", answer, "", 0},
      {"- is standard input", {"-"}, triangle, answer, "", 0},
      {"no FILE is standard input", {"--threads", "1", "--quiet"}, triangle, answer, "", 0},
      {"FILE after the options end", {"--threads=3", "--", triangle}, "/dev/null", answer, "", 0},
      {"help, whatever follows", {"--help", "--frob"}, triangle, usage_text(), "", 0},
      {"-h is help", {"-h"}, triangle, usage_text(), "", 0},
      {"a budget past what the process may use is told", {"--memory", "1000000G", triangle}, "/dev/null", answer,
       "priced-routes: --memory 1000000 GiB is more than this process may use: the budget is ", 0},
      {"...unless quiet", {"--memory=1000000G", "--quiet", triangle}, "/dev/null", answer, "", 0},
      {"version", {"--version"}, triangle, "priced-routes " PRICED_ROUTES_VERSION "\n", "", 0},
      {"unknown option", {"--frob", triangle}, triangle, "", "priced-routes: unknown option '--frob'" + try_help, 2},
      {"two FILEs", {triangle, "-"}, triangle, "",
       "priced-routes: more than one FILE: '" + triangle + "' and '-'" + try_help, 2},
      {"no thread count", {triangle, "--threads"}, triangle, "",
       "priced-routes: option '--threads' needs a value" + try_help, 2},
      {"FILE that cannot be opened", {"/nonexistent/net.txt"}, triangle, "",
       "priced-routes: cannot open /nonexistent/net.txt: No such file or directory\n", 1},
      {"FILE that is a directory", {"/"}, triangle, "", "priced-routes: cannot read /: Is a directory\n", 1},
      {"malformed FILE", {malformed}, triangle, "",
       "priced-routes: line 2, column 5: expected the weight of edge 1 of 1 (an integer), found \"4.5\"\n", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramRun run = run_program({.arguments = row.arguments, .input = row.input});
    EXPECT_EQ(run.out, row.out);
    // A message that names this machine's budget is checked up to it.
    EXPECT_EQ(row.err.ends_with("budget is ") ? run.err.substr(0, row.err.size()) : run.err, row.err);
    EXPECT_EQ(run.status, row.status);
  }
}

// --explain: the answer as ever on standard output, then how it was found on
// standard error, a line for each of eight things.
TEST(Program, ExplainsHowItAnswered) {
  // Node 3 hangs from node 2 alone. The routes 1-2-4 and 1-4 use three of the four edges and one
  // inner node, which are the numbers the first row expects.
  const Network dead_end = network_from("4 4 1\n1 2 4\n2 4 6\n1 4 10\n2 3 5\n");  // 2-3 is on no route
  // Six rows of 4 edges and five columns of 5 make 24 + 25 = 49 edges, all expected to be kept.
  const Network grid = generate_network(
      {.family = NetworkFamily::grid, .rows = 6, .columns = 5, .max_weight = 1000, .k = 1});
  // Twelve nodes less the two ends leave the 10 inner nodes its row expects.
  const Network dense = generate_network(
      {.family = NetworkFamily::complete, .rows = 12, .max_weight = 1000, .k = 5, .relabel = true});
  // Used by the two rows where memory is short, once through the address-space limit and once
  // through --memory.
  const Network king = generate_network(
      {.family = NetworkFamily::king_grid, .rows = 4, .columns = 5, .max_weight = 1000, .k = 10'000'000});
  // Holds its network by reference, so the networks above must outlive the rows.
  struct Row {
    const char* name;
    const Network& network;
    std::vector<std::string> arguments;
    rlim_t address_space;
    std::vector<std::string> lines;  // each one of the lines on standard error, or the start of one
  };
  const Row rows[] = {
      {"few routes", dead_end, {"--explain", "--threads", "3"}, RLIM_INFINITY,
       {"priced-routes: route blocks: kept 3 of 4 edges\n", "priced-routes: frontier width: not planned\n",
        "priced-routes: inner nodes: 1\n", "priced-routes: threads: 3; memory budget: ",
        "priced-routes: engine: quick listing\n", "priced-routes: why: few routes: listed at once\n",
        "priced-routes: rates: walk 2.5e+07 steps/s, listing 2.5e+08 priced routes/s on one thread (constant)\n",
        "priced-routes: engine rates: none weighed\n", "priced-routes: time: prepare "}},
      {"a narrow frontier", grid, {"--quiet", "--explain"}, RLIM_INFINITY,
       {"priced-routes: route blocks: kept 49 of 49 edges\n", "priced-routes: frontier width: ",
        "priced-routes: engine: threshold walk; count by frontier counter\n",
        "priced-routes: why: count: frontier counter answered in ", " ms (estimates: frontier counter ",
        "priced-routes: rates: walk ", " priced routes/s on one thread (measured by quick listing)\n",
        "priced-routes: engine rates: ", "frontier counter ", " states/s (", " cores", " ms, quick listing ", " ms, counting ", " ms, k-th cost "}},
      {"a complete network", dense, {"--explain"}, RLIM_INFINITY,
       {"priced-routes: inner nodes: 10\n", "priced-routes: engine: threshold walk; count by twin classes\n",
        "priced-routes: why: count: twin classes answered in ", "k-th cost: threshold walk answered in "}},
      {"hardly any memory to count in: listing ranks", king, {"--explain"}, 8u << 20,
       {"priced-routes: threads: ", "; memory budget: ", "priced-routes: engine: listing",
        "listing answered in ", " ms, k-th cost "}},
      {"a budget too small to count in, set by --memory: listing ranks", king, {"--explain", "--memory", "64K"},
       RLIM_INFINITY, {"; memory budget: 64 KiB\n", "priced-routes: engine: listing"}},
      {"a budget set in GiB", dead_end, {"--explain", "--memory=1G"}, RLIM_INFINITY, {"; memory budget: 1 GiB\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
#ifdef PRICED_ROUTES_ADDRESS_SANITIZER
    // Address sanitizer reserves far more address space than such a limit allows, so these rows
    // are left out under it.
    if (row.address_space != RLIM_INFINITY) continue;
#endif
    const auto input = scratch_file(".in", input_text(row.network));
    const ProgramRun run = run_program({.arguments = row.arguments, .input = input, .address_space = row.address_space});
    EXPECT_EQ(run.status, 0);
    // The expected answer is worked out inside the test process, without the row's options or
    // limit: these may change which engine answers, but not the answer.
    EXPECT_EQ(run.out, format_answer(answer_question(row.network)));
    // Looks for each piece anywhere in the text, so neither the order of the lines nor the timings
    // between the pieces are checked.
    for (const std::string& line : row.lines) EXPECT_NE(run.err.find(line), std::string::npos) << line << run.err;
    // Nine lines whichever engine answered; the first row lists the start of each. A missing or
    // extra line fails here even if the pieces above were found.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 9) << run.err;
  }
}

// Under a small address-space limit the counting engines' budget shrinks and
// they decline, and listing answers; fewer threads start, since their stacks
// must fit. Should an allocation still fail, the program says so in one
// line: it is never ended by a signal, and never prints half an answer.
TEST(Program, AnswersOrRunsOutOfMemoryInOneLine) {
#ifdef PRICED_ROUTES_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer cannot run under a small RLIMIT_AS";
#endif
  const NetworkRecipe recipes[] = {
      {.family = NetworkFamily::grid, .rows = 6, .columns = 6, .max_weight = 1000, .k = 10'000'000},
      {.family = NetworkFamily::king_grid, .rows = 4, .columns = 5, .max_weight = 1000, .k = 10'000'000},
  };
  int answered = 0;
  for (const NetworkRecipe& recipe : recipes) {
    const Network network = generate_network(recipe);
    const auto input = scratch_file(".in", input_text(network));
    // Worked out once per network in the test process, which is not under the limit, and compared
    // with the runs that do answer.
    const std::string answer = format_answer(answer_question(network));
    for (const rlim_t megabytes : {7u, 8u, 10u, 12u, 16u, 24u, 32u, 64u}) {
      SCOPED_TRACE(recipe_name(recipe) + " under " + std::to_string(megabytes) + " MB");
      // Thirty-two threads, whatever this machine has, so that the smallest limits are too small anywhere.
      const ProgramRun run =
          run_program({.arguments = {"--threads", "32"}, .input = input, .address_space = megabytes << 20});
      // Holds at each limit, even those too small to answer under: running out of memory must end
      // in an ordinary exit.
      EXPECT_EQ(run.signal, 0);
      // From 10 MB, a few above what the program and its libraries map before
      // main, the low-memory engines answer these.
      if (megabytes >= 10) {
        // Below 10 MB either outcome is accepted, and the branches below check that it is a
        // complete one.
        EXPECT_EQ(run.status, 0) << run.err;
      }
      if (run.status == 0) {
        EXPECT_EQ(run.out, answer);
        // An answer reached with less memory or fewer threads than asked for comes without a word
        // about it.
        EXPECT_EQ(run.err, "");
        ++answered;
      } else {
        // Exactly 1, so a launch that failed with 126 or 127 is not taken for the program running
        // out of memory.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // Out of memory while reading names the input; anywhere later it is just that.
        EXPECT_TRUE(run.err == "priced-routes: out of memory\n" ||
                    run.err == "priced-routes: cannot read standard input: out of memory\n")
            << run.err;
      }
    }
  }
  // Makes sure the comparison with the expected answer took place at least once.
  EXPECT_GT(answered, 0);
}

}  // namespace

}  // namespace priced_routes
