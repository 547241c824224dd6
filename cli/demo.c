/*
 * The demo page, 720 x 720:
 *
 *   +----------------------+----------------------+
 *   | blend modes: CMY in  | alpha modes: a shaded|
 *   | Multiply, RGB in     | sphere, a gold ring, |
 *   | Screen, Difference   | stripes under a      |
 *   |                      | layer mask           |
 *   +----------------------+-------+--------------+
 *   | brush strokes: every built-in | Lua filter:  |
 *   | brush, the selection mask     | halftone in  |
 *   | painted and shown tinted      | Multiply     |
 *   +-------------------------------+--------------+
 *   | effect strip (tvn_demo_effect_strip)         |
 *   +----------------------------------------------+
 *   | filters and stylize strip                    |
 *   +----------------------------------------------+
 *   | drawing band (tvn_demo_drawing_band)         |
 *   +----------------------------------------------+
 *
 * Everything is composed in the engine's layers and drawn by TVN_Render; the
 * strokes go through the same replay as `tolvane paint`.
 */
#include "demo.h"

#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cli_util.h"
#include "lua_command.h"
#include "paint_command.h"
#include "render_command.h"
#include "tolvane.h"

enum { W = 720, H = 720, MAX_BRUSH = 128 };

/* Panels of the page: x, y, w, h. */
static const int kBlendPanel[4] = {8, 8, 348, 228};
static const int kAlphaPanel[4] = {364, 8, 348, 228};
static const int kBrushPanel[4] = {8, 244, 468, 228};
static const int kLuaPanel[4] = {484, 244, 228, 228};
static const int kStripBand[4] = {8, 480, 704, 72};
static const int kFilterStripBand[4] = {8, 560, 704, 72};
static const int kDrawBand[4] = {8, 640, 704, 72};

/* ---- Drawing into a page-sized host RGBA32 image ----------------------- */

static uint8_t *px(uint8_t *img, int x, int y) { return img + ((size_t)y * W + x) * 4; }

static void clear_image(uint8_t *img) { memset(img, 0, (size_t)W * H * 4); }

static void fill_rect(uint8_t *img, const int r[4], int cr, int cg, int cb, int ca) {
  for (int y = r[1]; y < r[1] + r[3]; ++y)
    for (int x = r[0]; x < r[0] + r[2]; ++x) {
      uint8_t *p = px(img, x, y);
      p[0] = (uint8_t)cr, p[1] = (uint8_t)cg, p[2] = (uint8_t)cb, p[3] = (uint8_t)ca;
    }
}

static double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

/* A flat disc with a one-pixel soft rim. */
static void disc(uint8_t *img, double cx, double cy, double r, int cr, int cg, int cb) {
  for (int y = (int)(cy - r - 1); y <= (int)(cy + r + 1); ++y)
    for (int x = (int)(cx - r - 1); x <= (int)(cx + r + 1); ++x) {
      if (x < 0 || y < 0 || x >= W || y >= H) continue;
      double a = clamp01(r - hypot(x - cx, y - cy) + 0.5);
      if (a <= 0) continue;
      uint8_t *p = px(img, x, y);
      p[0] = (uint8_t)cr, p[1] = (uint8_t)cg, p[2] = (uint8_t)cb, p[3] = (uint8_t)lround(a * 255);
    }
}

/* Alpha as height: the alpha modes shade what a height profile gives them.
 * profile(d) maps the distance from the centre to 0..1. */
static void height_shape(uint8_t *img, double cx, double cy, double reach, double (*profile)(double, double),
                         double param, int cr, int cg, int cb) {
  for (int y = (int)(cy - reach); y <= (int)(cy + reach); ++y)
    for (int x = (int)(cx - reach); x <= (int)(cx + reach); ++x) {
      if (x < 0 || y < 0 || x >= W || y >= H) continue;
      double a = profile(hypot(x - cx, y - cy), param);
      if (a <= 0) continue;
      uint8_t *p = px(img, x, y);
      p[0] = (uint8_t)cr, p[1] = (uint8_t)cg, p[2] = (uint8_t)cb, p[3] = (uint8_t)lround(clamp01(a) * 255);
    }
}

