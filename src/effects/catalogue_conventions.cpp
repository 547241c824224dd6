// The composition steps every catalogue branch is written in, and the name
// lookup over the family tables.
//
// All steps work on whole pages through the processing buffers. A buffer
// that is missing, or left at an older page size, reads as null here, and
// every step given a null image does nothing: a branch can be written as a
// straight list of steps without testing each buffer itself.
#include <wand/MagickWand.h>

#include <cstring>
#include <memory>

#include "core/alloc.h"
#include "core/state.h"
#include "core/guard.h"
#include "effects/catalogue.h"
#include "effects/effect_context.h"
#include "imaging/state.h"
#include "layers/compositor.h"
#include "platform/imaging/channels.h"
#include "platform/imaging/transform_engine.h"
#include "platform/isl/isl.h"
#include "tolvane.h"

namespace tvn::effects {

namespace {

const CatalogueFamily* const kFamilies[] = {
    &kBufferAndArtisticRows,
    &kBlurAndToneRows,
    &kFilterAndStylizeRows,
    &kDistortionAndPatternRows,
    &kColourRows,
    &kSphereAndMarbleRows,
    &kGeneratorAndTextureRows,
    &kDistortionRows,
};

uint8_t* PageData(const SizedBuffer& b, int32_t bytesPerPixel) {
  return HoldsPage(b, bytesPerPixel) ? b.data : nullptr;
}

bool PageUsable() { return PageWidth > 0 && PageHeight > 0; }

}  // namespace

const CatalogueRow* FindRow(const char* name) {
  if (!name) return nullptr;
  for (const CatalogueFamily* family : kFamilies) {
    if (!family->rows) continue;
    for (size_t i = 0; i < family->count; ++i) {
      const CatalogueRow& row = family->rows[i];
      if (row.name && row.branch && std::strcmp(row.name, name) == 0) return &row;
    }
  }
  return nullptr;
}

EffectBranch FindBranch(const char* name) {
  const CatalogueRow* row = FindRow(name);
  return row ? row->branch : nullptr;
}

int32_t Q(float f) { return int32_t(double(f) * 2.559); }

float Sat(float f) {
  if (f > 50.0f) return float((double(f) - 50.0) * 0.04 + 1.0);
  return float(double(f) * 0.06 - 2.0);
}

uint8_t* Src32() { return PageData(SrcBuffer32, 4); }
uint8_t* Dst32() { return PageData(DstBuffer32, 4); }
uint8_t* Src24() { return PageData(SrcBuffer24, 3); }
uint8_t* Dst24() { return PageData(DstBuffer24, 3); }

void RefreshSrc() {
  if (uint8_t* src = Src32()) FillFromCurrentLayer(src, 4);
}

void LoadRGBA(const uint8_t* image) {
  if (!image || !PageUsable()) return;
  TVN_LoadRGBA32(image, PageWidth * 4, 1);
}

void LoadRGB(const uint8_t* image) {
  if (!image || !PageUsable()) return;
  TVN_LoadRGB24(image, PageWidth * 3, 1);
}

void Premultiply(uint8_t* image) {
  if (!image || !PageUsable()) return;
  TVN_AdjustRGBA32PreFilter(image, PageWidth, PageHeight);
}

void Unpremultiply(uint8_t* image) {
  if (!image || !PageUsable()) return;
  TVN_AdjustRGBA32PostFilter(image, PageWidth, PageHeight);
}

void MergeWithMode(uint8_t* image, int32_t mode, int32_t opacity) {
  if (!image || !PageUsable()) return;
  TVN_AdjustRGBA32ByMaskAndTexture(image, PageWidth, PageHeight);
  // The compositor writes a whole page into the layer, so only a page-sized
  // layer can take the merge.
  LayerRecord* layer = CurrentWithPixels();
  if (!layer || layer->width != PageWidth || layer->height != PageHeight) return;
  MergeRGBA32ToLayer(image, layer->pixels, mode, 0, opacity, layer->lockAlpha);
}

int32_t Run(const char* effect, int32_t inPlace, int32_t p1, int32_t p2, int32_t p3, int32_t p4, int32_t p5,
            int32_t p6, int32_t p7, int32_t flag1, int32_t flag2, int32_t flag3, int32_t flag4, int32_t flag5,
            int32_t p9) {
  return IPLRunEffect(effect, inPlace, p1, p2, p3, p4, p5, p6, p7, flag1, flag2, flag3, flag4, flag5, p9);
}

int32_t RunAll(const char* effect, const EffectCall& call) {
  return IPLRunEffect(effect, 0, call.p1, call.p2, call.p3, call.p4, call.p5, call.p6, call.p7, call.flag1,
                      call.flag2, call.flag3, call.flag4, call.flag5, call.p9);
}

bool Begin24() {
  TVN_IPLAllocSrcBuffer24();
  TVN_IPLAllocDstBuffer24();
  return Src24() && Dst24();
}

void Finish24(bool ok, bool fromSource) {
  if (ok) LoadRGB(fromSource ? Src24() : Dst24());
  TVN_IPLFreeSrcBuffer24();
  TVN_IPLFreeDstBuffer24();
}

bool MagickPass(bool (*op)(void* wand, const EffectCall& call), const EffectCall& call) {
  uint8_t* src = Src32();
  uint8_t* dst = Dst32();
  if (!op || !src || !dst || !PageUsable()) return false;
  if (IsMagickWandInstantiated() == MagickFalse) MagickWandGenesis();
  // Destroyed on every way out, an exception from the operation included.
  const std::unique_ptr<MagickWand, MagickWand* (*)(MagickWand*)> wand(NewMagickWand(), DestroyMagickWand);
  // A library that cannot make its image, run the operation or hand the
  // pixels back has failed the effect: the layer stays as it was and the
  // failure reaches the caller's error text.
  if (!wand) throw RoutineFailure();
  const size_t w = size_t(PageWidth), h = size_t(PageHeight);
  if (MagickConstituteImage(wand.get(), w, h, "RGBA", CharPixel, src) != MagickTrue || !op(wand.get(), call) ||
      MagickExportImagePixels(wand.get(), 0, 0, w, h, "RGBA", CharPixel, dst) != MagickTrue)
    throw RoutineFailure();
  LoadRGBA(dst);
  return true;
}

bool IslPass(int32_t effect, const IslValue* values, size_t count, bool unpremultiplyBeforeLoad) {
  uint8_t* src = Src32();
  if (!src || !PageUsable()) return false;
  const isl::Bracket bracket;
  if (!bracket.ok || !isl::add_effect(effect, 1)) return false;
  for (size_t i = 0; values && i < count; ++i) isl::set_effect_value(0, values[i].index, values[i].value);
  // The script library works in B, G, R, A order.
  imaging::rgba_to_bgra(src, PageWidth, PageHeight, PageWidth * 4);
  const bool ok = isl::execute_script_on_image(src, PageWidth, PageHeight) != 0;
  // Swapped back whatever the outcome: a failed run leaves Src as it was,
  // in the page's own channel order.
  imaging::rgba_to_bgra(src, PageWidth, PageHeight, PageWidth * 4);
  if (!ok) throw RoutineFailure();
  if (unpremultiplyBeforeLoad) Unpremultiply(src);
  LoadRGBA(src);
  return true;
}

bool TransformPass(bool (*add)(const EffectCall& call), const EffectCall& call, int32_t sampling) {
  RefreshSrc();
  uint8_t* src = Src32();
  uint8_t* dst = Dst32();
  if (!add || !src || !dst || !PageUsable()) return false;
  Premultiply(src);
  imaging::clear_all_transforms();
  if (!add(call)) return false;
  if (!imaging::transform_process(src, PageWidth, PageHeight, 4, PageWidth * 4, dst, PageWidth * 4, sampling, call.rgb,
                                 0))
    return false;
  Unpremultiply(dst);
  LoadRGBA(dst);
  return true;
}

uint8_t* Scratch(EffectCall& call, int64_t bytes) {
  if (bytes <= 0) return nullptr;
  for (uint8_t*& slot : call.scratch) {
    if (slot) continue;
    slot = x_NewCharUndoReduce(bytes);
    return slot;
  }
  return nullptr;
}

}  // namespace tvn::effects
