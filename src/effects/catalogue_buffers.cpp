// Catalogue rows: buffer commands and artistic composites.
//
// The buffer commands keep whole-page RGBA32 images in the four work
// buffers, across effects: the host copies the layer away, runs something,
// and brings the copy back (loaded, swapped or merged with a blend mode).
#include <cstring>

#include "core/state.h"
#include "effects/catalogue.h"
#include "imaging/state.h"
#include "tolvane.h"

namespace tvn::effects {

namespace {

constexpr int32_t kModeDodge = 14;

// The work buffer the call's selector names, sized for the page, or null for
// a slot outside 0..3 (or when it cannot be had).
uint8_t* WorkBuffer(const EffectCall& call) {
  if (call.p7 < 0 || call.p7 >= kWrkBufferSlots) return nullptr;
  TVN_IPLAllocWrkBuffer(call.p7);
  const SizedBuffer& b = WrkBuffer[call.p7];
  return HoldsPage(b, 4) ? b.data : nullptr;
}

void FillFromLayer(uint8_t* image) { TVN_GetRGBA32(image, PageWidth * 4); }

void CopyToBuffer(EffectCall& call) {
  if (uint8_t* work = WorkBuffer(call)) FillFromLayer(work);
}

void SwapWithBuffer(EffectCall& call) {
  uint8_t* work = WorkBuffer(call);
  uint8_t* dst = Dst32();
  if (!work || !dst) return;
  std::memcpy(dst, work, size_t(PagePixels() * 4));
  FillFromLayer(work);
  LoadRGBA(dst);
}

void LoadFromBuffer(EffectCall& call) {
  if (uint8_t* work = WorkBuffer(call)) LoadRGBA(work);
}

// The buffer's alpha is left multiplied by the mask and texture, as the
// merge made it.
void MergeFromBuffer(EffectCall& call) {
  if (uint8_t* work = WorkBuffer(call)) MergeWithMode(work, call.p8, Q(call.f1));
}

// A grey version of the layer, then its smeared negative dodged over it:
// dark lines stay, flat areas burn out to white.
void Charcoal(EffectCall& call) {
  RefreshSrc();
  Run("Grayscale", 0);
  LoadRGBA(Dst32());
  RefreshSrc();
  Run("Invert", 0);
  Run("Value Blur", 1, call.p1, call.p2);
  MergeWithMode(Dst32(), kModeDodge);
}

constexpr CatalogueRow kRows[] = {
    {"Copy to Buffer", CopyToBuffer},
    {"Swap with Buffer", SwapWithBuffer},
    {"Load from Buffer", LoadFromBuffer},
    {"Merge from Buffer", MergeFromBuffer},
    {"Charcoal", Charcoal},
};

}  // namespace

const CatalogueFamily kBufferAndArtisticRows{kRows, sizeof(kRows) / sizeof(kRows[0])};

}  // namespace tvn::effects