static double dome(double d, double r) { return d >= r ? 0 : sqrt(1 - (d / r) * (d / r)); }

/* A ring of radius r (param) and half-width 15: a round tube in section. */
static double tube(double d, double r) {
  double t = (d - r) / 15.0;
  return fabs(t) >= 1 ? 0 : sqrt(1 - t * t);
}

/* A hue wheel over a rectangle: hue by angle round its centre, white at the
 * centre and full colour at the rim. */
static void wheel(uint8_t *img, const int r[4]) {
  double cx = r[0] + r[2] * 0.5, cy = r[1] + r[3] * 0.5, rad = (r[2] < r[3] ? r[2] : r[3]) * 0.5;
  for (int y = r[1]; y < r[1] + r[3]; ++y)
    for (int x = r[0]; x < r[0] + r[2]; ++x) {
      double dx = x - cx, dy = y - cy, h = atan2(dy, dx) / (2 * M_PI) + 0.5, s = clamp01(hypot(dx, dy) / rad);
      double rgb[3];
      for (int k = 0; k < 3; ++k) {
        double t = fmod(h * 6 + (double)(4 - 2 * k) + 6, 6); /* R at hue 0, G at 1/3, B at 2/3 */
        double c = clamp01(fabs(t - 3) - 1);
        rgb[k] = (1 - s) + s * c;
      }
      uint8_t *p = px(img, x, y);
      for (int k = 0; k < 3; ++k) p[k] = (uint8_t)lround(rgb[k] * (215 + 40.0 * (y - r[1]) / r[3]));
      p[3] = 255;
    }
}

/* ---- Layers ---------------------------------------------------------------- */

static void add_layer(int slot, const uint8_t *img, float opacity, const char *mode) {
  TVN_CreateLayer(slot, W, H);
  TVN_SetLayerOptions(slot, 1, 0, opacity, mode);
  TVN_LoadRGBA32Layer(img, W * 4, slot, 0, 0, W, H, 0);
}

static void compose_background(uint8_t *img) {
  static const int page[4] = {0, 0, W, H};
  fill_rect(img, page, 236, 229, 214, 255);
  const int *panels[] = {kBlendPanel, kAlphaPanel, kBrushPanel, kLuaPanel, kStripBand, kFilterStripBand, kDrawBand};
  for (size_t i = 0; i < sizeof panels / sizeof panels[0]; ++i) {
    const int *p = panels[i];
    const int frame[4] = {p[0] - 1, p[1] - 1, p[2] + 2, p[3] + 2};
    fill_rect(img, frame, 196, 186, 166, 255);
    fill_rect(img, p, 250, 246, 236, 255);
  }
  add_layer(1, img, 100.0f, "Normal");
}

/* Subtractive and additive colour mixing through blend modes. */
static int compose_blend_panel(uint8_t *img, int slot) {
  const int *p = kBlendPanel;
  double cx = p[0] + 88, cy = p[1] + 120, r = 52;
  static const int kCmy[3][3] = {{0, 190, 235}, {235, 0, 150}, {250, 225, 0}};
  for (int i = 0; i < 3; ++i) {
    double a = -M_PI / 2 + i * 2 * M_PI / 3;
    clear_image(img);
    disc(img, cx + cos(a) * 30, cy + sin(a) * 30, r, kCmy[i][0], kCmy[i][1], kCmy[i][2]);
    add_layer(slot++, img, 100.0f, "Multiply");
  }
  /* A dark field with red, green and blue added by Screen. */
  clear_image(img);
  const int dark[4] = {p[0] + 180, p[1] + 14, 156, 200};
  fill_rect(img, dark, 24, 24, 34, 255);
  add_layer(slot++, img, 100.0f, "Normal");
  static const int kRgb[3][3] = {{235, 30, 30}, {30, 220, 40}, {40, 70, 240}};
  cx = dark[0] + 78;
  cy = dark[1] + 100;
  for (int i = 0; i < 3; ++i) {
    double a = -M_PI / 2 + i * 2 * M_PI / 3;
    clear_image(img);
    disc(img, cx + cos(a) * 26, cy + sin(a) * 26, 44, kRgb[i][0], kRgb[i][1], kRgb[i][2]);
    add_layer(slot++, img, 100.0f, "Screen");
  }
  /* A bar in Difference across both. */
  clear_image(img);
  const int bar[4] = {p[0] + 20, p[1] + 196, 308, 20};
  fill_rect(img, bar, 255, 255, 255, 255);
  add_layer(slot++, img, 100.0f, "Difference");
  return slot;
}

