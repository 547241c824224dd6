/*
 * tolvane — the reference command-line host. It drives the engine only
 * through the public header, as a desktop host would.
 *
 *   tolvane info                 version and page limits
 *   tolvane demo -o out.png      builds a picture that shows the engine at work
 */
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tolvane.h"

static int write_png(const char *path, const uint8_t *rgba, int w, int h) {
  FILE *f = fopen(path, "wb");
  if (!f) {
    fprintf(stderr, "tolvane: cannot open %s for writing\n", path);
    return 0;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png ? png_create_info_struct(png) : NULL;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    fprintf(stderr, "tolvane: writing %s failed\n", path);
    return 0;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, (png_const_bytep)(rgba + (size_t)y * w * 4));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  fclose(f);
  return 1;
}

static int cmd_info(void) {
  printf("tolvane %s\n", TVN_GetVersion());
  printf("page side:        1 .. %d pixels (larger or negative sides become 100)\n", TVN_MAX_PAGE_SIDE);
  printf("layer slots:      %d (0 trace source, 1 background, 2..%d picture layers)\n", TVN_LAYER_SLOTS,
         TVN_LAYER_SLOTS - 1);
  printf("pixel format:     RGBA, 16 bits per channel, straight alpha\n");
  printf("selection mask:   16 bits per pixel\n");
  printf("undo entries:     500 at most\n");
  printf("threads:          %d\n", TVN_GetThreadCount());
  return 0;
}

/* The host's own flattening for the demo picture: each visible layer over
 * the result with its opacity, straight alpha, 8-bit. */
static void over(uint8_t *dst, const uint8_t *src, int pixels, int opacity256) {
  for (int i = 0; i < pixels; ++i) {
    const uint8_t *s = src + i * 4;
    uint8_t *d = dst + i * 4;
    int a = s[3] * opacity256 / 256;
    for (int c = 0; c < 3; ++c) d[c] = (uint8_t)((s[c] * a + d[c] * (255 - a)) / 255);
    d[3] = (uint8_t)(a + d[3] * (255 - a) / 255);
  }
}

/* A hue wheel: hue by angle around the centre, brightness by distance. */
static void paint_wheel(uint8_t *img, int w, int h) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t *p = img + ((size_t)y * w + x) * 4;
      int t = (x * 6 * 255) / w, sector = t / 255, f = t % 255;
      int r = 0, g = 0, b = 0;
      switch (sector) {
        case 0: r = 255; g = f; break;
        case 1: r = 255 - f; g = 255; break;
        case 2: g = 255; b = f; break;
        case 3: g = 255 - f; b = 255; break;
        case 4: r = f; b = 255; break;
        default: r = 255; b = 255 - f; break;
      }
      int shade = 128 + (y * 127) / (h > 1 ? h - 1 : 1);
      p[0] = (uint8_t)(r * shade / 255);
      p[1] = (uint8_t)(g * shade / 255);
      p[2] = (uint8_t)(b * shade / 255);
      p[3] = 255;
    }
  }
}

/* A grey disc, white in the middle fading to black: the grey image the
 * mask is read from. */
static void paint_disc(uint8_t *rgb, int w, int h) {
  int cx = w / 2, cy = h / 2, r = (h < w ? h : w) / 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      long dx = x - cx, dy = y - cy, d2 = dx * dx + dy * dy, r2 = (long)r * r;
      int v = d2 >= r2 ? 0 : (int)(255 - (255 * d2) / r2);
      uint8_t *p = rgb + ((size_t)y * w + x) * 3;
      p[0] = p[1] = p[2] = (uint8_t)v;
    }
}

