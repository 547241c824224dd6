// Image files: decoding and encoding a 4000 x 3000 picture as PNG and JPEG
// through the engine's entry points, against libvips loading and saving the
// same file in the same run (both sit on libpng and libjpeg-turbo, so the
// difference is each side's own overhead); and TVN_SavePageToFileRGB32 of a
// ten-layer page against flattening the page and writing it with libvips.
//
// Settings on both sides: PNG RGBA at each library's default compression
// (the byte counters show the sizes), JPEG RGB at quality 97 without chroma
// subsampling. "x_vips" = our time / libvips' time for the same job.
// The page savers also report "peak_extra_MB": how far the resident set
// rose above what it was before one save (the page itself not counted).
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "blur_picture.h"
#include "goals.h"
#include "tolvane.h"

namespace {

using tvn_bench::BlurPicture;
using tvn_bench::kBlurHeight;
using tvn_bench::kBlurWidth;

constexpr int kW = kBlurWidth, kH = kBlurHeight;
constexpr int kPageW = 1920, kPageH = 1080, kPageLayers = 10;

// The run's temporary folder, removed at exit. Its name lives in a plain
// array: the exit handler is registered while the folder is being made, so
// it runs after every static object made later (a std::string among them)
// has already been destroyed.
char g_folder[] = "/tmp/tvn_files_bench_XXXXXX";

std::string Folder() {
  static const bool made = [] {
    if (!mkdtemp(g_folder)) throw std::runtime_error("no temporary folder");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(g_folder, ignored);
    });
    return true;
  }();
  (void)made;
  return g_folder;
}
std::string In(const char* name) { return Folder() + "/" + name; }

const std::vector<uint8_t>& Rgb() {
  static const std::vector<uint8_t> rgb = [] {
    const std::vector<uint8_t>& rgba = BlurPicture();
    std::vector<uint8_t> out(size_t(kW) * kH * 3);
    for (size_t i = 0; i < size_t(kW) * kH; ++i) std::memcpy(&out[i * 3], &rgba[i * 4], 3);
    return out;
  }();
  return rgb;
}

// The files both sides decode, written once by the engine.
void MakeInputs() {
  static const bool made = [] {
    if (!TVN_WriteToFileRGBA32(BlurPicture().data(), kW, kH, In("in.png").c_str(), ".png", 0) ||
        !TVN_WriteToFileRGB24(Rgb().data(), kW, kH, In("in.jpg").c_str(), ".jpg", 0))
      throw std::runtime_error("cannot write the inputs");
    if (VIPS_INIT("files_bench")) throw std::runtime_error("vips_init failed");
    return true;
  }();
  (void)made;
}

long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

std::map<std::string, double>& PeerSeconds() {
  static std::map<std::string, double> s;
  return s;
}

// The engine's row: its ratio to the peer's mean, and the goal's line (no
// slower than libvips).
void ReportAgainstVips(benchmark::State& state, const std::string& goal, const std::string& workload, double mean,
                       double vips) {
  state.counters["x_vips"] = mean / vips;
  bench::Goal(goal, workload, "libvips", mean, vips, 1.0);
}

