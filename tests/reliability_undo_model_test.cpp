// Undo and redo checked against a plain model: seeded random sequences of
// dabs, mask dabs, effects, loads, merges, whole-mask changes, layer
// selection, layer create/delete/swap and page geometry (pans and flips),
// each step saved with
// TVN_SaveUndoBuffer, with undo and redo interleaved. The model keeps a full
// copy of the page (layers 1..3 and the mask) for every step and a cursor;
// after every call the page must equal the model's copy at the cursor, bit
// for bit. The operations themselves are not modelled (their own tests cover
// them): the page right after an operation is the model's next copy.
//
// The host protocol followed here: dabs and effects mark what they change
// themselves; loads, merges and whole-mask operations are followed by
// TVN_InvalidateDirtyUndoCanvas; a structural change (swap, delete and
// create) clears the store, which starts the model afresh. The undo levels
// push old entries out, and TVN_ReduceUndo releases them under memory
// pressure: an entry that is gone must be gone whole (the undo does nothing
// and reports nothing to undo), never applied in part.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tolvane.h"

namespace {

constexpr int32_t kW = 40, kH = 30;

struct PageCopy {
  std::vector<uint16_t> layers[3];
  std::vector<uint16_t> mask;
  bool operator==(const PageCopy& o) const {
    return layers[0] == o.layers[0] && layers[1] == o.layers[1] && layers[2] == o.layers[2] && mask == o.mask;
  }
};

PageCopy Snapshot() {
  PageCopy p;
  for (int32_t s = 1; s <= 3; ++s) {
    p.layers[s - 1].assign(size_t(kW) * kH * 4, 0);
    TVN_GetRGBA64Layer(p.layers[s - 1].data(), kW * 8, s);
  }
  p.mask.assign(size_t(kW) * kH, 0);
  TVN_GetMaskData16(p.mask.data());
  return p;
}

// Where two copies differ first, for the failure message.
std::string FirstDifference(const PageCopy& a, const PageCopy& b) {
  for (int s = 0; s < 3; ++s)
    for (size_t i = 0; i < a.layers[s].size(); ++i)
      if (a.layers[s][i] != b.layers[s][i])
        return "layer " + std::to_string(s + 1) + " pixel (" + std::to_string(i / 4 % kW) + ", " +
               std::to_string(i / 4 / kW) + ")";
  for (size_t i = 0; i < a.mask.size(); ++i)
    if (a.mask[i] != b.mask[i]) return "mask (" + std::to_string(i % kW) + ", " + std::to_string(i / kW) + ")";
  return "nothing";
}

class Model {
 public:
  void Reset(PageCopy now) {
    states_ = {std::move(now)};
    cursor_ = 0;
  }
  // A saved step: the redo states go, the new copy follows, and beyond
  // `levels` the oldest copy is gone.
  void Step(PageCopy now, size_t levels) {
    states_.resize(cursor_ + 1);
    states_.push_back(std::move(now));
    ++cursor_;
    while (states_.size() > levels + 1) {
      states_.erase(states_.begin());
      --cursor_;
    }
  }
  bool CanUndo() const { return cursor_ > 0; }
  bool CanRedo() const { return cursor_ + 1 < states_.size(); }
  void Undo() { --cursor_; }
  void Redo() { ++cursor_; }
  // The engine has let go of entries the model still holds.
  void ForgetOlder() {
    states_.erase(states_.begin(), states_.begin() + long(cursor_));
    cursor_ = 0;
  }
  void ForgetNewer() { states_.resize(cursor_ + 1); }
  const PageCopy& Now() const { return states_[cursor_]; }

 private:
  std::vector<PageCopy> states_;
  size_t cursor_ = 0;
};

std::vector<uint8_t> Picture(std::mt19937& rng, int32_t w, int32_t h) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (auto& b : px) b = uint8_t(rng());
  return px;
}

void FreshPage(std::mt19937& rng) {
  TVN_DeleteImage();
  TVN_CreateImage(nullptr, kW, kH, 16, 0);
  TVN_SetRandomSeed(11);
  for (int32_t s = 1; s <= 3; ++s) {
    TVN_CreateLayer(s, kW, kH);
    const std::vector<uint8_t> px = Picture(rng, kW, kH);
    TVN_LoadRGBA32Layer(px.data(), kW * 4, s, 0, 0, kW, kH, 0);
  }
  TVN_SetLayer(2);
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  TVN_SetSize(10);
  TVN_SetScaleSize(10);
  TVN_SetAlpha(100);
  TVN_SetTool(1.0f, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 0, "", "", 0);
}

struct Effects {
  std::vector<std::string> names;
  Effects() {
    // Effects of every family that keep to the current layer and the page.
    for (const char* n : {"Gaussian Blur", "Box Blur", "Smart Blur", "Levels", "Adjust HSL", "Basic Threshold",
                          "Charcoal", "Edge3", "High Pass", "Glow", "Vignette", "Borderize", "Mirror",
                          "Horizontal Flip", "Vertical Flip", "Reflection", "Auto Tile"})
      for (int32_t i = 0; i < TVN_IPLGetEffectCount(); ++i)
        if (TVN_IPLIsEffectAvailable(i) && std::string(TVN_IPLGetEffectName(i)) == n) names.push_back(n);
  }
};

class ReliabilityUndoModel : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override {
    TVN_SetUndoLevels(0);
    TVN_DeleteImage();
  }
};