static int cmd_demo(const char *out) {
  const int W = 480, H = 320;
  const size_t N = (size_t)W * H;
  uint8_t *img = malloc(N * 4), *grey = malloc(N * 3), *flat = malloc(N * 4), *layer = malloc(N * 4),
          *line = malloc((size_t)W * 5), *block = malloc(N * 4 + 1024);
  if (!img || !grey || !flat || !layer || !line || !block) {
    fprintf(stderr, "tolvane: out of memory\n");
    return 1;
  }

  TVN_CreateImage(NULL, W, H, 64, 0);
  TVN_SetUndoLevels(20);
  TVN_SetUndoMB(256);

  /* Background: warm paper. */
  TVN_CreateLayer(1, W, H);
  TVN_SetLayerOptions(1, 1, 0, 100.0f, "Normal");
  TVN_ClearLayer(1, 238, 230, 212, 255);

  /* Layer 2: a hue wheel loaded from a host RGBA32 image, inset by 16 pixels. */
  paint_wheel(img, W, H);
  TVN_CreateLayer(2, W, H);
  TVN_SetLayerOptions(2, 1, 0, 100.0f, "Normal");
  TVN_LoadRGBA32Layer(img, W * 4, 2, 16, 16, W - 32, H - 32, 0);
  TVN_GetRGBA32Layer(img, W * 4, 2); /* the page as the layer now holds it */

  /* Layer 3: dark ink wherever the wheel is not green: the hue range
   * around green protects those pixels, and the masked fill skips them. */
  TVN_CreateLayer(3, W, H);
  TVN_SetLayerOptions(3, 1, 0, 60.0f, "Normal");
  TVN_SetLayer(3);
  TVN_CreateMaskFromRGBAImageHueRange(img, 0, 255, 0, 20.0f, 255);
  TVN_ClearMasked(30, 34, 60, 255);
  TVN_ClearMask(0, 0, 0);

  /* Layer 4: a coloured disc whose alpha comes from a mask read from a grey image. */
  paint_disc(grey, W, H);
  TVN_LoadMask(grey, W * 3, W, H);
  TVN_InvertMask();
  TVN_CreateLayer(4, W, H);
  TVN_SetLayerOptions(4, 1, 0, 85.0f, "Normal");
  TVN_SetLayer(4);
  TVN_Clear(250, 140, 40, 255);
  TVN_CreateAlphaFromMask(0);
  TVN_ClearMask(0, 0, 0);

  /* Undo and redo: record the disc, scribble over it, undo, redo, undo. */
  TVN_InvalidateDirtyUndoCanvas();
  TVN_SaveUndoBuffer(1, 0);
  TVN_Clear(200, 0, 0, 255);
  TVN_InvalidateDirtyUndoCanvas();
  TVN_SaveUndoBuffer(1, 0);
  TVN_Undo();
  TVN_Redo();
  TVN_Undo();
  printf("undo:   %d entries, %d to redo, %d MB in use\n", TVN_GetUndoCount(), TVN_GetRedoCount(),
         TVN_GetCurrentUndoMemory());

  /* Run-length round trip: layer 2 line by line into layer 5, which then
   * stands in for layer 2 in the picture. */
  TVN_CreateLayer(5, W, H);
  TVN_SetLayerOptions(5, 1, 0, 100.0f, "Normal");
  long rle_bytes = 0;
  for (int y = 0; y < H; ++y) {
    int n = TVN_GetRGBA32LayerLineRLE(line, 2, y);
    rle_bytes += n;
    TVN_PutRGBA32LayerLineRLE(line, 5, y);
  }
  TVN_GetRGBA32Layer(img, W * 4, 2);
  TVN_GetRGBA32Layer(layer, W * 4, 5);
  int rle_same = memcmp(img, layer, N * 4) == 0;
  printf("rle:    %ld bytes for %zu pixels, round trip %s\n", rle_bytes, N, rle_same ? "exact" : "DIFFERS");
  int packed = TVN_GetRGBA32LayerCompressed(block, 0, (int)(N * 4 + 1024), 5, 6);
  printf("deflate: layer 5 packs into %d bytes\n", packed);
  /* The run-length copy takes the original's place in the stack. */
  TVN_SwapLayers(2, 5);
  TVN_SetLayerOptions(5, 0, 0, 100.0f, "Normal");

  /* The host flattens the visible layers itself for now. */
  TVN_GetRGBA32Layer(flat, W * 4, 1);
  static const int opacity256[] = {0, 0, 256, 154, 217};
  for (int slot = 2; slot <= 4; ++slot) {
    TVN_GetRGBA32Layer(layer, W * 4, slot);
    over(flat, layer, (int)N, opacity256[slot]);
  }
  int ok = write_png(out, flat, W, H) && rle_same;
  if (ok) printf("wrote %s (%dx%d)\n", out, W, H);
  TVN_DeleteImage();
  free(img);
  free(grey);
  free(flat);
  free(layer);
  free(line);
  free(block);
  return ok ? 0 : 1;
}

static void usage(void) {
  fprintf(stderr,
          "usage: tolvane info\n"
          "       tolvane demo -o OUT.png\n");
}

int main(int argc, char **argv) {
  if (argc < 2) {
    usage();
    return 2;
  }
  if (strcmp(argv[1], "info") == 0) return cmd_info();
  if (strcmp(argv[1], "demo") == 0) {
    const char *out = "demo.png";
    for (int i = 2; i < argc; ++i)
      if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) out = argv[++i];
    return cmd_demo(out);
  }
  usage();
  return 2;
}