template <class F>
double SecondsOf(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// ---- Decoding -------------------------------------------------------------------------------

void VipsDecode(const std::string& path) {
  VipsImage* im = vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  if (!im) throw std::runtime_error(vips_error_buffer());
  size_t n = 0;
  void* mem = vips_image_write_to_memory(im, &n);
  if (!mem || n < size_t(kW) * kH * 3) throw std::runtime_error("vips decode failed");
  g_free(mem);
  g_object_unref(im);
}

void BM_Decode(benchmark::State& state, const char* file, bool vips) {
  MakeInputs();
  const std::string path = In(file);
  const std::string key = std::string("decode ") + file;
  if (vips) {
    VipsDecode(path);
  } else {
    if (!TVN_ReadFromFile(path.c_str()) || TVN_GetNewRGBAWidth() != kW || TVN_GetNewRGBAHeight() != kH)
      throw std::runtime_error("engine decode failed");
    if (std::string(file) == "in.png") {
      std::vector<uint8_t> back(size_t(kW) * kH * 4);
      TVN_GetNewRGBA32(back.data());
      if (back != BlurPicture()) throw std::runtime_error("PNG decode differs from the picture");
    }
  }
  double total = 0;
  for (auto _ : state) {
    const double s = SecondsOf([&] {
      if (vips)
        VipsDecode(path);
      else
        TVN_ReadFromFile(path.c_str());
    });
    total += s;
    state.SetIterationTime(s);
  }
  const double mean = total / double(state.iterations());
  if (vips)
    PeerSeconds()[key] = mean;
  else if (PeerSeconds().count(key))
    ReportAgainstVips(state, key, "4000x3000 picture", mean, PeerSeconds()[key]);
  TVN_DeleteNewRGBA();
}

// ---- Encoding -------------------------------------------------------------------------------

void VipsEncode(const std::string& path, bool png) {
  const std::vector<uint8_t>& px = png ? BlurPicture() : Rgb();
  VipsImage* im = vips_image_new_from_memory(px.data(), px.size(), kW, kH, png ? 4 : 3, VIPS_FORMAT_UCHAR);
  if (!im) throw std::runtime_error(vips_error_buffer());
  const int r = png ? vips_pngsave(im, path.c_str(), nullptr)
                    : vips_jpegsave(im, path.c_str(), "Q", 97, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF, nullptr);
  g_object_unref(im);
  if (r) throw std::runtime_error(vips_error_buffer());
}

void EngineEncode(const std::string& path, bool png) {
  const int32_t ok = png ? TVN_WriteToFileRGBA32(BlurPicture().data(), kW, kH, path.c_str(), ".png", 0)
                         : TVN_WriteToFileRGB24(Rgb().data(), kW, kH, path.c_str(), ".jpg", 0);
  if (!ok) throw std::runtime_error("engine encode failed");
}

void BM_Encode(benchmark::State& state, bool png, bool vips) {
  MakeInputs();
  const std::string path = In(vips ? (png ? "vips.png" : "vips.jpg") : (png ? "ours.png" : "ours.jpg"));
  const std::string key = png ? "encode png" : "encode jpg";
  // Once: the file decodes back to the picture (PNG) or its size (JPEG).
  vips ? VipsEncode(path, png) : EngineEncode(path, png);
  int w = 0, h = 0;
  if (TVN_ReadFromFile(path.c_str())) w = TVN_GetNewRGBAWidth(), h = TVN_GetNewRGBAHeight();
  if (w != kW || h != kH) throw std::runtime_error("encoded file does not read back");
  if (png) {
    std::vector<uint8_t> back(size_t(kW) * kH * 4);
    TVN_GetNewRGBA32(back.data());
    if (back != BlurPicture()) throw std::runtime_error("PNG round trip differs");
  }
  TVN_DeleteNewRGBA();
  double total = 0;
  for (auto _ : state) {
    const double s = SecondsOf([&] { vips ? VipsEncode(path, png) : EngineEncode(path, png); });
    total += s;
    state.SetIterationTime(s);
  }
  state.counters["bytes"] = double(FileSize(path));
  const double mean = total / double(state.iterations());
  if (vips)
    PeerSeconds()[key] = mean;
  else if (PeerSeconds().count(key))
    ReportAgainstVips(state, key, "4000x3000 picture", mean, PeerSeconds()[key]);
}

// ---- The page saver -------------------------------------------------------------------------

// A background and nine partly transparent layers.
void MakePage() {
  TVN_DeleteImage();
  TVN_CreateImage(nullptr, kPageW, kPageH, 16, 0);
  bench::OwnPage(nullptr);
  std::vector<uint8_t> rgba(size_t(kPageW) * kPageH * 4);
  uint32_t seed = 7;
  for (int l = 1; l <= kPageLayers; ++l) {
    for (int y = 0; y < kPageH; ++y)
      for (int x = 0; x < kPageW; ++x) {
        uint8_t* p = &rgba[(size_t(y) * kPageW + x) * 4];
        seed = seed * 214013u + 2531011u;
        p[0] = uint8_t(x * l + (seed >> 24));
        p[1] = uint8_t(y * l);
        p[2] = uint8_t((x + y) * l);
        p[3] = l == 1 ? 255 : uint8_t(((x / (20 * l) + y / 37) & 1) ? 0 : 60 + 10 * l);
      }
    TVN_CreateLayer(l, kPageW, kPageH);
    TVN_LoadRGBA32Into(rgba.data(), kPageW * 4, l, 0, 0, kPageW, kPageH);
    TVN_SetLayerOptions(l, 1, 0, 100.0f, "Normal");
  }
}

// Resident set and its peak (reset first) in bytes, from the kernel.
long StatusKb(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0) kb = std::strtol(line + n + 1, nullptr, 10);
  std::fclose(f);
  return kb;
}
bool ResetPeak() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// The peer: the whole page flattened, converted, and written by libvips.
void FlattenAndVipsSave(const std::string& path, std::vector<uint16_t>& flat, std::vector<uint8_t>& rgba) {
  TVN_Merge(flat.data());
  TVN_GetRGBA32FromRGBA64(rgba.data(), kPageW * 4, kPageW, kPageH, flat.data(), kPageW * 8);
  VipsImage* im = vips_image_new_from_memory(rgba.data(), rgba.size(), kPageW, kPageH, 4, VIPS_FORMAT_UCHAR);
  if (!im) throw std::runtime_error(vips_error_buffer());
  const int r = vips_pngsave(im, path.c_str(), nullptr);
  g_object_unref(im);
  if (r) throw std::runtime_error(vips_error_buffer());
}