TEST_P(ReliabilityUndoModel, EveryStepMatchesTheModel) {
  const int seed = GetParam();
  std::mt19937 rng(uint32_t(seed) * 7919u + 1u);
  const size_t levels = std::vector<size_t>{2, 5, 40}[size_t(seed) % 3];
  FreshPage(rng);
  ASSERT_EQ(TVN_SetUndoLevels(int32_t(levels)), int32_t(levels));
  TVN_SetUndoMB(256);
  TVN_SaveUndoBackBuffer(2);
  static const Effects effects;
  ASSERT_FALSE(effects.names.empty());

  Model model;
  model.Reset(Snapshot());
  bool exact = true;  // no entry released by memory pressure yet
  auto pos = [&](int32_t side) { return int32_t(rng() % uint32_t(side + 8)) - 4; };
  auto saved = [&] {
    TVN_SaveUndoBuffer(1, 1);
    model.Step(Snapshot(), levels);
  };

  for (int step = 0; step < 80; ++step) {
    const uint32_t op = rng() % 17;
    std::string what;
    switch (op) {
      case 0: case 1: {
        what = "dabs";
        for (int k = int(rng() % 4); k >= 0; --k)
          TVN_DrawDabGrit(pos(kW), pos(kH), int32_t(rng() & 0xFFFF), int32_t(rng() & 0xFFFF),
                          int32_t(rng() & 0xFFFF));
        saved();
        break;
      }
      case 2: {
        what = "mask dab";
        TVN_SetColor(int32_t(rng() % 256), int32_t(rng() % 256), int32_t(rng() % 256));
        TVN_DrawDabGritMask(pos(kW), pos(kH));
        saved();
        break;
      }
      case 3: {
        what = "effect " + effects.names[rng() % effects.names.size()];
        TVN_IPLUpdateSrcBuffer32();
        TVN_IPLImageProcess(0, what.c_str() + 7, 5, int32_t(rng() % 400), 500, 500, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 200, 100, 50, "");
        saved();
        break;
      }
      case 4: {
        what = "load";
        const int32_t w = 1 + int32_t(rng() % kW), h = 1 + int32_t(rng() % kH);
        const std::vector<uint8_t> px = Picture(rng, w, h);
        TVN_LoadRGBA32Layer(px.data(), w * 4, TVN_GetLayerNum(), pos(kW), pos(kH), w, h, int32_t(rng() % 2));
        TVN_InvalidateDirtyUndoCanvas();
        saved();
        break;
      }
      case 5: {
        what = "merge";
        const int32_t cur = TVN_GetLayerNum();
        TVN_MergeLayer(cur == 3 ? 1 : 3, cur);
        TVN_InvalidateDirtyUndoCanvas();
        saved();
        break;
      }
      case 6: {
        what = "whole mask";
        switch (rng() % 3) {
          case 0: TVN_InvertMask(); break;
          case 1: TVN_ClearMask(int32_t(rng() % 256), 0, 0); break;
          default: TVN_CreateMaskFromAlpha(); break;
        }
        TVN_InvalidateDirtyUndoCanvas();
        saved();
        break;
      }
      case 7: {
        what = "select layer";
        TVN_SetLayer(1 + int32_t(rng() % 3));
        break;
      }
      case 8: {
        what = "structure";
        if (rng() % 2) {
          TVN_SwapLayers(1 + int32_t(rng() % 3), 1 + int32_t(rng() % 3));
        } else {
          TVN_DeleteLayer(3);
          TVN_CreateLayer(3, kW, kH);
          const std::vector<uint8_t> px = Picture(rng, kW, kH);
          TVN_LoadRGBA32Layer(px.data(), kW * 4, 3, 0, 0, kW, kH, 0);
        }
        TVN_ClearUndo();
        TVN_SetLayer(TVN_GetLayerNum());
        model.Reset(Snapshot());
        break;
      }
      case 9: {
        what = "reduce";
        TVN_ReduceUndo(int32_t(rng() % 40));
        exact = false;
        break;
      }
      case 10: case 11: case 12: {
        what = "undo";
        const bool claims = TVN_CanUndo() != 0;
        if (exact) ASSERT_EQ(claims, model.CanUndo()) << "step " << step;
        if (!claims) model.ForgetOlder();
        TVN_Undo();
        if (claims) model.Undo();
        break;
      }
      case 16: {
        // Page geometry: a pan of the current layer is one saved step; a
        // flip of every layer is a change of the whole page, after which
        // the host clears the store as for a structural change.
        if (rng() % 2) {
          what = "pan";
          TVN_IPLUpdateSrcBuffer32();
          TVN_IPLPan(pos(kW), pos(kH), int32_t(rng() % 2), 10, 20, 30, 0, 0);
          TVN_InvalidateDirtyUndoCanvas();
          saved();
        } else {
          what = "flip";
          if (rng() % 2)
            TVN_IPLFlipHorizontal();
          else
            TVN_IPLFlipVertical();
          TVN_ClearUndo();
          model.Reset(Snapshot());
        }
        break;
      }
      default: {
        what = "redo";
        const bool claims = TVN_CanRedo() != 0;
        if (exact) ASSERT_EQ(claims, model.CanRedo()) << "step " << step;
        if (!claims) model.ForgetNewer();
        TVN_Redo();
        if (claims) model.Redo();
        break;
      }
    }
    ASSERT_TRUE(model.Now() == Snapshot()) << "seed " << seed << ", step " << step << " (" << what
                                           << "): the page differs from the model at "
                                           << FirstDifference(model.Now(), Snapshot());
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, ReliabilityUndoModel, ::testing::Range(1, 41));

}  // namespace
