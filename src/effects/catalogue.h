// The named-effect catalogue: what one call of TVN_IPLImageProcess hands to
// the branch of the effect it names, the family tables branches register in,
// and the composition steps branches are written in ("load Dst", "merge Dst
// with mode 14", "run Value Blur(1; p1, p2)", an ImageMagick pass, ...).
//
// The dispatcher holds the one list of names in catalogue order; each family
// file (catalogue_buffers.cpp, catalogue_filters.cpp, ...) defines a table of
// (name, branch) rows. A name whose branch no family provides yet is listed
// but does nothing when run.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/saturate.h"

namespace tvn::effects {

// The generic arguments of one call, with the values derived once at entry.
struct EffectCall {
  const char* name;
  int32_t seed;  // 0 already replaced by rand() % 32767
  int32_t p1, p2, p3, p4, p5, p6, p7, p8, p9;
  float f1, f2, f3, f4, f5, f6;  // p1..p6 * 0.1f
  uint8_t flag1, flag2, flag3, flag4, flag5;  // low bytes of the check boxes
  int32_t red, green, blue;
  uint32_t rgb;  // red + green * 256 + blue * 65536
  const char* text;
  int32_t W, H;  // page size
  // Page-sized scratch blocks a branch may take (x_NewCharUndoReduce); the
  // dispatcher frees whatever is left here (FreeBlock) when the call ends.
  uint8_t* scratch[7];
};

using EffectBranch = void (*)(EffectCall&);

struct CatalogueRow {
  const char* name;
  EffectBranch branch;
  // For the generated catalogue documentation: what the row does, in one
  // line, and the generic arguments it reads. Null where not written yet.
  const char* summary = nullptr;
  const char* reads = nullptr;
};

struct CatalogueFamily {
  const CatalogueRow* rows;
  size_t count;
};

// One per family file. The dispatcher looks names up in all of them.
extern const CatalogueFamily kBufferAndArtisticRows;  // buffer commands, artistic composites
extern const CatalogueFamily kBlurAndToneRows;        // blurs, smoothing, tone and colour
extern const CatalogueFamily kFilterAndStylizeRows;   // noise, relief, glow, borders, mirrors, edges
extern const CatalogueFamily kDistortionAndPatternRows;  // the mask writers and the flips
extern const CatalogueFamily kColourRows;             // colour adjustments and reductions
extern const CatalogueFamily kSphereAndMarbleRows;    // the first transform distortions
extern const CatalogueFamily kGeneratorAndTextureRows;  // generators, scripted textures, external filters
extern const CatalogueFamily kDistortionRows;         // quadrilateral warps, transforms, script distortions

// Branch lookup by exact (case-sensitive) name over every family; null when
// no family provides the name.
EffectBranch FindBranch(const char* name);
// The row itself (with its documentation strings), or null.
const CatalogueRow* FindRow(const char* name);

// ---- composition steps -------------------------------------------------
// q(f) = trunc(f * 2.559): 0..100 onto 0..255.
int32_t Q(float f);
// 1000 - p for a slider value, in 64 bits and held to the int32 range, so
// that a host's extreme slider cannot overflow it.
inline int32_t From1000(int32_t p) {
  const int64_t v = 1000 - int64_t(p);
  return int32_t(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}
// sat(f): (f - 50) * 0.04 + 1 above 50, else f * 0.06 - 2.
float Sat(float f);

// SrcBuffer32 / DstBuffer32 / SrcBuffer24 / DstBuffer24 data (page-sized, or
// null when not allocated).
uint8_t* Src32();
uint8_t* Dst32();
uint8_t* Src24();
uint8_t* Dst24();

// refresh Src: fill SrcBuffer32 from the current layer.
void RefreshSrc();
// load X: X (page-sized RGBA32) into the current layer, mask and texture honoured.
void LoadRGBA(const uint8_t* image);
// load X for a page-sized RGB24 image.
void LoadRGB(const uint8_t* image);
// premultiply X / unpremultiply X (page-sized RGBA32).
void Premultiply(uint8_t* image);
void Unpremultiply(uint8_t* image);
// merge X with mode m: X's alpha multiplied by mask and texture (X is changed),
// then merged into the current layer with mode, opacity and the layer's lockAlpha.
void MergeWithMode(uint8_t* image, int32_t mode, int32_t opacity = 255);
// run E(inPlace; values): IPLRunEffect on SrcBuffer32 -> DstBuffer32.
int32_t Run(const char* effect, int32_t inPlace, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0,
            int32_t p4 = 0, int32_t p5 = 0, int32_t p6 = 0, int32_t p7 = 0, int32_t flag1 = 0,
            int32_t flag2 = 0, int32_t flag3 = 0, int32_t flag4 = 0, int32_t flag5 = 0, int32_t p9 = 0);
// run E(all): the call's own p1..p7, flag1..flag5 and p9, inPlace 0.
int32_t RunAll(const char* effect, const EffectCall& call);
// 24-bit pass set-up and finish: allocate both 24-bit buffers (Src24 filled
// from the current layer); Finish24 loads Dst24 when ok and frees both.
bool Begin24();
void Finish24(bool ok, bool fromSource = false);
// ImageMagick pass: constitute Src32 as RGBA CharPixel, run op, export into
// Dst32 and load it, only when both succeed. Always destroys the wand. False
// without a usable page; a library step that fails throws RoutineFailure
// (the layer untouched), so the dispatcher reports it.
bool MagickPass(bool (*op)(void* wand, const EffectCall& call), const EffectCall& call);
// ISL pass: effect number with (index, value) pairs, on Src32 in B,G,R,A
// order; loads Src32 when the script library succeeds (unpremultiplied
// first when `unpremultiplyBeforeLoad`, for rows that premultiplied it).
// False without a page or a script library; a run that fails throws
// RoutineFailure.
struct IslValue {
  int32_t index;
  double value;
};
bool IslPass(int32_t effect, const IslValue* values, size_t count, bool unpremultiplyBeforeLoad = false);
// transform pass: refresh Src, premultiply it, clear the transform list and
// let `add` add one transform; only if that succeeds sample Src through it
// into Dst (bilinearly, or the nearest pixel when `sampling` is 0; uncovered
// areas filled with the call's rgb) and, only if that succeeds,
// unpremultiply Dst and load it.
bool TransformPass(bool (*add)(const EffectCall& call), const EffectCall& call, int32_t sampling = 2);
// The photo-pop chain (sharpen, hyper contrast, saturation) on the current
// layer; DstBuffer32 keeps its last hyper-contrast result. 1 when the final
// load ran.
int32_t PhotoPopChain(int32_t contrast, double saturation, int32_t extra);
// refresh Src; routine(Src) in place; load Src only if it succeeds.
template <class F>
void SrcRoutine(F&& routine) {
  RefreshSrc();
  uint8_t* src = Src32();
  if (src && routine(src)) LoadRGBA(src);
}
// A page-sized scratch block (bytes) kept in a free slot of the call; null
// when no slot is free or the allocation fails.
uint8_t* Scratch(EffectCall& call, int64_t bytes);

namespace fault {
// Tests: makes the dispatcher run `branch` for the catalogue name `name`
// instead of the branch its family provides; a null branch (or name)
// restores the families' lookup. FindBranch and the availability query are
// not affected.
void OverrideBranch(const char* name, EffectBranch branch);
}  // namespace fault

}  // namespace tvn::effects
