/*
 * Checks the format of the log's time stamp and how Logger treats its file. The fixture gives the
 * logger a file in the temporary folder and a clock fixed at 9:05:03.042, so whole file contents
 * can be compared byte for byte.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace krv {
namespace {

std::string ReadAll(const std::filesystem::path& p) {
  // Binary mode keeps Windows from turning CR LF into LF, which would hide the line ends under
  // test.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(LogStamp, PadsMinutesSecondsAndMillisecondsButNotHours) {
  EXPECT_EQ(FormatLogStamp({0, 0, 0, 7}), "0:00:00.007");
  EXPECT_EQ(FormatLogStamp({23, 59, 59, 999}), "23:59:59.999");
  EXPECT_EQ(FormatLogStamp({9, 5, 3, 42}), "9:05:03.042");
}

class LoggerFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() /
            ("krv_log_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
    log_.SetPath(path_);
    log_.SetClock([] { return TimeOfDay{9, 5, 3, 42}; });
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::filesystem::path path_;
  Logger log_;
};

TEST_F(LoggerFile, DisabledLogLeavesAnOldFileUntouched) {
  { std::ofstream(path_) << "old run"; }
  // SetEnabled was not called: a logger starts disabled.
  log_.Write("Inf - Silence...");
  EXPECT_EQ(ReadAll(path_), "old run");
}

TEST_F(LoggerFile, FirstWriteTruncatesThenAppendsWithCrLf) {
  { std::ofstream(path_) << "old run\r\n"; }
  log_.SetEnabled(true);
  log_.Write("Inf - Silence...");
  // A line feed inside the text stays as it is; CR LF is added just at the end.
  log_.Write("two\nlines");
  EXPECT_EQ(ReadAll(path_), "9:05:03.042: Inf - Silence...\r\n9:05:03.042: two\nlines\r\n");
}

TEST_F(LoggerFile, DeletedFileIsCreatedAgainByTheNextLine) {
  log_.SetEnabled(true);
  log_.Write("a");
  std::filesystem::remove(path_);
  log_.Write("b");
  EXPECT_EQ(ReadAll(path_), "9:05:03.042: b\r\n");
}

}  // namespace
}  // namespace krv
