// A test fixture that runs each test in a fresh current directory, so that
// relative paths are local to it, with helpers that make files and folders.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "run.h"

class InFreshDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[PATH_MAX];
    ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
    old_ = buf;
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { EXPECT_EQ(::chdir(old_.c_str()), 0); }
  void File(const std::string& rel, const std::string& bytes = "x") { testsupport::WriteFile(dir_ / rel, bytes); }
  void Dir(const std::string& rel) { ASSERT_EQ(::mkdir((dir_ / rel).c_str(), 0755), 0); }
  testsupport::TempDir dir_;
  std::string old_;
};
