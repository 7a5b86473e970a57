/*
 * Tests ProgressTracker, which is built with a total and a handler, fed Step(offset) once per
 * position, and closed with Finish. The reports follow floor(100 * offset / total): for a total of
 * 24 stepped by 8, positions 0, 8 and 16 give 0, 33 and 66, and Finish adds 100. A percent is
 * reported only when it changes.
 */
#include "contract/progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace encdec {
namespace {

// Runs the rule over positions 0, step, 2*step, ... below total.
std::vector<int> Reports(std::int64_t total, std::int64_t step) {
  std::vector<int> seen;
  ProgressHandler handler = [&](std::int32_t p) { seen.push_back(p); };
  ProgressTracker progress(total, handler);
  // With a total of 0 the loop never runs, and Finish alone reports 100.
  for (std::int64_t o = 0; o < total; o += step) progress.Step(o);
  progress.Finish();
  return seen;
}

TEST(ProgressRule, GivesTheKnownSequences) {
  struct Case {
    std::int64_t total, step;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {16, 8, {0, 50, 100}},
      {24, 8, {0, 33, 66, 100}},
      {32, 8, {0, 25, 50, 75, 100}},
      {48, 8, {0, 16, 33, 50, 66, 83, 100}},
      {10, 1, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
      {0, 1, {100}},
  };
  for (const Case& c : cases) EXPECT_EQ(Reports(c.total, c.step), c.expected) << c.total;
}

TEST(ProgressRule, LargeWorkReportsEveryPercentOnceThenHundred) {
  // Each step of 8 stays under one percent of the total (8/856 is about 0.93%), so no percent is
  // skipped between reports.
  for (std::int64_t total : {856, 4096, 1 << 20}) {
    std::vector<int> expected;
    for (int p = 0; p < 100; ++p) expected.push_back(p);
    expected.push_back(100);
    EXPECT_EQ(Reports(total, 8), expected) << total;
  }
}

TEST(ProgressRule, NextReportAtNamesThePositionThatReports) {
  ProgressHandler none;
  ProgressTracker progress(1000, none);
  // Before any Step, position 0 is where the first report falls.
  EXPECT_EQ(progress.NextReportAt(0), 0);
  progress.Step(0);
  EXPECT_EQ(progress.NextReportAt(0), 11);  // round(0.01 * 1000 + 1)
  // A position already past the computed threshold is returned as is.
  EXPECT_EQ(progress.NextReportAt(50), 50);
}

}  // namespace
}  // namespace encdec
