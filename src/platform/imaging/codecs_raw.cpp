// Camera raw files through LibRaw: unpacked, developed with the camera's
// white balance and the embedded colour profile where there is one, and
// handed out as 8-bit packed R, G, B.
#include <libraw/libraw.h>

#include <cstdlib>
#include <cstring>

#include "platform/imaging/codecs.h"

namespace tvn::imaging {
namespace {

// LibRaw reports damaged data and memory failures through callbacks whose
// defaults print to standard error; the failure reaches us as a return
// code anyway.
void QuietDataError(void*, const char*, const int) {}
void QuietMemError(void*, const char*, const char*) {}

}  // namespace

uint8_t* read_camera_raw(const char* path, int* w, int* h) {
  if (!path || !w || !h) return nullptr;
  libraw_data_t* raw = libraw_init(0);
  if (!raw) return nullptr;
  libraw_set_dataerror_handler(raw, QuietDataError, nullptr);
  libraw_set_memerror_handler(raw, QuietMemError, nullptr);
  raw->params.output_bps = 8;
  raw->params.output_color = 1;  // sRGB
  raw->params.use_camera_wb = 1;
  raw->params.use_camera_matrix = 3;  // the embedded colour matrix, always
  raw->params.gamm[0] = 1 / 2.4;
  raw->params.gamm[1] = 12.92;
  uint8_t* out = nullptr;
  // The header's size is checked before anything is unpacked.
  if (libraw_open_file(raw, path) == LIBRAW_SUCCESS && raw->sizes.width > 0 && raw->sizes.height > 0 &&
      raw->sizes.raw_width <= 2 * kMaxPictureSide && raw->sizes.raw_height <= 2 * kMaxPictureSide &&
      libraw_unpack(raw) == LIBRAW_SUCCESS && libraw_dcraw_process(raw) == LIBRAW_SUCCESS) {
    int err = 0;
    libraw_processed_image_t* img = libraw_dcraw_make_mem_image(raw, &err);
    if (img && img->type == LIBRAW_IMAGE_BITMAP && img->colors == 3 && img->bits == 8 && img->width > 0 &&
        img->height > 0 && img->width <= kMaxPictureSide && img->height <= kMaxPictureSide) {
      const size_t bytes = size_t(img->width) * img->height * 3;
      if (img->data_size >= bytes && (out = static_cast<uint8_t*>(std::malloc(bytes))) != nullptr) {
        std::memcpy(out, img->data, bytes);
        *w = img->width;
        *h = img->height;
      }
    }
    if (img) libraw_dcraw_clear_mem(img);
  }
  libraw_close(raw);
  return out;
}

}  // namespace tvn::imaging
