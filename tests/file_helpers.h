// Files for the codec and file tests: whole-file reads and writes, and a
// temporary folder of the test's own that is removed afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h"

namespace tvn::test {

inline std::vector<uint8_t> LoadFile(const std::string& path) {
  std::vector<uint8_t> b;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(uint8_t(c));
    std::fclose(f);
  }
  return b;
}

inline void SaveFile(const std::string& path, const std::vector<uint8_t>& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!b.empty()) {
    ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
  }
  std::fclose(f);
}

// mkdtemp under the test temporary directory; empty when it failed.
inline std::string MakeTempFolder(const char* prefix) {
  std::string tmpl = ::testing::TempDir() + prefix + "XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

inline void RemoveFolder(const std::string& dir) {
  if (dir.empty()) return;
  const std::string cmd = "rm -rf '" + dir + "'";
  (void)!std::system(cmd.c_str());
}

// A page of the given size and a folder of the test's own.
class FolderPageTest : public PageTest {
 protected:
  std::string dir_;
  FolderPageTest(int32_t w, int32_t h) {
    width_ = w;
    height_ = h;
  }
  void SetUp() override {
    PageTest::SetUp();
    dir_ = MakeTempFolder("tvn_files_");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    RemoveFolder(dir_);
    PageTest::TearDown();
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
};

}  // namespace tvn::test