/* The alpha modes read the alpha as a height; a layer mask fades stripes. */
static int compose_alpha_panel(uint8_t *img, int slot) {
  const int *p = kAlphaPanel;
  clear_image(img);
  height_shape(img, p[0] + 64, p[1] + 76, 56, dome, 54, 60, 110, 220);
  add_layer(slot++, img, 100.0f, "Alpha Shader Color");

  clear_image(img);
  height_shape(img, p[0] + 64, p[1] + 172, 60, tube, 40, 200, 160, 60);
  add_layer(slot++, img, 100.0f, "Alpha Smooth Lum4 Gold");

  clear_image(img);
  const int field[4] = {p[0] + 140, p[1] + 14, 196, 200};
  for (int y = field[1]; y < field[1] + field[3]; ++y)
    for (int x = field[0]; x < field[0] + field[2]; ++x) {
      uint8_t *q = px(img, x, y);
      int band = ((x + y) / 12) % 3;
      static const int kBands[3][3] = {{220, 70, 40}, {250, 200, 60}, {40, 120, 170}};
      q[0] = (uint8_t)kBands[band][0], q[1] = (uint8_t)kBands[band][1], q[2] = (uint8_t)kBands[band][2];
      q[3] = 255;
    }
  add_layer(slot++, img, 100.0f, "Normal");
  /* The mask above: white keeps, black hides; a soft round window. */
  clear_image(img);
  double cx = field[0] + field[2] * 0.5, cy = field[1] + field[3] * 0.5;
  for (int y = field[1]; y < field[1] + field[3]; ++y)
    for (int x = field[0]; x < field[0] + field[2]; ++x) {
      uint8_t *q = px(img, x, y);
      uint8_t g = (uint8_t)lround(255 * clamp01(1.6 - hypot(x - cx, y - cy) / 70.0));
      q[0] = q[1] = q[2] = g > 0 ? g : 1; /* grey 0 would hide, alpha 0 would not mask */
      q[3] = 255;
    }
  add_layer(slot++, img, 100.0f, "Layer Mask");
  return slot;
}

/* A hue wheel, and over it a copy turned into a halftone by a Lua filter and
 * laid in Multiply. */
static int compose_lua_panel(uint8_t *img, int slot, const char *script, double *seconds) {
  clear_image(img);
  wheel(img, kLuaPanel);
  add_layer(slot++, img, 100.0f, "Normal");
  int dots = slot++;
  add_layer(dots, img, 100.0f, "Normal");
  TVN_SetLayer(dots);
  TvnLuaArgs args;
  memset(&args, 0, sizeof args);
  args.sliders[0] = 90; /* 9-pixel cells */
  args.flags[0] = 1;    /* diagonal screen */
  double t0 = tvn_seconds();
  int ok = tvn_lua_run_on_current_layer(script, &args);
  *seconds = tvn_seconds() - t0;
  TVN_SetLayerOptions(dots, 1, 0, 65.0f, "Multiply");
  return ok ? slot : -1;
}

/* ---- Strokes --------------------------------------------------------------- */

