// Layer table, layer options, blend-mode names, the layer-mask link and the
// texture layer.
#include <cstring>
#include <string>

#include "fixture.h"
#include "layers/layers.h"

using namespace tvn;

namespace {

// Drives the table of layer slots through its public calls: creating, deleting, selecting,
// swapping and setting options, plus the lookups that depend on them. A slot counts as occupied
// when its pixels are not null; its options and size can outlive the buffer. CurrentLayer,
// TopLayerIndex and TexturePlane are shared state that the calls update at different moments, so
// the order of calls matters. TopLayerIndex in particular follows the table on an options call,
// and LayerMaskOf searches no higher than it. Other tests cover blend-mode names, refused
// arguments, failed allocations and forced throws.
class LayersTable : public PageTest {};

TEST_F(LayersTable, CreateLayerFillsBackgroundWhiteOthersClearAndReclearsSameSize) {
  ASSERT_EQ(TVN_CreateLayer(1, width_, height_), 1);
  ASSERT_EQ(TVN_CreateLayer(2, width_, height_), 1);
  const LayerRecord& bg = LayerTable[1];
  EXPECT_EQ(bg.width, 16);
  EXPECT_EQ(bg.height, 8);
  EXPECT_EQ(bg.stride, 64);
  // The loop covers all four components, 16 x 8 x 4 = 512 in all, so the background is opaque
  // white and the other layer is transparent black.
  for (int64_t i = 0; i < 16 * 8 * 4; ++i) {
    ASSERT_EQ(bg.pixels[i], 0xFFFF) << i;
    ASSERT_EQ(LayerTable[2].pixels[i], 0) << i;
  }

  // Same size again: the buffer is kept and cleared.
  uint16_t* before = LayerTable[2].pixels;
  // Dirties both layers in a component the clear must restore: alpha goes back to 0 in slot 2 and
  // red to 0xFFFF in slot 1.
  MutPx(2, 3, 4)[3] = 0x1234;
  MutPx(1, 3, 4)[0] = 0;
  ASSERT_EQ(TVN_CreateLayer(2, width_, height_), 1);
  ASSERT_EQ(TVN_CreateLayer(1, width_, height_), 1);
  EXPECT_EQ(LayerTable[2].pixels, before);
  EXPECT_EQ(Px(2, 3, 4)[3], 0);
  EXPECT_EQ(Px(1, 3, 4)[0], 0xFFFF);

  // Another size: a new buffer of that size.
  ASSERT_EQ(TVN_CreateLayer(2, 5, 3), 1);
  EXPECT_EQ(LayerTable[2].width, 5);
  EXPECT_EQ(LayerTable[2].height, 3);
  EXPECT_EQ(LayerTable[2].stride, 20);
  // (4, 2) is the last pixel of the 5 x 3 layer, so this read also checks that the new stride of
  // 20 is used.
  EXPECT_EQ(Px(2, 4, 2)[3], 0);
}

TEST_F(LayersTable, CreateLayerRejectsSizesNoPageCanHaveAndKeepsTheSlot) {
  ASSERT_EQ(TVN_CreateLayer(2, width_, height_), 1);
  uint16_t* pixels = LayerTable[2].pixels;
  // Each pair has one bad side, zero, negative or one past kMaxPageSide, and one acceptable side,
  // so both sides have to be checked.
  const int32_t sizes[][2] = {{0, 8}, {16, 0}, {-1, 8}, {16, -5}, {kMaxPageSide + 1, 1}, {1, kMaxPageSide + 1}};
  for (const auto& s : sizes) {
    EXPECT_EQ(TVN_CreateLayer(2, s[0], s[1]), 0) << s[0] << "x" << s[1];
    // A refused size must leave the old buffer in place, so the check comes before anything is
    // freed. A failed allocation is different: it leaves the slot empty.
    EXPECT_EQ(LayerTable[2].pixels, pixels);
    EXPECT_EQ(LayerTable[2].width, 16);
  }
}

TEST_F(LayersTable, AllocationFailureInCreateLayerLeavesTheSlotEmpty) {
  ASSERT_EQ(TVN_CreateLayer(2, 4, 4), 1);  // a different size is freed first
  fault::FailAllocations(0, 1000);
  EXPECT_EQ(TVN_CreateLayer(2, width_, height_), 0);
  EXPECT_EQ(LayerTable[2].pixels, nullptr);
  EXPECT_EQ(TVN_CreateLayer(3, width_, height_), 0);
  EXPECT_EQ(LayerTable[3].pixels, nullptr);
  // The count goes by pixels, so slot 2 is not counted although it was created earlier in this
  // test.
  EXPECT_EQ(TVN_GetLayerCount(), 0);
  fault::ResetAllocations();
  EXPECT_EQ(TVN_CreateLayer(2, width_, height_), 1);
}

TEST_F(LayersTable, ThrowInsideRecordsTheOperationAndLeavesTheEngineUsable) {
  ASSERT_EQ(TVN_CreateLayer(1, width_, height_), 1);
  ASSERT_EQ(TVN_CreateLayer(2, width_, height_), 1);
  // Each entry pairs a call with the text it must record when it throws. The neutral results
  // differ from what a normal run gives where possible: the count is 0 with two layers present,
  // and IsSingleColor gives 0 for a uniform layer. For IsLayerTransparent 0 is also the normal
  // answer, so there the text alone tells.
  struct Case {
    const char* text;
    bool (*call)();  // true when the result is the neutral one
  } cases[] = {
      {"CreateLayer Excpt", [] { return TVN_CreateLayer(3, 16, 8) == 0; }},
      {"DeleteLayer Excpt", [] { TVN_DeleteLayer(2); return LayerTable[2].pixels != nullptr; }},
      {"SwapLayers Excpt", [] { TVN_SwapLayers(1, 2); return true; }},
      {"SetLayer Excpt", [] { TVN_SetLayer(2); return CurrentLayer == nullptr; }},
      {"GetLayerCount Excpt", [] { return TVN_GetLayerCount() == 0; }},
      {"SetLayerOptions Excpt", [] { return TVN_SetLayerOptions(2, 1, 0, 50, "Screen") == 0; }},
      {"SetTracingMode Excpt", [] { TVN_SetTracingMode(1); return TracingMode == 0; }},
      {"CreatePaintLayer Excpt", [] { return TVN_CreatePaintLayer(50, 50, "Screen") == 0; }},
      {"ClearPaintLayer Excpt", [] { TVN_ClearPaintLayer(); return true; }},
      {"ClearPaintLayer_old Excpt", [] { TVN_ClearPaintLayer_old(); return true; }},
      {"DeletePaintLayer Excpt", [] { TVN_DeletePaintLayer(); return true; }},
      {"SetPaintLayerExtents Excpt", [] { TVN_SetPaintLayerExtents(0, 0, 1, 1); return true; }},
      {"SwapPaintLayer Excpt", [] { TVN_SwapPaintLayer(2); return true; }},
      {"BlurPaintLayerAlpha Excpt", [] { TVN_BlurPaintLayerAlpha(); return true; }},
      {"FindDataExtentsLayer Excpt", [] { int32_t v[4] = {-1, -1, -1, -1}; TVN_FindDataExtentsLayer(2, v, v + 1, v + 2, v + 3); return v[0] == -1; }},
      {"FindDataExtentsLayerEX Excpt", [] { int32_t v[4] = {-1, -1, -1, -1}; TVN_FindDataExtentsLayerEX(2, v, v + 1, v + 2, v + 3); return v[0] == -1; }},
      {"IsLayerTransparent Excpt", [] { return TVN_IsLayerTransparent(1) == 0; }},
      {"IsSingleColor Excpt", [] { return TVN_IsSingleColor(1) == 0; }},
      {"InvertAlpha Excpt", [] { TVN_InvertAlpha(1); return true; }},
      {"InvertAlpha_RGBA32 Excpt", [] { TVN_InvertAlpha_RGBA32(nullptr); return true; }},
      {"SetLayerAlpha Excpt", [] { TVN_SetLayerAlpha(1, 0); return true; }},
      {"NormalizeLayerAlpha Excpt", [] { TVN_NormalizeLayerAlpha(1); return true; }},
      {"SetColorAlpha Excpt", [] { TVN_SetColorAlpha(1, 2, 3); return true; }},
      {"SetColorAlphaRGBABuf Excpt", [] { TVN_SetColorAlphaRGBABuf(nullptr, 1, 1, 0, 0, 0); return true; }},
      {"SetColorRGBABuf Excpt", [] { TVN_SetColorRGBABuf(nullptr, 1, 1, 0, 0, 0); return true; }},
      {"SetAlphaFromRGBAImageColor Excpt", [] { TVN_SetAlphaFromRGBAImageColor(nullptr, 0, 0, 0); return true; }},
      {"CreateBlobFromImage Excpt", [] { TVN_CreateBlobFromImage(1, 1); return true; }},
  };
  for (const Case& c : cases) {
    // Empties the last error first, so text left by the previous case cannot satisfy the
    // comparison.
    TVN_SetLastError("");
    fault::ArmThrow(1);
    EXPECT_TRUE(c.call()) << c.text;
    EXPECT_STREQ(TVN_GetLastError(), c.text);
    // A countdown of 0 shows that the armed throw was used up by this call and cannot go off in a
    // later one.
    EXPECT_EQ(fault::ThrowCountdown, 0);
  }
  // Nothing above ran its body: the layers are as created, and work on.
  EXPECT_EQ(Px(1, 0, 0)[3], 0xFFFF);
  EXPECT_EQ(Px(2, 0, 0)[3], 0);
  EXPECT_EQ(TVN_CreateLayer(3, width_, height_), 1);
  // Slots 1, 2 and 3 are counted, which also shows that the DeleteLayer(2) case freed nothing.
  EXPECT_EQ(TVN_GetLayerCount(), 3);
}

TEST_F(LayersTable, SlotsOutsideTheTableDoNothing) {
  ASSERT_EQ(TVN_CreateLayer(1, width_, height_), 1);
  TVN_SetLayer(1);
  // The table has slots 0 to 271, so -1 and 272 are the nearest indexes outside it. The far values
  // would show a missing bounds check as a wild read.
  for (int32_t n : {-1, 272, 100000, INT32_MIN}) {
    EXPECT_EQ(TVN_CreateLayer(n, width_, height_), 0) << n;
    TVN_DeleteLayer(n);
    // The bad index is tried on both sides, since checking one argument would leave the other to
    // reach outside the table.
    TVN_SwapLayers(1, n);
    TVN_SwapLayers(n, 1);
    TVN_SetLayer(n);
    EXPECT_EQ(TVN_SetLayerOptions(n, 1, 0, 50, "Multiply"), 0) << n;
    TVN_SwapPaintLayer(n);
    EXPECT_EQ(LayerMaskOf(n), 0);
  }
  EXPECT_EQ(TVN_GetLayerNum(), 1);
  EXPECT_EQ(CurrentLayer, &LayerTable[1]);
  EXPECT_EQ(TVN_GetLayerCount(), 1);
  EXPECT_EQ(Px(1, 0, 0)[0], 0xFFFF);
}

TEST_F(LayersTable, EmptySlotsAreNotSelectedOrOptionised) {
  ASSERT_EQ(TVN_CreateLayer(1, width_, height_), 1);
  LayerTable[5].mode = 0;  // options of an empty slot outlive earlier pages
  TVN_SetLayer(1);
  // Selecting an empty slot is ignored rather than clearing the selection, so slot 1 stays
  // current.
  TVN_SetLayer(5);
  EXPECT_EQ(TVN_GetLayerNum(), 1);
  EXPECT_EQ(TVN_SetLayerOptions(5, 1, 0, 50, "Multiply"), 0);
  EXPECT_EQ(LayerTable[5].mode, 0);
}

TEST_F(LayersTable, DeleteLayerFreesPixelsAndKeepsOptions) {
  ASSERT_EQ(TVN_CreateLayer(4, width_, height_), 1);
  ASSERT_EQ(TVN_SetLayerOptions(4, 1, 1, 50, "Screen"), 2);
  TVN_DeleteLayer(4);
  EXPECT_EQ(LayerTable[4].pixels, nullptr);
  EXPECT_EQ(LayerTable[4].mode, 2);
  EXPECT_STREQ(LayerTable[4].modeName, "Screen");
  // The width survives the delete, so it cannot be used to tell whether a slot holds a layer; the
  // pixels pointer can.
  EXPECT_EQ(LayerTable[4].width, 16);
  TVN_DeleteLayer(4);  // twice is harmless
}

TEST_F(LayersTable, SetLayerOptionsStoresOpacityModeAndName) {
  ASSERT_EQ(TVN_CreateLayer(2, width_, height_), 1);
  const LayerRecord& L = LayerTable[2];
  // The opacity is the percentage x 2.56 with the fraction dropped, held to 0..256: 99.9 gives
  // 255.744 and so 255, while 150 would give 384 and is held to 256. Names must match exactly, so
  // "multiply" is stored as given but selects mode 0.
  struct Case {
    float percent;
    const char* name;
    int32_t mode;
    uint16_t opacity;
  } cases[] = {
      {50.0f, "Multiply", 1, 128},
      {100.0f, "Multiply", 1, 256},
      {50.0f, "multiply", 0, 128},
      {33.3f, "Layer Mask", 73, 85},  // 33.2999992 x 2.56 = 85.2479...
      {0.0f, "Luminance Alpha Invert", 75, 0},
      {99.9f, "", 0, 255},
      // Out of the percent range: held to the opacity scale.
      {150.0f, "Screen", 2, 256},
      {-10.0f, "Screen", 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TVN_SetLayerOptions(2, 1, 0, c.percent, c.name), c.mode) << c.name;
    EXPECT_EQ(L.mode, c.mode) << c.name;
    EXPECT_EQ(L.opacity, c.opacity) << c.percent;
    EXPECT_STREQ(L.modeName, c.name);
    // This call takes no strength, so the value a slot layer has must stay 255 through all the
    // cases.
    EXPECT_EQ(L.strength, 255);
  }

  // The low bytes of visible and lockAlpha are stored as given.
  TVN_SetLayerOptions(2, 0x102, 0x3FF, 50, "Normal");
  EXPECT_EQ(L.visible, 2);
  EXPECT_EQ(L.lockAlpha, 0xFF);

  // A null name clears the stored one and gives mode 0.
  EXPECT_EQ(TVN_SetLayerOptions(2, 1, 0, 50, nullptr), 0);
  EXPECT_STREQ(L.modeName, "");
}

TEST_F(LayersTable, ModeNameOfFiftyCharactersIsNotStored) {
  ASSERT_EQ(TVN_CreateLayer(2, width_, height_), 1);
  const LayerRecord& L = LayerTable[2];
  // 49 characters and the terminator fill the 50-byte name field exactly.
  const std::string fits(49, 'a');
  TVN_SetLayerOptions(2, 1, 0, 50, fits.c_str());
  EXPECT_EQ(std::string(L.modeName), fits);

  // Stores a real name and mode first, so the checks below show both being replaced and not just
  // left at their defaults.
  ASSERT_EQ(TVN_SetLayerOptions(2, 1, 0, 50, "Multiply"), 1);
  // "Alpha Smooth Lum4" padded past the field: not kept, and no name matches.
  const std::string tooLong = std::string("Alpha Smooth Lum4") + std::string(33, ' ');
  ASSERT_EQ(tooLong.size(), 50u);
  EXPECT_EQ(TVN_SetLayerOptions(2, 1, 0, 50, tooLong.c_str()), 0);
  EXPECT_STREQ(L.modeName, "");
  EXPECT_EQ(L.mode, 0);
}

TEST(LayersBlendModeNames, NamesGiveTheirNumbers) {
  // Unknown names and null give 0, the same number as "Normal", so the result cannot tell a caller
  // that a name was not found. The spelling "Silhoulette" is the one that matches and has to stay.
  struct Case {
    const char* name;
    int32_t mode;
  } cases[] = {
      {"Normal", 0},
      {"Multiply", 1},
      {"Soft Light", 13},
      {"Subtract", 19},
      {"HSL Color", 26},
      {"Texturize3", 29},
      {"Silhoulette", 30},
      {"Alpha Normal", 32},
      {"Alpha Highlight Texture2", 42},
      {"Alpha Smooth Lum4", 48},
      {"Alpha Smooth Lum4 Default", 49},
      {"Alpha Smooth Lum4 Full Range", 57},
      {"Alpha Smooth Lum4 Dark Metal 3", 64},
      {"Alpha Smooth Lum4 Bright Light", 69},
      {"Alpha Smooth Lum5", 70},
      {"Alpha Highlight", 72},
      {"Layer Mask", 73},
      {"Luminance Alpha", 74},
      {"Luminance Alpha Invert", 75},
      // No partial, padded or case-folded matches.
      {"Layer mask", 0},
      {"Normal ", 0},
      {"Alpha Smooth Lum4 ", 0},
      {"Silhouette", 0},
      {"", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(BlendModeNumber(c.name), c.mode) << (c.name ? c.name : "null");
}

TEST(LayersBlendModeNames, EveryNumberButThirtyOneHasAUniqueName) {
  EXPECT_EQ(BlendModeName(31), nullptr);
  EXPECT_EQ(BlendModeName(-1), nullptr);
  // 76 is the first number past the range: numbers 0 to 75 less the nameless 31 leave the 75 names
  // counted below.
  EXPECT_EQ(BlendModeName(76), nullptr);
  int named = 0;
  for (int32_t m = 0; m < kBlendModeCount; ++m) {
    const char* name = BlendModeName(m);
    if (m == 31) continue;
    ASSERT_NE(name, nullptr) << m;
    // A name of 50 characters or more could not be stored in modeName, so a new entry has to stay
    // below that.
    EXPECT_LT(std::strlen(name), 50u) << m;
    EXPECT_EQ(BlendModeNumber(name), m) << name;  // a duplicate would answer the first
    ++named;
  }
  EXPECT_EQ(named, 75);
}

TEST_F(LayersTable, TopLayerIndexChangesOnlyInSetLayerOptions) {
  const int32_t before = TopLayerIndex;  // whatever an earlier page left
  for (int32_t n : {1, 2, 5}) ASSERT_EQ(TVN_CreateLayer(n, width_, height_), 1);
  EXPECT_EQ(TopLayerIndex, before);  // CreateLayer leaves it alone
  // The options go to slot 2, yet the index becomes 5: the call looks for the highest slot with
  // pixels and does not just record the slot it was given.
  TVN_SetLayerOptions(2, 1, 0, 100, "Normal");
  EXPECT_EQ(TopLayerIndex, 5);
  TVN_DeleteLayer(2);
  TVN_DeleteLayer(5);
  EXPECT_EQ(TopLayerIndex, 5);  // stale until the next options call
  TVN_SetLayerOptions(1, 1, 0, 100, "Normal");
  EXPECT_EQ(TopLayerIndex, 1);
  ASSERT_EQ(TVN_CreateLayer(271, width_, height_), 1);
  TVN_SetLayerOptions(1, 1, 0, 100, "Normal");
  // Slot 271 is the last one, so the search has to start at the very end of the table.
  EXPECT_EQ(TopLayerIndex, 271);
}

// Gives the mask tests five visible "Normal" layers in slots 1 to 5, so that each test changes
// just the slots its case is about.
class LayersMaskLink : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    for (int32_t n = 1; n <= 5; ++n) ASSERT_EQ(TVN_CreateLayer(n, width_, height_), 1);
    // Sets options on all five because a slot's options can be left over from an earlier page.
    // These calls also bring TopLayerIndex to 5, without which LayerMaskOf would stop its search
    // too early.
    for (int32_t n = 1; n <= 5; ++n) TVN_SetLayerOptions(n, 1, 0, 100, "Normal");
  }
};

TEST_F(LayersMaskLink, NearestVisibleLayerAboveMustBeALayerMask) {
  TVN_SetLayerOptions(3, 1, 0, 100, "Layer Mask");
  // The search starts one slot above the given layer and ends at the first visible one. From slot
  // 2 that is the mask in 3; from slot 3 it is the plain layer in 4.
  EXPECT_EQ(LayerMaskOf(2), 3);
  EXPECT_EQ(LayerMaskOf(1), 0);  // slot 2 above it is a plain layer
  EXPECT_EQ(LayerMaskOf(3), 0);
}

TEST_F(LayersMaskLink, InvisibleOrEmptySlotsAreSkipped) {
  TVN_SetLayerOptions(3, 0, 0, 100, "Layer Mask");  // hidden mask
  EXPECT_EQ(LayerMaskOf(2), 0);                     // slot 4 (Normal) is next
  TVN_SetLayerOptions(3, 1, 0, 100, "Normal");
  // Slot 3 was just made visible and plain, which would end the search. Once deleted it is skipped
  // for having no pixels, although its visible flag is still set.
  TVN_DeleteLayer(3);
  TVN_SetLayerOptions(4, 1, 0, 100, "Layer Mask");
  EXPECT_EQ(LayerMaskOf(2), 4);
}

TEST_F(LayersMaskLink, NothingAtOrAboveTheTopLayer) {
  TVN_SetLayerOptions(5, 1, 0, 100, "Layer Mask");
  EXPECT_EQ(TopLayerIndex, 5);
  EXPECT_EQ(LayerMaskOf(4), 5);
  EXPECT_EQ(LayerMaskOf(5), 0);
  // A mask above a stale TopLayerIndex is not seen.
  ASSERT_EQ(TVN_CreateLayer(7, width_, height_), 1);
  // Written straight into the record to set up a mask in slot 7 without an options call on it.
  LayerTable[7].visible = 1;
  LayerTable[7].mode = 73;
  TVN_SetLayerOptions(5, 0, 0, 100, "Normal");
  // The options call above has just moved the index up to 7, so it is forced back. With 7 the
  // search from slot 4 would pass the hidden 5 and the empty 6 and find the mask.
  TopLayerIndex = 5;
  EXPECT_EQ(LayerMaskOf(4), 0);
}

TEST_F(LayersTable, TexturizeLayerSuppliesTheTextureWhileNotCurrent) {
  ASSERT_EQ(TVN_CreateLayer(1, width_, height_), 1);
  ASSERT_EQ(TVN_CreateLayer(2, width_, height_), 1);
  // Another layer has to be current first, since a texture layer does not supply the plane while
  // it is the current one.
  TVN_SetLayer(1);
  TVN_SetLayerOptions(2, 1, 0, 100, "Texturize3");
  ASSERT_NE(TexturePlane, nullptr);
  EXPECT_EQ(TexturePlane[0], 4);  // transparent black gives the lowest texture byte

  TVN_SetLayer(2);  // current: it no longer textures
  EXPECT_EQ(TexturePlane, nullptr);
  TVN_SetLayerOptions(2, 1, 0, 100, "Texturize3");  // current: not rebuilt
  EXPECT_EQ(TexturePlane, nullptr);

  TVN_SetLayer(1);  // leaving it makes it the texture again
  ASSERT_NE(TexturePlane, nullptr);
  EXPECT_EQ(TVN_GetLayerNum(), 1);

  TVN_SetLayerOptions(2, 0, 0, 100, "Texturize3");  // hidden: released, not rebuilt
  EXPECT_EQ(TexturePlane, nullptr);
  // Selecting and then leaving a layer rebuilds the plane for a visible texture layer; a hidden
  // one must not bring it back.
  TVN_SetLayer(2);
  TVN_SetLayer(1);
  EXPECT_EQ(TexturePlane, nullptr);

  TVN_SetLayerOptions(2, 1, 0, 100, "Texturize3");
  ASSERT_NE(TexturePlane, nullptr);
  TVN_SetLayerOptions(2, 1, 0, 100, "Normal");  // no longer a texture layer
  EXPECT_EQ(TexturePlane, nullptr);
}

TEST_F(LayersTable, SwapLayersExchangesRecordsAndCurrentStaysOnItsSlot) {
  ASSERT_EQ(TVN_CreateLayer(2, width_, height_), 1);
  // The 4 x 4 size differs from the page, so the swap can be seen in the width as well as in the
  // pointers.
  ASSERT_EQ(TVN_CreateLayer(3, 4, 4), 1);
  TVN_SetLayerOptions(2, 1, 0, 50, "Multiply");
  TVN_SetLayerOptions(3, 0, 1, 100, "Screen");
  uint16_t* p2 = LayerTable[2].pixels;
  uint16_t* p3 = LayerTable[3].pixels;
  TVN_SetLayer(2);

  TVN_SwapLayers(2, 3);
  // CurrentLayer points at the slot and not at its contents, so after the swap the selected layer
  // is the 4 x 4 one that came from slot 3.
  EXPECT_EQ(CurrentLayer, &LayerTable[2]);
  EXPECT_EQ(TVN_GetLayerNum(), 2);
  EXPECT_EQ(LayerTable[2].pixels, p3);
  EXPECT_EQ(LayerTable[2].width, 4);
  EXPECT_EQ(LayerTable[2].mode, 2);
  EXPECT_EQ(LayerTable[2].lockAlpha, 1);
  EXPECT_STREQ(LayerTable[2].modeName, "Screen");
  EXPECT_EQ(LayerTable[3].pixels, p2);
  EXPECT_EQ(LayerTable[3].opacity, 128);

  // With an empty slot: a move.
  TVN_SwapLayers(3, 9);
  EXPECT_EQ(LayerTable[3].pixels, nullptr);
  EXPECT_EQ(LayerTable[9].pixels, p2);
  // Swapping a slot with itself must not lose the buffer, which a move that emptied its source
  // would do.
  TVN_SwapLayers(9, 9);
  EXPECT_EQ(LayerTable[9].pixels, p2);
  EXPECT_EQ(TraceLayer, &LayerTable[0]);
}

TEST_F(LayersTable, LayerCountAndTracingMode) {
  EXPECT_EQ(TVN_GetLayerCount(), 0);
  // The slots have gaps between them and include both ends of the table, so the count cannot be
  // the highest index, and slot 0 is counted too.
  for (int32_t n : {0, 1, 7, 271}) ASSERT_EQ(TVN_CreateLayer(n, width_, height_), 1);
  EXPECT_EQ(TVN_GetLayerCount(), 4);
  TVN_DeleteLayer(7);
  EXPECT_EQ(TVN_GetLayerCount(), 3);

  // The low byte of 0x201 is 1, and that is what is stored.
  TVN_SetTracingMode(0x201);
  EXPECT_EQ(TracingMode, 1);
  TVN_SetTracingMode(0);
  EXPECT_EQ(TracingMode, 0);
}

}  // namespace
