// The named-effect dispatcher: its frame (buffer check, derived values,
// seed, clean-up, failure handling) and the catalogue listing.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "effects/catalogue.h"
#include "fixture.h"
#include "imaging/state.h"
#include "undo/state.h"

using namespace tvn;
using namespace tvn::effects;

namespace {

constexpr int32_t kSlot = 2;

// What a test branch saw of its call.
EffectCall g_seen;
int g_runs = 0;
// Whether each scratch block could be had; the blocks themselves are not
// kept, so the leak check sees one the frame forgot to free.
bool g_blocks[3];

void Capture(EffectCall& call) {
  g_seen = call;
  ++g_runs;
}

// Takes scratch blocks and an RGB24 pair, writes a pixel into the layer,
// then fails.
void TakeBlocksAndThrow(EffectCall& call) {
  ++g_runs;
  for (bool& b : g_blocks) b = Scratch(call, PagePixels() * 4) != nullptr;
  Begin24();
  // The layer as it is, but pixel (0, 0) red: the load leaves its trace
  // there and nowhere else.
  std::vector<uint8_t> image(size_t(PagePixels()) * 4, 0);
  TVN_GetRGBA32(image.data(), PageWidth * 4);
  const uint8_t red[4] = {255, 0, 0, 255};
  std::memcpy(image.data(), red, 4);
  TVN_LoadRGBA32(image.data(), PageWidth * 4, 0);
  throw std::bad_alloc();
}

struct Call {
  const char* name;
  int32_t seed = 7;
  int32_t p[9] = {};
  int32_t flag[5] = {};
  int32_t rgb[3] = {};
  const char* text = nullptr;
};

int32_t Process(const Call& c) {
  return TVN_IPLImageProcess(0, c.name, c.seed, c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5], c.p[6], c.p[7],
                             c.flag[0], c.flag[1], c.flag[2], c.flag[3], c.flag[4], c.p[8], c.rgb[0], c.rgb[1],
                             c.rgb[2], c.text);
}

class DispatcherTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_EQ(TVN_CreateLayer(kSlot, width_, height_), 1);
    TVN_SetLayer(kSlot);
    MaskEnabled = 0;
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) {
        uint16_t* p = MutPx(kSlot, x, y);
        p[0] = uint16_t((x * 16) << 8);
        p[1] = uint16_t((y * 30) << 8);
        p[2] = 0x8000;
        p[3] = 0xFF00;
      }
    TVN_IPLAllocSrcBuffer32();
    TVN_IPLAllocDstBuffer32();
    ResetDirtyRect();
    g_runs = 0;
    g_seen = {};
    TVN_SetLastError("");
  }
  void TearDown() override {
    tvn::effects::fault::OverrideBranch(nullptr, nullptr);
    TVN_IPLFreeAllWrkBuffer32();
    TVN_IPLFreeSrcBuffer32();
    TVN_IPLFreeDstBuffer32();
    PageTest::TearDown();
  }
  std::vector<uint16_t> Layer() const {
    const LayerRecord& L = LayerTable[kSlot];
    return std::vector<uint16_t>(L.pixels, L.pixels + int64_t(L.stride) * L.height);
  }
  static bool DirtyIsWholePage() {
    return DirtyRect.x0 == 0 && DirtyRect.y0 == 0 && DirtyRect.x1 == PageWidth - 1 &&
           DirtyRect.y1 == PageHeight - 1;
  }
  static std::vector<uint8_t> Bytes(const SizedBuffer& b) {
    return b.data ? std::vector<uint8_t>(b.data, b.data + b.size) : std::vector<uint8_t>{};
  }
};

// ---- Frame -------------------------------------------------------------------