typedef struct Text {
  char *buf;
  size_t len, cap;
  int failed;
} Text;

static void put(Text *t, const char *fmt, ...) {
  char line[256];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n < 0 || t->failed) return;
  if (t->len + (size_t)n + 2 > t->cap) {
    size_t cap = t->cap ? t->cap * 2 : 8192;
    while (cap < t->len + (size_t)n + 2) cap *= 2;
    char *grown = realloc(t->buf, cap);
    if (!grown) {
      t->failed = 1;
      return;
    }
    t->buf = grown;
    t->cap = cap;
  }
  memcpy(t->buf + t->len, line, (size_t)n);
  t->len += (size_t)n;
  t->buf[t->len++] = '\n';
}

/* A stroke of `n` pen samples from (x0, y0) to (x1, y1), waving across the
 * line by `wave` pixels; pressure swells and tapers. */
static void stroke(Text *t, double x0, double y0, double x1, double y1, double wave, int n) {
  double dx = x1 - x0, dy = y1 - y0, len = hypot(dx, dy), nx = -dy / len, ny = dx / len;
  put(t, "DrawStart");
  put(t, "%.2f", x0);
  put(t, "%.2f", y0);
  put(t, "-1");
  put(t, "SmoothPlot2\n0\n0\n0\n1\n0");
  for (int i = 1; i <= n; ++i) {
    double s = (double)i / n, w = sin(s * 2 * M_PI * 1.5) * wave;
    put(t, "SmoothPlot2");
    put(t, "%.2f", x0 + dx * s + nx * w);
    put(t, "%.2f", y0 + dy * s + ny * w);
    put(t, "%.3f", 0.15 + 0.85 * sin(s * M_PI));
    put(t, "0\n0");
  }
  put(t, "SmoothPlot2\n0\n0\n0\n0\n1");
  put(t, "DrawStop\n1");
}

static void brush(Text *t, const char *name, int size, int opacity, int r, int g, int b) {
  put(t, "SelectBrush\n%s\n0\n0", name);
  put(t, "SetBrushSize\n%d", size);
  put(t, "SetBrushOpacity\n%d", opacity);
  put(t, "SetColor\n%d\n%d\n%d", r, g, b);
}

/* One stroke per brush in the brush panel: four rows of paint, a smear and
 * an eraser across them, a band of selection mask and a curve that the mask
 * interrupts. */
static void demo_strokes(Text *t) {
  const double left = kBrushPanel[0] + 22, right = kBrushPanel[0] + kBrushPanel[2] - 22, top = kBrushPanel[1];
  put(t, "1554\nDescription\n1\ndemo strokes\nRandomSeed\n7");
  put(t, "SetBrushDensity\n256");
  brush(t, "round", 18, 100, 30, 60, 140);
  stroke(t, left, top + 22, right, top + 22, 6, 48);
  brush(t, "airbrush", 40, 90, 200, 40, 120);
  stroke(t, left, top + 60, right, top + 60, 7, 48);
  brush(t, "grit", 24, 100, 110, 70, 30);
  stroke(t, left, top + 98, right, top + 98, 5, 48);
  brush(t, "image", 32, 100, 215, 60, 60);
  put(t, "RotateBrush\n1\n0\n1\n40");
  stroke(t, left, top + 138, right, top + 138, 6, 36);
  put(t, "RotateBrush\n0\n0\n0\n0");
  /* Smears that pick up the blue row and drag it down through the others. */
  brush(t, "smear", 20, 100, 0, 0, 0);
  for (int i = 0; i < 4; ++i) {
    double x = left + 270 + i * 26;
    put(t, "Line2\n%.1f\n%.1f\n%.1f\n%.1f", x, top + 20.0, x + 14, top + 118.0);
  }
  /* An eraser cut through all four rows. */
  brush(t, "eraser", 12, 100, 0, 0, 0);
  stroke(t, left + 130, top + 6, left + 112, top + 158, 8, 20);
  /* The mask: a band that protects, then a curve across it. */
  brush(t, "mask", 34, 100, 255, 255, 255);
  stroke(t, left + 190, top + 166, left + 200, top + 222, 3, 12);
  brush(t, "round", 12, 100, 20, 120, 60);
  put(t, "Spline\n%.0f\n%.0f\n%.0f\n%.0f\n%.0f\n%.0f\n0.4\n1", left, top + 206, left + 200, top + 176, right,
      top + 212);
  for (int i = 0; i < 6; ++i) put(t, "Dab\n%.0f\n%.0f\n%.2f", left + 290 + i * 22, top + 178.0, 0.25 + 0.15 * i);
  put(t, "ScriptEnd");
}