void BM_SavePage(benchmark::State& state, bool vips) {
  MakeInputs();
  MakePage();
  const std::string path = In(vips ? "page_vips.png" : "page_ours.png");
  std::vector<uint16_t> flat(vips ? size_t(kPageW) * kPageH * 4 : 0);
  std::vector<uint8_t> rgba(vips ? size_t(kPageW) * kPageH * 4 : 0);
  auto run = [&] {
    if (vips)
      FlattenAndVipsSave(path, flat, rgba);
    else
      TVN_SavePageToFileRGB32(path.c_str(), ".png", 0);
  };
  // Once: the memory one save takes beyond the page, then that the saved
  // file is the flattened page.
  if (ResetPeak()) {
    const long before = StatusKb("VmRSS");
    run();
    const long peak = StatusKb("VmHWM");
    if (before > 0 && peak > 0) state.counters["peak_extra_MB"] = double(peak - before) / 1024.0;
  } else {
    run();
  }
  std::vector<uint16_t> expect64(size_t(kPageW) * kPageH * 4);
  std::vector<uint8_t> expect(size_t(kPageW) * kPageH * 4), back(expect.size());
  TVN_Merge(expect64.data());
  TVN_GetRGBA32FromRGBA64(expect.data(), kPageW * 4, kPageW, kPageH, expect64.data(), kPageW * 8);
  if (!TVN_ReadFromFileRGBA32(back.data(), kPageW, kPageH, path.c_str()) || back != expect)
    throw std::runtime_error("saved page differs from the flattened page");
  expect64 = {};
  double total = 0;
  for (auto _ : state) {
    const double s = SecondsOf(run);
    total += s;
    state.SetIterationTime(s);
  }
  state.counters["bytes"] = double(FileSize(path));
  const double mean = total / double(state.iterations());
  if (vips)
    PeerSeconds()["page"] = mean;
  else if (PeerSeconds().count("page"))
    ReportAgainstVips(state, "save ten-layer page", "flatten and write the page", mean, PeerSeconds()["page"]);
  TVN_DeleteImage();
  bench::OwnPage(nullptr);
}

// Peers first, so that each engine row can show its ratio.
BENCHMARK_CAPTURE(BM_Decode, png_vips, "in.png", true)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, png_engine, "in.png", false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, jpg_vips, "in.jpg", true)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, jpg_engine, "in.jpg", false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, png_vips, true, true)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, png_engine, true, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, jpg_vips, false, true)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, jpg_engine, false, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SavePage, ten_layers_vips, true)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SavePage, ten_layers_engine, false)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
