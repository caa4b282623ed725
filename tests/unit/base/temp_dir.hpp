/*
 * Gives a test its own directory under the system temp folder: SetUp creates it empty before the
 * test body, and the helpers resolve names inside it until TearDown deletes it.
 */
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

// A fresh temporary folder per test, removed afterwards.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps two runs of the same test at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("krv_") + info->test_suite_name() + "_" + info->name() + "_" + std::to_string(::getpid()));
    // A killed run may have left files under a reused process id.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }
  void WriteFile(const std::string& name, const std::string& bytes) const {
    // The unnamed stream closes at the end of the statement, so the bytes can be read back at
    // once.
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::filesystem::path dir_;
};
