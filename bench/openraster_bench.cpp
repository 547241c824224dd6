// OpenRaster documents: saving and loading a 1920 x 1080 page of six layers
// through TVN_SaveOpenRaster / TVN_LoadOpenRaster, against libvips writing
// and reading the same layers as separate PNG files (the bulk of either
// job: the zip, stack.xml, merged picture and thumbnail are the engine's
// extra). "x_vips" = our time / libvips' time for the same layers.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "goals.h"
#include "tolvane.h"

namespace {

// Times saving and loading the same six generated layers, once through the engine and once through
// libvips. The first case to run also performs an untimed round-trip check, which builds the page,
// starts libvips and writes the document that load cases read. Each libvips case leaves its mean
// in PeerSeconds, where the engine case of the same direction picks it up, so the libvips case has
// to run first.
constexpr int kW = 1920, kH = 1080, kLayers = 6;

// The folder's name outlives every static object: the exit handler that
// removes it runs after they are gone.
char FolderName[] = "/tmp/tvn_ora_bench_XXXXXX";

std::string Folder() {
  // mkdtemp writes the final name over the X's in FolderName, so it may run only once; the static
  // initializer ensures that and registers the cleanup once as well.
  static const bool made = [] {
    if (!mkdtemp(FolderName)) throw std::runtime_error("no temporary folder");
    std::atexit([] { (void)!std::system((std::string("rm -rf '") + FolderName + "'").c_str()); });
    return true;
  }();
  (void)made;
  return FolderName;
}

// Layer l: smooth colour with a noisy soft-edged blob (the background opaque).
const std::vector<uint8_t>& LayerPixels(int l) {
  static std::vector<std::vector<uint8_t>> layers;
  // The first call builds all the layers. The outer vector does not grow afterwards, so returned
  // references stay valid for the rest of the run.
  if (layers.empty()) {
    uint32_t seed = 11;
    for (int k = 0; k < kLayers; ++k) {
      std::vector<uint8_t> px(size_t(kW) * kH * 4);
      const int cx = 300 + k * 250, cy = 540, r = 260 + 30 * k;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          uint8_t* p = &px[(size_t(y) * kW + x) * 4];
          seed = seed * 214013u + 2531011u;
          p[0] = uint8_t(x * 255 / kW + k * 40);
          p[1] = uint8_t(y * 255 / kH);
          // The top four bits of the seed add noise of 0 to 15, and the sum wraps at 256. The seed
          // runs on from layer to layer, so their noise differs.
          p[2] = uint8_t((x + y + (seed >> 28)) & 255);
          const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
          // Alpha falls with the squared distance from the centre. For k = 1, r is 290: the centre
          // gets 255, and half the radius gives 255 - 21025 * 255 / 84100 = 192. The product is
          // formed only inside the circle, at most about 43 million, so it fits an int.
          p[3] = k == 0 ? 255 : d2 < r * r ? uint8_t(255 - d2 * 255 / (r * r)) : 0;
        }
      layers.push_back(std::move(px));
    }
  }
  return layers[size_t(l)];
}

void MakePage() {
  TVN_DeleteImage();
  TVN_CreateImage(nullptr, kW, kH, 16, 0);
  bench::OwnPage(nullptr);
  for (int k = 0; k < kLayers; ++k) {
    const int slot = k + 1;
    TVN_CreateLayer(slot, kW, kH);
    TVN_SetLayerOptions(slot, 1, 0, 100.0f - k * 5, k % 2 ? "Multiply" : "Normal");
    TVN_LoadRGBA32Layer(LayerPixels(k).data(), kW * 4, slot, 0, 0, kW, kH, 0);
  }
  TVN_SetLayer(kLayers);
  if (VIPS_INIT("openraster_bench")) throw std::runtime_error("vips_init failed");
}

