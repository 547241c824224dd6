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

// A small RGBA picture with every channel varying and a range of alphas;
// with `alphaNeverZero` no alpha is 0, so that no writer may drop a colour
// under it.
inline std::vector<uint8_t> VaryingRgba(int w, int h, bool alphaNeverZero) {
  std::vector<uint8_t> p(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &p[(size_t(y) * w + x) * 4];
      q[0] = uint8_t(x * 37 + y * 11);
      q[1] = uint8_t(200 - x * 13 + y * 29);
      q[2] = uint8_t(x * y * 7 + 3);
      q[3] = alphaNeverZero ? uint8_t(1 + (x + y * w) * 41 % 255) : uint8_t((x + y * w) * 41);
    }
  return p;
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
