// Page lifecycle, last error, start directory, random tables and the small
// memory helpers.
#include <cstdio>
#include <climits>
#include <cstring>
#include <string>
#include <thread>

#include "brush/state.h"
#include "core/random.h"
#include "fixture.h"
#include "undo/state.h"

using namespace tvn;

// Drives the page life cycle through the TVN_ calls and checks the engine's globals directly after
// each step. Tests on the fixture start from the 16 x 8 page it made, while the plain ones create
// and delete their own. Page, last error, random seed and armed faults are shared by the whole
// process, so a test clears the error before provoking one and resets the faults before it uses
// the engine normally again. The later tests cover text limits, small memory helpers and the
// random generator with its tables.
class LifecyclePage : public PageTest {};

// A side outside 0 to 10000 falls back to 100 rather than to the nearest bound, and each side is
// judged alone: 10001 x 7 becomes 100 x 7. Zero is accepted as it stands. Strides follow the
// corrected width, so 10000 gives 40000 and 20000 bytes.
TEST(LifecycleClamp, OutOfRangeSidesBecome100) {
  struct Case {
    int32_t w, h, want_w, want_h;
  } cases[] = {
      {-5, 20000, 100, 100}, {10000, 3, 10000, 3}, {10001, 7, 100, 7}, {0, 5, 0, 5}, {12, -1, 12, 100},
  };
  for (const Case& c : cases) {
    TVN_CreateImage(nullptr, c.w, c.h, 4, 0);
    EXPECT_EQ(PageWidth, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(PageHeight, c.want_h) << c.w << "x" << c.h;
    EXPECT_EQ(PageStride, c.want_w * 4);
    EXPECT_EQ(MaskStride, c.want_w * 2);
    TVN_DeleteImage();
  }
}

// Resident memory of the process in bytes.
int64_t ResidentBytes() {
  // The second number in statm is the resident size, counted in pages. If the file can't be opened
  // or parsed, the result is 0.
  FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return int64_t(resident) * 4096;
}

// Unlike page sides, the brush size goes to the nearest bound of 0 to 1000, and silently: the last
// error stays empty.
TEST(LifecycleClamp, MaximumBrushSizeHeldToItsRange) {
  struct Case {
    int32_t asked, want;
  } cases[] = {{INT32_MIN, 0}, {-1, 0}, {0, 0}, {7, 7}, {1000, 1000}, {1001, 1000}, {20000, 1000},
               {INT32_MAX, 1000}};
  for (const Case& c : cases) {
    for (bool resize : {false, true}) {
      TVN_SetLastError("");
      if (resize) {
        // The page starts with brush size 8, which no case expects, so a TVN_NewSize that left the
        // old size in place would fail.
        TVN_CreateImage(nullptr, 64, 48, 8, 0);
        TVN_NewSize(nullptr, 64, 48, c.asked, 0);
      } else {
        TVN_CreateImage(nullptr, 64, 48, c.asked, 0);
      }
      EXPECT_EQ(MaxBrushSize, c.want) << c.asked;
      EXPECT_EQ(MaxBrushStride, c.want * 4) << c.asked;
      EXPECT_STREQ(TVN_GetLastError(), "") << c.asked;
      // The page is usable at that size, dabs included.
      ASSERT_EQ(TVN_CreateLayer(1, 64, 48), 1);
      TVN_SetLayer(1);
      // Size 40 is larger than the maximum in the cases held to 0 and 7. No pixel is compared; the
      // dab only has to run without crashing.
      TVN_SetSize(40);
      TVN_SetAlpha(100);
      TVN_SetTool(1.0f, 4, 128, 128, 0, 0, 10, 0, 0, 0, 0, 0, 0, "", "", 0);
      TVN_DrawDabGrit(30, 20, 0xFFFF, 0, 0);
      TVN_DeleteImage();
    }
  }
}

TEST(LifecycleMemory, LargestBrushSizeCommitsProportionateMemory) {
  TVN_DeleteImage();
  // Taken after the delete, so a page left by an earlier test doesn't hide part of the growth.
  const int64_t before = ResidentBytes();
  TVN_CreateImage(nullptr, 64, 48, INT32_MAX, 0);
  ASSERT_EQ(TVN_CreateLayer(1, 64, 48), 1);
  TVN_SetLayer(1);
  // Resident memory counts only pages that were really touched, so the brush is set up at full
  // size before the second reading.
  TVN_SetSize(1000);
  TVN_SetTool(1.0f, 3, 200, 200, 0, 0, 10, 0, 0, 0, 0, 0, 0, "", "", 0);
  const int64_t grown = ResidentBytes() - before;
  // Twenty grit planes, the shape plane and a blend buffer at side 1000:
  // about 31 MB (a little more under a sanitizer's bookkeeping).
  EXPECT_LT(grown, int64_t(120) << 20);
  TVN_DeleteImage();
}

TEST_F(LifecyclePage, FreshPageHasNoLayersAndAnOpenMask) {
  EXPECT_EQ(CurrentLayer, nullptr);
  for (const LayerRecord& slot : LayerTable) EXPECT_EQ(slot.pixels, nullptr);
  EXPECT_EQ(MaskEnabled, 1);
  EXPECT_EQ(TracingMode, 0);
  EXPECT_EQ(TraceLayer, &LayerTable[0]);
  ASSERT_NE(MaskPlane, nullptr);
  for (int64_t i = 0; i < PagePixels(); ++i) ASSERT_EQ(MaskPlane[i], 0xFFFF);
  ASSERT_NE(BackBuffer.pixels, nullptr);
  ASSERT_NE(BackBuffer.mask, nullptr);
  for (uint8_t* grit : GritPlanes) EXPECT_NE(grit, nullptr);
  EXPECT_EQ(BlendBufferCount, 1);
  // The fresh page already counts towards undo use, at ten bytes a pixel: 16 x 8 x 10 / 1024
  // rounds down to 1 KB.
  EXPECT_EQ(UndoUsedKB, width_ * height_ * 10 / 1024);
}

TEST_F(LifecyclePage, LaterCreateImageKeepsTheLayerIndex) {
  ASSERT_EQ(TVN_CreateLayer(3, width_, height_), 1);
  TVN_SetLayer(3);
  ASSERT_EQ(TVN_GetLayerNum(), 3);
  TVN_DeleteImage();
  TVN_CreateImage(nullptr, 8, 8, 4, 0);
  // The layer number outlives the page but the pointer does not, so a number of 3 does not mean
  // there is a layer to paint on.
  EXPECT_EQ(TVN_GetLayerNum(), 3);
  EXPECT_EQ(CurrentLayer, nullptr);
}

TEST_F(LifecyclePage, NewSizeKeepsLayersAndRebuildsPlanes) {
  ASSERT_EQ(TVN_CreateLayer(2, width_, height_), 1);
  uint16_t* pixels = LayerTable[2].pixels;
  // Marks one mask value so that the rebuild to 0xFFFF can be seen.
  MaskPlane[0] = 0x1234;
  TVN_NewSize(nullptr, 40, 30, 12, 0);
  EXPECT_EQ(PageWidth, 40);
  EXPECT_EQ(PageHeight, 30);
  EXPECT_EQ(MaxBrushSize, 12);
  // The layer keeps its own buffer and its width of 16 on a page now 40 wide, so layer and page
  // sizes can differ after a resize.
  EXPECT_EQ(LayerTable[2].pixels, pixels);
  EXPECT_EQ(LayerTable[2].width, 16);
  EXPECT_EQ(MaskPlane[0], 0xFFFF);
  EXPECT_EQ(UndoUsedKB, 40 * 30 * 10 / 1024);
  EXPECT_EQ(PaintLayer.pixels, nullptr);
}

TEST_F(LifecyclePage, DeleteImageReleasesEverything) {
  ASSERT_EQ(TVN_CreateLayer(1, width_, height_), 1);
  ASSERT_EQ(TVN_CreateLayer(271, width_, height_), 1);
  TVN_DeleteImage();
  EXPECT_EQ(MaskPlane, nullptr);
  EXPECT_EQ(BackBuffer.pixels, nullptr);
  EXPECT_EQ(LayerTable[1].pixels, nullptr);
  EXPECT_EQ(LayerTable[271].pixels, nullptr);
  EXPECT_EQ(BlendBufferCount, 0);
  for (uint8_t* grit : GritPlanes) EXPECT_EQ(grit, nullptr);
  EXPECT_EQ(UndoUsedKB, 0);
  EXPECT_EQ(PageWidth, width_);  // geometry stays
}

TEST_F(LifecyclePage, MaskAllocationFailureEndsCreateImage) {
  TVN_DeleteImage();
  TVN_SetLastError("");
  // Far more failures than the call makes attempts, so no retry can succeed.
  fault::FailAllocations(0, 1 << 20);
  TVN_CreateImage(nullptr, 32, 32, 8, 0);
  EXPECT_STREQ(TVN_GetLastError(), "CreateImage Excpt");
  for (uint8_t* grit : GritPlanes) EXPECT_EQ(grit, nullptr);  // stay null, no failure of their own
  EXPECT_EQ(MaskPlane, nullptr);
  fault::ResetAllocations();
  TVN_DeleteImage();
  TVN_CreateImage(nullptr, 32, 32, 8, 0);  // the engine is usable again
  EXPECT_NE(MaskPlane, nullptr);
  EXPECT_EQ(TVN_CreateLayer(1, 32, 32), 1);
}

TEST(LifecycleGuard, ThrowInsideAnEntryPointLeavesItsTextAndNeutralResult) {
  TVN_CreateImage(nullptr, 8, 8, 4, 0);
  struct Case {
    const char* text;
    bool (*call)();  // true when the result was the neutral one
  } cases[] = {
      {"CreateImage Excpt", [] { TVN_CreateImage(nullptr, 8, 8, 4, 0); return true; }},
      {"NewSize Excpt", [] { TVN_NewSize(nullptr, 8, 8, 4, 0); return true; }},
      {"DeleteImage Excpt", [] { TVN_DeleteImage(); return true; }},
      {"Alloc Excpt", [] { return TVN_Alloc(16) == nullptr; }},
      {"Floor Excpt", [] { return TVN_Floor(2.5f) == 0.0f; }},
      {"CreateLayer Excpt", [] { return TVN_CreateLayer(2, 8, 8) == 0; }},
      {"CreateTexture Excpt", [] { return TVN_CreateTexture(1) == 0; }},
      {"SelectBlendBuffer Excpt", [] { return TVN_SelectBlendBuffer(0) == nullptr; }},
  };
  for (const Case& c : cases) {
    TVN_DeleteImage();
    TVN_CreateImage(nullptr, 8, 8, 4, 0);
    TVN_SetLastError("");
    // Armed only after the page is ready, because the setup calls could otherwise use up the throw
    // meant for the call under test.
    fault::ArmThrow(1);
    EXPECT_TRUE(c.call()) << c.text;
    EXPECT_STREQ(TVN_GetLastError(), c.text);
    // A countdown of 0 shows that the throw really happened inside the call.
    EXPECT_EQ(fault::ThrowCountdown, 0);
    // Still usable: a layer can be made and filled.
    TVN_DeleteImage();
    TVN_CreateImage(nullptr, 8, 8, 4, 0);
    EXPECT_EQ(TVN_CreateLayer(1, 8, 8), 1) << c.text;
  }
  TVN_DeleteImage();
}

// Long text is cut, not refused. Null leaves the stored text alone, so clearing it takes an empty
// string.
TEST(LifecycleLastError, KeepsAtMost511Characters) {
  std::string longText(600, 'x');
  TVN_SetLastError(longText.c_str());
  EXPECT_EQ(std::strlen(TVN_GetLastError()), 511u);
  TVN_SetLastError("short");
  EXPECT_STREQ(TVN_GetLastError(), "short");
  TVN_SetLastError(nullptr);
  EXPECT_STREQ(TVN_GetLastError(), "short");
}

// A path that is too long is refused whole and the previous one stays, as it does for null. 1023
// characters is the longest accepted.
TEST(LifecycleStartDir, RejectsPathsOf1024CharactersOrMore) {
  TVN_SetStartDir("/home/artist/");
  std::string tooLong(1024, 'd');
  TVN_SetStartDir(tooLong.c_str());
  EXPECT_STREQ(StartDir, "/home/artist/");
  std::string longest(1023, 'e');
  TVN_SetStartDir(longest.c_str());
  EXPECT_EQ(std::string(StartDir), longest);
  TVN_SetStartDir(nullptr);
  EXPECT_EQ(std::string(StartDir), longest);
}

// The results match cutting off the fraction and then taking 1 from any negative input. Whole
// negatives therefore differ from std::floor: -2 gives -3.
TEST(LifecycleFloor, NegativeValuesStepDownOneMore) {
  struct Case {
    float in, want;
  } cases[] = {{2.7f, 2.0f}, {0.0f, 0.0f}, {-2.0f, -3.0f}, {-2.5f, -3.0f}, {-0.5f, -1.0f}, {7.0f, 7.0f}};
  for (const Case& c : cases) EXPECT_EQ(TVN_Floor(c.in), c.want) << c.in;
}

TEST(LifecycleMemory, MemcpyAllocFreeAndBankAdrs) {
  char src[4] = {'a', 'b', 'c', 'd'}, dst[4] = {'w', 'x', 'y', 'z'};
  TVN_Memcpy(dst, nullptr, 4);
  TVN_Memcpy(nullptr, src, 4);
  EXPECT_EQ(std::memcmp(dst, "wxyz", 4), 0);
  // Copies three of four bytes, so the surviving z shows that the count is respected.
  TVN_Memcpy(dst, src, 3);
  EXPECT_EQ(std::memcmp(dst, "abcz", 4), 0);
  void* p = TVN_Alloc(100);
  ASSERT_NE(p, nullptr);
  TVN_Free(p);
  TVN_Free(nullptr);
  EXPECT_EQ(TVN_Alloc(-1), nullptr);
  EXPECT_EQ(BankAdrs(src), static_cast<void*>(src));
}

TEST(RandomGenerator, FollowsTheLinearCongruentialSequence) {
  // These are the values the Visual C++ runtime's rand() gives after srand(1).
  SeedRand(1);
  EXPECT_EQ(Rand(), 41);
  EXPECT_EQ(Rand(), 18467);
  EXPECT_EQ(Rand(), 6334);
  EXPECT_EQ(Rand(), 26500);
}

TEST(RandomGenerator, StateIsPerThread) {
  SeedRand(1);
  int32_t other = -1;
  std::thread t([&] {
    SeedRand(99);
    other = Rand();
  });
  // The join must come before other is read. With shared state, the next draw here would continue
  // from seed 99 instead of giving 41.
  t.join();
  EXPECT_EQ(Rand(), 41);  // this thread's sequence is untouched
  SeedRand(99);
  EXPECT_EQ(Rand(), other);
}

TEST(RandomTables, SameSeedSameTablesAndReuseWhenUnchanged) {
  // The seed has to be set before the page is created, since creation fills the tables from it.
  TVN_SetRandomSeed(12345);
  TVN_CreateImage(nullptr, 8, 8, 4, 0);
  ASSERT_NE(RandomBytes255.data, nullptr);
  EXPECT_EQ(RandomBytes255.length, 1000000);
  EXPECT_EQ(RandomBytes255.modulus, 255);
  EXPECT_EQ(RandomBytes254.modulus, 254);
  const uint8_t expected[] = {189, 39, 40, 195, 218};  // rand() % 255 from seed 12345
  EXPECT_EQ(std::memcmp(RandomBytes255.data, expected, sizeof expected), 0);
  std::vector<uint8_t> first(RandomBytes255.data, RandomBytes255.data + 1000000);
  for (int i = 0; i < 1000000; ++i) ASSERT_LT(RandomBytes254.data[i], 254);

  // Unchanged length, modulus and seed: the very same table is kept.
  uint8_t* kept = RandomBytes255.data;
  // The flipped byte works as a marker: a refill from the same seed would put 189 back, while a
  // kept table still shows 189 ^ 0x55 = 232.
  kept[0] ^= 0x55;
  EXPECT_EQ(MakeRandArrayByte(&RandomBytes255, 255, 1000000), 1000000);
  EXPECT_EQ(RandomBytes255.data, kept);
  EXPECT_EQ(RandomBytes255.data[0], uint8_t(189 ^ 0x55));
  // Takes the marker out again, or the comparison with the saved copy below would fail.
  kept[0] ^= 0x55;

  TVN_DeleteImage();
  TVN_CreateImage(nullptr, 8, 8, 4, 0);
  EXPECT_EQ(std::memcmp(RandomBytes255.data, first.data(), first.size()), 0);

  TVN_SetRandomSeed(777);
  TVN_NewSize(nullptr, 8, 8, 4, 0);
  EXPECT_EQ(RandomBytes255.seed, 777);
  EXPECT_NE(std::memcmp(RandomBytes255.data, first.data(), first.size()), 0);
  TVN_DeleteImage();
  // The tables are released by their own call here, after the page is gone.
  DeleteRandArrayBtye(&RandomBytes255);
  DeleteRandArrayBtye(&RandomBytes254);
  EXPECT_EQ(RandomBytes255.data, nullptr);
  // The seed is global, so later tests must not inherit 777.
  TVN_SetRandomSeed(0);
}

TEST(RandomTables, FailedAllocationRecordsItsText) {
  RandArray table = {};
  TVN_SetLastError("");
  fault::FailAllocations(0, 1 << 20);
  // The requested length comes back even when the allocation fails, so a caller has to look at
  // data or the last error to notice.
  EXPECT_EQ(MakeRandArrayByte(&table, 10, 100), 100);
  fault::ResetAllocations();
  EXPECT_EQ(table.data, nullptr);
  EXPECT_STREQ(TVN_GetLastError(), "MakeRandArrayByte Excpt");
}

TEST(LinuxAdditions, ThreadCountAndVersion) {
  TVN_SetThreadCount(3);
  EXPECT_EQ(TVN_GetThreadCount(), 3);
  TVN_SetThreadCount(0);
  // A request for 0 is not reported back as 0; the count is at least 1.
  EXPECT_GE(TVN_GetThreadCount(), 1);
  EXPECT_STRNE(TVN_GetVersion(), "");
}