TEST_F(DispatcherTest, UnknownNameChangesNothingButTheDirtyRectangle) {
  TVN_IPLAllocSrcBuffer24();
  TVN_IPLAllocDstBuffer24();
  const auto layer = Layer();
  const auto src = Bytes(SrcBuffer32), dst = Bytes(DstBuffer32);
  for (const char* name : {"No Such Effect", "gaussian blur", "Gaussian Blur ", "", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(name ? name : "(null)");
    ResetDirtyRect();
    EXPECT_EQ(Process({name}), 1);
    EXPECT_EQ(Layer(), layer);
    EXPECT_EQ(Bytes(SrcBuffer32), src);
    EXPECT_EQ(Bytes(DstBuffer32), dst);
    EXPECT_TRUE(DirtyIsWholePage());
    // The 24-bit pair never outlives a call.
    EXPECT_EQ(SrcBuffer24.data, nullptr);
    EXPECT_EQ(DstBuffer24.data, nullptr);
  }
  EXPECT_STREQ(TVN_GetLastError(), "");
}

TEST_F(DispatcherTest, MissingProcessingBufferReturnsZeroAndDoesNothing) {
  struct Case {
    const char* what;
    void (*prepare)();
  } cases[] = {
      {"no source", [] { TVN_IPLFreeSrcBuffer32(); }},
      {"no destination", [] { TVN_IPLFreeDstBuffer32(); }},
      {"neither", [] {
         TVN_IPLFreeSrcBuffer32();
         TVN_IPLFreeDstBuffer32();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVN_IPLAllocSrcBuffer32();
    TVN_IPLAllocDstBuffer32();
    c.prepare();
    ResetDirtyRect();
    const auto layer = Layer();
    Call call{"Copy to Buffer"};
    call.p[6] = 0;
    EXPECT_EQ(Process(call), 0);
    EXPECT_EQ(WrkBuffer[0].data, nullptr);
    EXPECT_EQ(Process({"Load from Buffer"}), 0);
    EXPECT_EQ(Layer(), layer);
    EXPECT_FALSE(DirtyIsWholePage());
  }
}

// After a page-size change the old blocks are too small for the page: the
// dispatcher treats them as missing until the host allocates again.
TEST_F(DispatcherTest, BuffersOfAnOlderPageSizeCountAsMissing) {
  TVN_NewSize(nullptr, width_ + 4, height_ + 2, brush_, 0);
  ASSERT_EQ(TVN_CreateLayer(kSlot, PageWidth, PageHeight), 1);
  TVN_SetLayer(kSlot);
  // TVN_NewSize frees the pair; put blocks of the old size back in place.
  SrcBuffer32.size = DstBuffer32.size = int64_t(width_) * height_ * 4;
  SrcBuffer32.data = x_NewCharUndoReduce(SrcBuffer32.size);
  DstBuffer32.data = x_NewCharUndoReduce(DstBuffer32.size);
  tvn::effects::fault::OverrideBranch("Copy to Buffer", Capture);
  EXPECT_EQ(Process({"Copy to Buffer"}), 0);
  EXPECT_EQ(g_runs, 0);
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  EXPECT_EQ(Process({"Copy to Buffer"}), 1);
  EXPECT_EQ(g_runs, 1);
}

TEST_F(DispatcherTest, BranchSeesTheDerivedValues) {
  tvn::effects::fault::OverrideBranch("Blur", Capture);
  Call c{"Blur"};
  c.seed = 4242;
  for (int i = 0; i < 9; ++i) c.p[i] = 100 * (i + 1) + 3;
  c.p[0] = 1000;
  c.p[1] = -5;
  c.flag[0] = 0x101;  // low byte read
  c.flag[1] = 1;
  c.flag[4] = 0x2FF;
  c.rgb[0] = 0x12;
  c.rgb[1] = 0x34;
  c.rgb[2] = 0x56;
  c.text = "some text";
  ASSERT_EQ(Process(c), 1);
  ASSERT_EQ(g_runs, 1);
  EXPECT_STREQ(g_seen.name, "Blur");
  EXPECT_EQ(g_seen.seed, 4242);
  EXPECT_EQ(g_seen.p1, 1000);
  EXPECT_EQ(g_seen.p2, -5);
  EXPECT_EQ(g_seen.p7, 703);
  EXPECT_EQ(g_seen.p8, 803);
  EXPECT_EQ(g_seen.p9, 903);
  EXPECT_EQ(g_seen.f1, 100.0f);
  EXPECT_EQ(g_seen.f2, -0.5f);
  EXPECT_EQ(g_seen.f3, float(303 * 0.1));
  EXPECT_EQ(g_seen.f6, float(603 * 0.1));
  EXPECT_EQ(g_seen.flag1, 1);
  EXPECT_EQ(g_seen.flag2, 1);
  EXPECT_EQ(g_seen.flag3, 0);
  EXPECT_EQ(g_seen.flag5, 0xFF);
  EXPECT_EQ(g_seen.rgb, 0x563412u);
  EXPECT_EQ(g_seen.red, 0x12);
  EXPECT_STREQ(g_seen.text, "some text");
  EXPECT_EQ(g_seen.W, width_);
  EXPECT_EQ(g_seen.H, height_);
  for (uint8_t* s : g_seen.scratch) EXPECT_EQ(s, nullptr);
}

TEST_F(DispatcherTest, SeedZeroIsReplacedByTheRuntimeGenerator) {
  tvn::effects::fault::OverrideBranch("Blur", Capture);
  std::srand(1234);
  const int32_t first = std::rand() % 32767;
  std::rand();
  const int32_t third = std::rand() % 32767;
  std::srand(1234);
  Call c{"Blur"};
  c.seed = 0;
  ASSERT_EQ(Process(c), 1);
  EXPECT_EQ(g_seen.seed, first);
  // The replacement is drawn before the buffer check: a refused call still
  // moves the generator on.
  TVN_IPLFreeDstBuffer32();
  EXPECT_EQ(Process(c), 0);
  EXPECT_EQ(std::rand() % 32767, third);
}

TEST_F(DispatcherTest, ExceptionInABranchIsReportedAndTheCallCleansUp) {
  tvn::effects::fault::OverrideBranch("Blur", TakeBlocksAndThrow);
  const uint16_t before = Px(kSlot, 1, 0)[0];
  EXPECT_EQ(Process({"Blur"}), 1);
  EXPECT_EQ(g_runs, 1);
  EXPECT_STREQ(TVN_GetLastError(), "IPLImageProc Excpt");
  for (bool b : g_blocks) EXPECT_TRUE(b);  // taken, and freed by the frame (leak check)
  EXPECT_EQ(SrcBuffer24.data, nullptr);
  EXPECT_EQ(DstBuffer24.data, nullptr);
  EXPECT_TRUE(DirtyIsWholePage());
  // What the branch loaded before it failed stays in the layer.
  EXPECT_EQ(Px(kSlot, 0, 0)[0], 0xFF00);
  EXPECT_EQ(Px(kSlot, 0, 0)[1], 0);
  EXPECT_EQ(Px(kSlot, 1, 0)[0], before);
}

TEST_F(DispatcherTest, ScratchSlotsRunOutAfterSeven) {
  static bool got[8];
  tvn::effects::fault::OverrideBranch("Blur", [](EffectCall& call) {
    for (bool& g : got) g = Scratch(call, 64) != nullptr;
  });
  EXPECT_EQ(Process({"Blur"}), 1);
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(got[i]) << i;
  EXPECT_FALSE(got[7]);
}

// A real row whose working block cannot be had: the merge of "Merge from
// Buffer" is skipped, the layer keeps its pixels and the call answers 1.
TEST_F(DispatcherTest, AllocationFailureInsideARowLeavesTheLayer) {
  Call copy{"Copy to Buffer"};
  ASSERT_EQ(Process(copy), 1);
  ASSERT_NE(WrkBuffer[0].data, nullptr);
  std::memset(WrkBuffer[0].data, 0x7F, size_t(WrkBuffer[0].size));
  const auto layer = Layer();
  tvn::fault::FailAllocations(0, 1000);
  Call merge{"Merge from Buffer"};
  merge.p[0] = 1000;
  EXPECT_EQ(Process(merge), 1);
  tvn::fault::ResetAllocations();
  EXPECT_EQ(Layer(), layer);
  EXPECT_TRUE(DirtyIsWholePage());
}

// ---- Catalogue listing ---------------------------------------------------------

TEST_F(DispatcherTest, CatalogueListsTheNamesInOrder) {
  ASSERT_EQ(TVN_IPLGetEffectCount(), 218);
  EXPECT_STREQ(TVN_IPLGetEffectName(0), "Copy to Buffer");
  EXPECT_STREQ(TVN_IPLGetEffectName(4), "Charcoal");
  EXPECT_STREQ(TVN_IPLGetEffectName(77), "Distort by Scratch Layer");
  EXPECT_STREQ(TVN_IPLGetEffectName(78), "Offset");
  EXPECT_STREQ(TVN_IPLGetEffectName(217), "Adobe Compatible Plug-ins");
  for (int32_t i : {-1, 218, 1 << 30, INT32_MIN}) {
    EXPECT_EQ(TVN_IPLGetEffectName(i), nullptr) << i;
    EXPECT_EQ(TVN_IPLIsEffectAvailable(i), 0) << i;
  }
  std::set<std::string> names;
  for (int32_t i = 0; i < 218; ++i) {
    const char* n = TVN_IPLGetEffectName(i);
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(names.insert(n).second) << "duplicate " << n;
    EXPECT_EQ(TVN_IPLIsEffectAvailable(i), FindBranch(n) ? 1 : 0) << n;
  }
}

TEST_F(DispatcherTest, EveryFamilyRowNamesACatalogueEntry) {
  std::set<std::string> catalogue;
  for (int32_t i = 0; i < TVN_IPLGetEffectCount(); ++i) catalogue.insert(TVN_IPLGetEffectName(i));
  std::set<std::string> provided;
  for (const CatalogueFamily* f :
       {&kBufferAndArtisticRows, &kBlurAndToneRows, &kFilterAndStylizeRows, &kDistortionAndPatternRows}) {
    for (size_t i = 0; f->rows && i < f->count; ++i) {
      const CatalogueRow& row = f->rows[i];
      ASSERT_NE(row.name, nullptr);
      EXPECT_NE(row.branch, nullptr) << row.name;
      // A misspelt row would never be reached through the dispatcher.
      EXPECT_TRUE(catalogue.count(row.name)) << "not in the catalogue: " << row.name;
      EXPECT_TRUE(provided.insert(row.name).second) << "provided twice: " << row.name;
    }
  }
}

TEST_F(DispatcherTest, RowsOfThisBuildAreAvailable) {
  for (const char* name :
       {"Copy to Buffer", "Swap with Buffer", "Load from Buffer", "Merge from Buffer", "Charcoal", "Auto Levels",
        "Auto White Balance", "Gaussian Blur", "Box Blur", "Anti Alias", "Smart Blur", "Adaptive Blur",
        "Detail Blur", "Value Blur", "Levels", "Hyper Contrast", "Color Contrast", "Adjust HSL", "Adjust HSV",
        "Adjust Lab", "Channel", "Fader", "Adjust RGBA", "Basic Threshold", "Alpha Edge Color",
        "Line Art Cleaner", "Clamp"}) {
    EXPECT_NE(FindBranch(name), nullptr) << name;
  }
  EXPECT_EQ(FindBranch(nullptr), nullptr);
  EXPECT_EQ(FindBranch("box blur"), nullptr);
}

}  // namespace

// Every available row with every slider at an extreme of the int32 range
// (both ends, and zero): the rows hold their sliders, nothing overflows
// (the sanitizer build checks every operation) and the layer keeps its size.
TEST_F(DispatcherTest, EveryRowSurvivesExtremeSliders) {
  const int32_t count = TVN_IPLGetEffectCount();
  for (int32_t v : {INT32_MIN, 0, INT32_MAX}) {
    for (int32_t i = 0; i < count; ++i) {
      if (!TVN_IPLIsEffectAvailable(i)) continue;
      const char* name = TVN_IPLGetEffectName(i);
      // Rows that run a script or a plug-in read files named by the host;
      // the rest read only their sliders.
      if (std::strcmp(name, "Lua Filter") == 0) continue;
      SCOPED_TRACE(testing::Message() << name << " at " << v);
      TVN_IPLUpdateSrcBuffer32();
      TVN_IPLImageProcess(0, name, 3, v, v, v, v, v, v, v, v, v & 0xFF, v & 0xFF, v & 0xFF, v & 0xFF, v & 0xFF, v,
                          v & 0xFF, v & 0xFF, v & 0xFF, "");
      ASSERT_NE(LayerTable[kSlot].pixels, nullptr);
      ASSERT_EQ(LayerTable[kSlot].width, width_);
    }
  }
}
