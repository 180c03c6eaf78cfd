// Runs the built program as a user would: bytes on standard input, and
// checks standard output, standard error and the exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace priced_routes {

namespace {

// Input reaches the program as a file that the shell redirects to standard input. run_program_on
// first writes its bytes to a scratch file, then run_program sends both outputs to scratch files
// and gathers them with the exit status. Scratch names depend on the running test alone, so runs
// within one test reuse the same files and must follow one another.
struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;
};

// A file that cannot be opened reads as an empty string.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Scratch files named after the running test, so that tests run side by side.
std::filesystem::path scratch(const char* suffix) {
  // Null outside a running test, so these helpers work only from within one.
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  return std::filesystem::path(testing::TempDir()) /
         (std::string("priced-routes.") + test->test_suite_name() + "." + test->name() + suffix);
}

ProgramRun run_program(const std::filesystem::path& input) {
  const auto out = scratch(".out");
  const auto err = scratch(".err");
  const std::string command = "'" PRICED_ROUTES_EXE "' < '" + input.string() + "' > '" + out.string() + "' 2> '" +
                              err.string() + "'";
  const int raw = std::system(command.c_str());
  // std::system returns a wait status, which the macros unpack; -1 stands for a shell that did not
  // exit normally.
  return ProgramRun{slurp(out), slurp(err), WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
}

ProgramRun run_program_on(const std::string& bytes) {
  const auto input = scratch(".in");
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the program reads them.
  std::ofstream(input, std::ios::binary) << bytes;
  return run_program(input);
}

TEST(Program, AnswersEveryExample) {
  int examples = 0;
  for (const auto& entry : std::filesystem::directory_iterator(EXAMPLES_DIR)) {
    if (entry.path().extension() != ".txt") continue;
    SCOPED_TRACE(entry.path().string());
    ++examples;
    auto expected_path = entry.path();
    expected_path.replace_extension(".out");
    const ProgramRun run = run_program(entry.path());
    EXPECT_EQ(run.out, slurp(expected_path));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
  // Without this, a directory with no .txt files would pass.
  EXPECT_GT(examples, 0);
}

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

}  // namespace

}  // namespace priced_routes
