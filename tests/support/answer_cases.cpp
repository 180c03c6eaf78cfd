/*
 * Keeps a table of input texts with the output expected for each. An input begins with the target
 * node, the number of triples and the rank, followed by the triples of two end-points and a
 * weight. The expected text gives the count of priced routes, then the cost at that rank, or -1
 * where no cost has it. Rows on the triangle share its triples and differ in the rank alone.
 */
#include "answer_cases.h"

namespace priced_routes {

namespace {

// An edge is priced by halving its weight, rounded down, within the route's total. Route 1-2-3
// weighs 10, so pricing the 4 gives 6 + 2 = 8 and pricing the 6 gives 4 + 3 = 7; route 1-3 gives
// 10 / 2 = 5. Ranks 1 to 3 are thus 5, 7 and 8.
const std::string kTriangle = "1 2 4\n2 3 6\n1 3 10\n";  // costs 7, 8, 5

}  // namespace

const std::vector<AnswerCase>& answer_cases() {
  // Built on the first call; later calls return the same vector.
  static const std::vector<AnswerCase> cases = {
      {"triangle rank 0", "3 3 0\n" + kTriangle, "3\n-1\n"},
      {"triangle rank 1", "3 3 1\n" + kTriangle, "3\n5\n"},
      {"triangle rank 2", "3 3 2\n" + kTriangle, "3\n7\n"},
      {"triangle rank 3", "3 3 3\n" + kTriangle, "3\n8\n"},
      {"triangle rank 4", "3 3 4\n" + kTriangle, "3\n-1\n"},
      {"negative rank", "3 3 -5\n" + kTriangle, "3\n-1\n"},
      {"largest rank", "3 3 2147483647\n" + kTriangle, "3\n-1\n"},
      // Routes 1-2-4 and 1-3-4, both of weights 4 and 3: costs 5, 5, 5, 5.
      {"equal costs count separately", "4 4 3\n1 2 4\n2 4 3\n1 3 4\n3 4 3\n", "4\n5\n"},
      {"single edge of weight 1", "2 1 1\n1 2 1\n", "1\n0\n"},
      {"single edge of weight 7", "2 1 1\n1 2 7\n", "1\n3\n"},
      // Route 1-2-5 of weights 2 and 4 costs 4 or 5; with the earlier 9 it would cost 6 or 10.
      {"pair given twice, reversed second", "5 3 1\n1 2 2\n2 5 9\n5 2 4\n", "2\n4\n"},
      {"pair given twice, reversed first", "5 3 2\n1 2 2\n5 2 9\n2 5 4\n", "2\n5\n"},
      {"later weight 0 removes an edge", "3 4 1\n1 2 4\n2 3 6\n1 3 10\n3 1 0\n", "2\n7\n"},
      {"later negative weight removes an edge", "3 4 1\n1 2 4\n2 3 6\n1 3 10\n1 3 -4\n", "2\n7\n"},
      {"self-loops are never followed", "2 3 1\n1 1 5\n2 2 5\n1 2 8\n", "1\n4\n"},
      {"node 0 is never entered", "2 3 1\n1 0 1\n0 2 1\n1 2 8\n", "1\n4\n"},
      {"nodes above the target are never entered", "3 4 1\n1 4 1\n4 3 1\n1 5 1\n5 3 1\n", "0\n-1\n"},
      {"end-points outside the tables are skipped", "2 4 1\n1 50 1\n-1 2 1\n1 2 8\n99 -7 3\n", "1\n4\n"},
      {"target 1", "1 2 1\n1 2 4\n2 1 4\n", "0\n-1\n"},
      {"target 0", "0 1 1\n1 0 4\n", "0\n-1\n"},
      {"negative target", "-3 1 1\n1 2 4\n", "0\n-1\n"},
      {"unreachable target", "4 2 1\n1 2 4\n3 4 4\n", "0\n-1\n"},
      {"no triples", "3 0 1\n", "0\n-1\n"},
      {"negative triple count", "3 -2 1\n1 3 4\n", "0\n-1\n"},
      {"integers after the last triple are not read", "2 1 1\n1 2 8\n1 2 2 junk 4.5\n", "1\n4\n"},
      {"costs beyond 32 bits", "4 3 1\n1 2 2147483647\n2 3 2147483647\n3 4 2147483647\n", "3\n5368709117\n"},
      {"last of wide costs", "4 3 3\n1 2 2147483647\n2 3 2147483647\n3 4 2147483647\n", "3\n5368709117\n"},
      // K4 with target 4: routes 1-4, 1-2-4, 1-3-4, 1-2-3-4, 1-3-2-4: 1 + 2 + 2 + 3 + 3 priced routes.
      {"complete network of four nodes", "4 6 6\n1 2 1\n1 3 2\n1 4 9\n2 3 4\n2 4 8\n3 4 16\n", "11\n12\n"},
      {"whitespace of any kind", "\t3\r\n3\v\f2 1 2 4   2\n3 6\n\n1\t3 10", "3\n7\n"},
      {"explicit plus signs", "+3 +3 +2\n+1 +2 +4\n2 3 6\n1 3 10\n", "3\n7\n"},
  };
  return cases;
}

}  // namespace priced_routes
