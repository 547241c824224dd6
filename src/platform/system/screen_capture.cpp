// Screen capture from the X11 root window.
#include "platform/system/screen_capture.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>

#include "platform/system/x11_display.h"

namespace tvn::sys {
namespace {

// Position and width of the bits a visual mask selects.
struct Channel {
  int shift = 0, bits = 0;
  explicit Channel(unsigned long mask) {
    if (!mask) return;
    while (!(mask & 1)) mask >>= 1, ++shift;
    while (mask & 1) mask >>= 1, ++bits;
  }
  uint8_t Of(unsigned long pixel) const {
    if (!bits) return 0;
    const unsigned long v = (pixel >> shift) & ((1ul << bits) - 1);
    return bits >= 8 ? uint8_t(v >> (bits - 8)) : uint8_t(v * 255 / ((1ul << bits) - 1));
  }
};

// The root window through a shared-memory segment; null when the extension
// or the segment is not to be had (the caller then asks plainly).
XImage* ShmImage(Display* d, int screen, int w, int h, XShmSegmentInfo* shm) {
  if (!XShmQueryExtension(d)) return nullptr;
  XImage* img = XShmCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)), ZPixmap, nullptr,
                                shm, unsigned(w), unsigned(h));
  if (!img) return nullptr;
  shm->shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * size_t(img->height), IPC_CREAT | 0600);
  if (shm->shmid < 0) {
    XDestroyImage(img);
    return nullptr;
  }
  shm->shmaddr = img->data = static_cast<char*>(shmat(shm->shmid, nullptr, 0));
  shm->readOnly = False;
  bool ok = shm->shmaddr != reinterpret_cast<char*>(-1);
  if (ok) {
    x11::take_error();
    ok = XShmAttach(d, shm);
    XSync(d, False);
    // A server on another machine cannot attach our segment.
    if (x11::take_error()) {
      ok = false;
    } else if (ok) {
      ok = XShmGetImage(d, RootWindow(d, screen), img, 0, 0, AllPlanes);
      XSync(d, False);
      if (x11::take_error()) ok = false;
      XShmDetach(d, shm);
      XSync(d, False);
    }
  }
  shmctl(shm->shmid, IPC_RMID, nullptr);
  if (!ok) {
    if (shm->shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm->shmaddr);
    img->data = nullptr;
    XDestroyImage(img);
    return nullptr;
  }
  return img;
}

}  // namespace

bool screen_size(int32_t* width, int32_t* height) {
  Display* d = x11::engine_display();
  if (!d) return false;
  const int screen = DefaultScreen(d);
  *width = DisplayWidth(d, screen);
  *height = DisplayHeight(d, screen);
  return true;
}

uint8_t* capture_screen(int32_t* width, int32_t* height) {
  Display* d = x11::engine_display();
  if (!d) return nullptr;
  const int screen = DefaultScreen(d);
  const int w = DisplayWidth(d, screen), h = DisplayHeight(d, screen);
  uint8_t* out = nullptr;
  XShmSegmentInfo shm{};
  XImage* img = ShmImage(d, screen, w, h, &shm);
  const bool shared = img != nullptr;
  if (!img) {
    x11::take_error();
    img = XGetImage(d, RootWindow(d, screen), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    XSync(d, False);
    if (x11::take_error() && img) {
      XDestroyImage(img);
      img = nullptr;
    }
  }
  if (img && w > 0 && h > 0) {
    out = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(h) * 4));
    if (out) {
      Visual* v = DefaultVisual(d, screen);
      const Channel r(v->red_mask), g(v->green_mask), b(v->blue_mask);
      const bool trueColour = v->red_mask && v->green_mask && v->blue_mask;
      const bool fast = trueColour && img->bits_per_pixel == 32 && v->red_mask == 0xFF0000 &&
                        v->green_mask == 0xFF00 && v->blue_mask == 0xFF && img->byte_order == LSBFirst;
      for (int y = 0; y < h; ++y) {
        uint8_t* o = out + size_t(y) * size_t(w) * 4;
        if (fast) {
          const uint8_t* s = reinterpret_cast<const uint8_t*>(img->data) + size_t(y) * img->bytes_per_line;
          for (int x = 0; x < w; ++x, s += 4, o += 4) o[0] = s[2], o[1] = s[1], o[2] = s[0], o[3] = 255;
          continue;
        }
        for (int x = 0; x < w; ++x, o += 4) {
          const unsigned long p = XGetPixel(img, x, y);
          if (trueColour) {
            o[0] = r.Of(p), o[1] = g.Of(p), o[2] = b.Of(p);
          } else {
            o[0] = o[1] = o[2] = uint8_t(p);  // colour-mapped screens: the index as grey
          }
          o[3] = 255;
        }
      }
      *width = w;
      *height = h;
    }
  }
  if (img) {
    if (shared) {
      shmdt(shm.shmaddr);
      img->data = nullptr;
    }
    XDestroyImage(img);
  }
  return out;
}

}  // namespace tvn::sys