template <class F>
double SecondsOf(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Mean libvips seconds, index 1 for save and 0 for load. Zero means that no libvips case has run
// yet.
double& PeerSeconds(bool save) {
  static double s[2] = {0, 0};
  return s[save ? 1 : 0];
}

std::string LayerFile(int k) { return Folder() + "/layer" + std::to_string(k) + ".png"; }
const std::string& Document() {
  static const std::string path = Folder() + "/doc.ora";
  return path;
}

void VipsSave() {
  for (int k = 0; k < kLayers; ++k) {
    const std::vector<uint8_t>& px = LayerPixels(k);
    // libvips does not copy this memory, so the pixels must outlive the image; LayerPixels keeps
    // them in static storage.
    VipsImage* im = vips_image_new_from_memory(px.data(), px.size(), kW, kH, 4, VIPS_FORMAT_UCHAR);
    if (!im) throw std::runtime_error(vips_error_buffer());
    const int r = vips_pngsave(im, LayerFile(k).c_str(), nullptr);
    g_object_unref(im);
    if (r) throw std::runtime_error(vips_error_buffer());
  }
}

void VipsLoad() {
  for (int k = 0; k < kLayers; ++k) {
    VipsImage* im = vips_image_new_from_file(LayerFile(k).c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (!im) throw std::runtime_error(vips_error_buffer());
    size_t n = 0;
    // Opening the file reads little more than its header. Writing the image to memory forces the
    // pixels to be decoded, so the timing covers the real work.
    void* mem = vips_image_write_to_memory(im, &n);
    g_object_unref(im);
    if (!mem || n != size_t(kW) * kH * 4) throw std::runtime_error("vips load failed");
    g_free(mem);
  }
}

// Once: the saved document loads back to the same layers and options.
void CheckRoundTrip() {
  MakePage();
  // The layers as the page holds them (loading clears the colour under
  // transparent pixels).
  std::vector<std::vector<uint8_t>> before(kLayers, std::vector<uint8_t>(size_t(kW) * kH * 4));
  for (int k = 0; k < kLayers; ++k) TVN_GetRGBA32Layer(before[size_t(k)].data(), kW * 4, k + 1);
  if (!TVN_SaveOpenRaster(Document().c_str())) throw std::runtime_error(TVN_GetLastError());
  if (!TVN_LoadOpenRaster(Document().c_str())) throw std::runtime_error(TVN_GetLastError());
  std::vector<uint8_t> back(size_t(kW) * kH * 4);
  for (int k = 0; k < kLayers; ++k) {
    TVN_GetRGBA32Layer(back.data(), kW * 4, k + 1);
    int32_t opacity = 0;
    char mode[64];
    // Opacity is compared on a scale where 100 percent is 256, with the fraction cut off: layer k
    // = 1 has 95 percent, 95 * 2.56 = 243.2, so 243 is expected.
    if (back != before[size_t(k)] || !TVN_GetLayerOptions(k + 1, nullptr, nullptr, &opacity, mode) ||
        opacity != int32_t((100.0 - k * 5) * 2.56) || std::string(mode) != (k % 2 ? "Multiply" : "Normal"))
      throw std::runtime_error("the document does not load back to its layers");
  }
  if (TVN_GetLayerNum() != kLayers) throw std::runtime_error("the selected layer is lost");
}

void BM_OpenRaster(benchmark::State& state, bool save, bool vips) {
  // The static makes the check run once, in whichever case comes first, so a load case run alone
  // still finds a document on disk.
  static const bool checked = (CheckRoundTrip(), true);
  (void)checked;
  if (save) MakePage();
  // The libvips load needs its PNG files even when the save case was filtered out, so they are
  // written here, outside the timed loop.
  if (vips && !save) VipsSave();
  double total = 0;
  for (auto _ : state) {
    const double s = SecondsOf([&] {
      if (vips)
        save ? VipsSave() : VipsLoad();
      else if (!(save ? TVN_SaveOpenRaster(Document().c_str()) : TVN_LoadOpenRaster(Document().c_str())))
        throw std::runtime_error(TVN_GetLastError());
    });
    total += s;
    state.SetIterationTime(s);
  }
  // The library may call this function several times while it settles on an iteration count; each
  // call overwrites the previous mean, and the last one stands.
  const double mean = total / double(state.iterations());
  if (vips)
    PeerSeconds(save) = mean;
  else if (PeerSeconds(save) > 0) {
    state.counters["x_vips"] = mean / PeerSeconds(save);
    // A limit of 0.0 lists the ratio in the table without counting it as a goal.
    bench::Goal(save ? "OpenRaster save" : "OpenRaster load", "1920x1080 page of six layers",
                "libvips, layers as PNG files", mean, PeerSeconds(save), 0.0);
  }
}

// Cases run in the order of registration, so each libvips case stands before its engine
// counterpart. If a filter drops the libvips case, the engine case still runs but reports no
// ratio.
BENCHMARK_CAPTURE(BM_OpenRaster, save_layers_vips_png, true, true)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenRaster, save_ora, true, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenRaster, load_layers_vips_png, false, true)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenRaster, load_ora, false, false)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