/* ---- The command ----------------------------------------------------------- */

static int layers_equal(int slot, uint8_t *a, uint8_t *b) {
  TVN_GetRGBA32Layer(b, W * 4, slot);
  return memcmp(a, b, (size_t)W * H * 4) == 0;
}

int tvn_cli_demo(int argc, char **argv) {
  const char *out = "demo.png", *examples = NULL;
  TvnZoom zoom = {1, 1.0f};
  for (int i = 2; i < argc; ++i) {
    const char *next = i + 1 < argc ? argv[i + 1] : NULL;
    if (strcmp(argv[i], "-o") == 0 && next) {
      out = argv[++i];
    } else if (strcmp(argv[i], "--zoom") == 0 && next) {
      if (!tvn_parse_zoom(argv[++i], &zoom)) {
        fprintf(stderr, "tolvane demo: --zoom wants an integer 1..64 or a reduction such as 0.5\n");
        return 2;
      }
    } else if (strcmp(argv[i], "--examples") == 0 && next) {
      examples = argv[++i];
    } else if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) {
      printf("usage: tolvane demo [-o OUT.png] [--zoom Z] [--examples DIR]\n"
             "  DIR: the examples folder (found next to the program by default)\n");
      return 0;
    } else {
      fprintf(stderr, "usage: tolvane demo [-o OUT.png] [--zoom Z] [--examples DIR]\n");
      return 2;
    }
  }
  char script[4096];
  if (examples) {
    snprintf(script, sizeof script, "%s/lua/halftone.lua", examples);
  } else if (!tvn_find_example("lua/halftone.lua", script, sizeof script)) {
    fprintf(stderr, "tolvane demo: cannot find examples/lua/halftone.lua; give the folder with --examples DIR\n");
    return 1;
  }

  double t0 = tvn_seconds();
  uint8_t *img = malloc((size_t)W * H * 4), *copy = malloc((size_t)W * H * 4), *line = malloc((size_t)W * 5);
  uint8_t *block = malloc((size_t)W * H * 4 + 1024);
  Text strokes = {0};
  int ok = img && copy && line && block;
  if (!ok) fprintf(stderr, "tolvane: out of memory\n");

  if (ok) {
    tvn_cli_clear_error();
    TVN_CreateImage(NULL, W, H, MAX_BRUSH, 0);
    TVN_SetUndoLevels(40);
    TVN_SetUndoMB(256);
    TVN_SetRandomSeed(7);
    TVN_CalculateAlphaSmoothLum4Values();
    TVN_IPLInit(0);
    compose_background(img);
    TVN_SetLayer(1);
    int slot = compose_blend_panel(img, 2);
    slot = compose_alpha_panel(img, slot);
    ok = !tvn_cli_engine_failed("composing the layers");
    fprintf(stderr, "demo: %d layers composed (%.2f s)\n", TVN_GetLayerCount(), tvn_seconds() - t0);

    double luaSeconds = 0;
    if (ok) {
      slot = compose_lua_panel(img, slot, script, &luaSeconds);
      ok = slot > 0;
      if (ok) fprintf(stderr, "demo: %s applied (%.2f s)\n", script, luaSeconds);
    }

    if (ok) {
      /* The effect strip works on a page whose selection mask is open. */
      TvnDemoBand band = {kStripBand[0], kStripBand[1], kStripBand[2], kStripBand[3], slot};
      slot = tvn_demo_effect_strip(&band, 0);
      ok = slot > 0 && slot < TVN_LAYER_SLOTS - 2 && !tvn_cli_engine_failed("effect strip");
    }
    if (ok) {
      TvnDemoBand band = {kFilterStripBand[0], kFilterStripBand[1], kFilterStripBand[2], kFilterStripBand[3], slot};
      slot = tvn_demo_effect_strip(&band, 1);
      ok = slot > 0 && slot < TVN_LAYER_SLOTS - 2 && !tvn_cli_engine_failed("filter strip");
    }

    if (ok) {
      TvnDemoBand band = {kDrawBand[0], kDrawBand[1], kDrawBand[2], kDrawBand[3], slot};
      slot = tvn_demo_drawing_band(&band);
      ok = slot > 0 && slot < TVN_LAYER_SLOTS - 2 && !tvn_cli_engine_failed("drawing band");
    }

    int strokeSlot = slot;
    if (ok) {
      clear_image(img);
      add_layer(strokeSlot, img, 100.0f, "Normal");
      tvn_paint_prepare_page();
      demo_strokes(&strokes);
      ok = !strokes.failed;
      TvnPaintStats stats;
      TvnPaintOptions opt = {strokeSlot, MAX_BRUSH, 1, stderr};
      double ts = tvn_seconds();
      if (ok) ok = tvn_paint_replay(strokes.buf, strokes.len, "demo strokes", &opt, &stats);
      if (ok)
        fprintf(stderr, "demo: %ld strokes, %ld dabs with %s (%.2f s)\n", stats.strokes, stats.dabs,
                "every built-in brush", tvn_seconds() - ts);
    }

    if (ok) {
      /* Checks a host relies on: undo and redo of the last stroke restore the
       * layer exactly, and its run-length rows round-trip. */
      TVN_GetRGBA32Layer(img, W * 4, strokeSlot);
      TVN_Undo();
      int undone = !layers_equal(strokeSlot, img, copy);
      TVN_Redo();
      int redone = layers_equal(strokeSlot, img, copy);
      int scratch = strokeSlot + 1;
      TVN_CreateLayer(scratch, W, H);
      long rle = 0;
      for (int y = 0; y < H; ++y) {
        rle += TVN_GetRGBA32LayerLineRLE(line, strokeSlot, y);
        TVN_PutRGBA32LayerLineRLE(line, scratch, y);
      }
      int rleSame = layers_equal(scratch, img, copy);
      int packed = TVN_GetRGBA32LayerCompressed(block, 0, W * H * 4 + 1024, strokeSlot, 6);
      TVN_DeleteLayer(scratch);
      fprintf(stderr, "demo: undo %s, redo %s; stroke layer %ld bytes run-length (%s), %d deflated\n",
              undone ? "took the last stroke off" : "CHANGED NOTHING", redone ? "restored it exactly" : "DIFFERS",
              rle, rleSame ? "exact" : "DIFFERS", packed);
      ok = undone && redone && rleSame && !tvn_cli_engine_failed("checks");
    }

    if (ok) {
      /* Show what the mask brush protects, tinted. */
      TVN_SetMaskOptions(230, 40, 40, 250, 120, 90, 0);
      TVN_DisplayMask(1);
      TVN_DeletePaintLayer();
      TVN_SetLayer(strokeSlot);
      ok = tvn_render_page_png(out, zoom);
    }
    if (ok) fprintf(stderr, "wrote %s (%dx%d page) in %.2f s\n", out, W, H, tvn_seconds() - t0);
    TVN_IPLExit();
    TVN_DeleteImage();
  }
  free(strokes.buf);
  free(img);
  free(copy);
  free(line);
  free(block);
  return ok ? 0 : 1;
}
