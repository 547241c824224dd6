/*
 * Builds a page inside the engine from command-line arguments and writes its view as a picture.
 * tvn_cli_render collects the options, opens the document, puts each extra layer in the slot above
 * the last, loads the mask and then renders. The page is engine state rather than a variable here,
 * so render_rect_png asks the engine for its size and needs a page to be open. Once opening the
 * document has been tried, every way out passes through TVN_DeleteImage.
 */
#include "render_command.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "cli_util.h"
#include "document_io.h"
#include "image_io.h"
#include "tolvane.h"

int tvn_parse_zoom(const char *s, TvnZoom *z) {
  double v;
  int num, den, n = 0;
  /* %n is stored only after both numbers have matched, so testing s[n] refuses trailing text:
     "1/3x" is not read as 1/3 but falls through to the plain number parse. */
  if (s && sscanf(s, "%d/%d%n", &num, &den, &n) == 2 && s[n] == '\0') {
    if (num != 1 || den < 1 || den > 1000) return 0;
    v = 1.0 / den;
  } else if (!tvn_parse_double(s, &v)) {
    return 0;
  }
  if (v >= 1.0) {
    /* The range test comes before the cast, so the conversion to int is exact. 3 gives enlarge 3,
       1.5 is refused, and 1/1 arrives here as plain 1:1. */
    if (v != floor(v) || v > 64) return 0;
    z->enlarge = (int)v;
    z->reduce = 1.0f;
    return 1;
  }
  /* The lower limit agrees with the largest denominator above, so 1/1000 still passes. 0.25
     becomes a reduce of 4. */
  if (v < 0.001) return 0;
  z->enlarge = 1;
  z->reduce = (float)(1.0 / v);
  return 1;
}

/* Output size of a page rectangle at the zoom, as the renderer maps it. */
static void view_size(TvnZoom z, int w, int h, int *vw, int *vh) {
  /* The casts drop the fraction: 100 pixels at 1/3 give 33, and a side shorter than the factor
     gives 0, which the caller refuses. */
  if (z.reduce > 1.0f) {
    *vw = (int)(w / z.reduce);
    *vh = (int)(h / z.reduce);
  } else {
    *vw = w * z.enlarge;
    *vh = h * z.enlarge;
  }
}

static int render_rect_png(const char *path, TvnZoom z, int x, int y, int w, int h) {
  /* The renderer holds the rectangle to the page; the view is sized for
   * what is left of it. */
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  /* x is at least 0 by now, so the subtraction cannot overflow. A start beyond the edge makes the
     size zero or negative (x 120 on a page 100 wide sets w to -20), which the next test catches. */
  if (w > TVN_GetPageWidth() - x) w = TVN_GetPageWidth() - x;
  if (h > TVN_GetPageHeight() - y) h = TVN_GetPageHeight() - y;
  if (w < 1 || h < 1) {
    fprintf(stderr, "tolvane: the rectangle lies off the page\n");
    return 0;
  }
  int vw, vh;
  view_size(z, w, h, &vw, &vh);
  /* The product is taken in 64 bits because two int sides can multiply past the int range. */
  if (vw < 1 || vh < 1 || (int64_t)vw * vh > (int64_t)TVN_MAX_PAGE_SIDE * TVN_MAX_PAGE_SIDE) {
    fprintf(stderr, "tolvane: a %dx%d view cannot be written\n", vw, vh);
    return 0;
  }
  size_t stride = (size_t)vw * 3;
  uint8_t *bgr = calloc((size_t)vh, stride);
  if (!bgr) {
    fprintf(stderr, "tolvane: out of memory\n");
    return 0;
  }
  tvn_cli_clear_error();
  TVN_SetViewSize(vw, vh);
  /* 1:1 when both scales agree; a reduction factor above the integer scale
   * reduces; otherwise the integer scale enlarges. */
  if (z.reduce > 1.0f)
    TVN_SetScale(1, z.reduce);
  else if (z.enlarge > 1)
    TVN_SetScale(z.enlarge, 0.0f);
  else
    TVN_SetScale(1, 1.0f);
  TVN_Render(bgr, (int32_t)stride, x, y, w, h);
  /* The scale goes back to 1:1 before the failure test, so neither outcome leaves this zoom behind
     for a later render. */
  TVN_SetScale(1, 1.0f);
  if (tvn_cli_engine_failed("render")) {
    free(bgr);
    return 0;
  }
  /* The display buffer is blue, green, red. */
  for (size_t i = 0; i < (size_t)vw * vh; ++i) {
    /* Swapping the outer two bytes in place lets the same buffer go to the writer as RGB. */
    uint8_t t = bgr[i * 3];
    bgr[i * 3] = bgr[i * 3 + 2];
    bgr[i * 3 + 2] = t;
  }
  int ok = tvn_image_write(path, bgr, vw, vh, 3, 0, 0);
  free(bgr);
  return ok;
}

int tvn_render_page_png(const char *path, TvnZoom zoom) {
  return render_rect_png(path, zoom, 0, 0, TVN_GetPageWidth(), TVN_GetPageHeight());
}

void tvn_cli_render_usage(FILE *out) {
  fprintf(out,
          "usage: tolvane render PAGE.png|DOC.ora -o VIEW.png [options]\n"
          "  Builds a page from PAGE.png (the background; a picture with transparency\n"
          "  becomes a layer over the checkerboard instead) or from an OpenRaster\n"
          "  document (all its layers), adds the layers given, and writes the page view.\n"
          "  --zoom Z                 2, 3, ... enlarge; 0.5, 0.25, 1/3, ... reduce (default 1)\n"
          "  --layer FILE:MODE:OPACITY  a layer above the others, e.g. ink.png:Multiply:80\n"
          "                           (MODE a blend-mode name, OPACITY percent; repeatable)\n"
          "  --rect X,Y,W,H           render this page rectangle only\n"
          "  --mask MASK.png          selection mask: white protects, black is free\n"
          "  --show-mask              tint what the mask protects\n");
}

/* FILE:MODE:OPACITY, split at the last two colons (a file name may hold
 * colons, a mode name does not). */
static int split_layer(char *text, char **file, char **mode, double *opacity) {
  /* Works from the right: "a:b.png:Multiply:80" first loses "80", then "Multiply", leaving
     "a:b.png". The text is cut in place and file and mode point into it, so it must be writable
     and outlive them. */
  char *c2 = strrchr(text, ':');
  if (!c2) return 0;
  *c2 = '\0';
  char *c1 = strrchr(text, ':');
  if (!c1) return 0;
  *c1 = '\0';
  *file = text;
  *mode = c1 + 1;
  /* An empty file or mode name fails here, and so does a NaN opacity, since comparisons with it
     are false. */
  return **file && **mode && tvn_parse_double(c2 + 1, opacity) && *opacity >= 0 && *opacity <= 100;
}

/* Bounds only the array of option strings. TVN_LAYER_SLOTS is tested separately, because the
   document's own layers use up slots too. */
#define MAX_LAYERS 64

/* Returns 0 on success or after help, 2 for bad usage and 1 when the work fails. A malformed
   --layer value gives 1, as it is split only after the document is open. */
int tvn_cli_render(int argc, char **argv) {
  const char *page = NULL, *out = NULL, *mask = NULL;
  TvnZoom zoom = {1, 1.0f};
  char *layers[MAX_LAYERS];
  int layerCount = 0, rect[4] = {0, 0, 0, 0}, hasRect = 0, showMask = 0;
  for (int i = 2; i < argc; ++i) {
    const char *a = argv[i];
    const char *next = i + 1 < argc ? argv[i + 1] : NULL;
    if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
      tvn_cli_render_usage(stdout);
      return 0;
    } else if (strcmp(a, "-o") == 0 && next) {
      out = argv[++i];
    } else if (strcmp(a, "--zoom") == 0 && next) {
      if (!tvn_parse_zoom(argv[++i], &zoom)) {
        fprintf(stderr, "tolvane render: --zoom wants an integer 1..64 or a reduction such as 0.5 or 1/3\n");
        return 2;
      }
    } else if (strcmp(a, "--layer") == 0 && next) {
      if (layerCount == MAX_LAYERS) {
        fprintf(stderr, "tolvane render: at most %d layers\n", MAX_LAYERS);
        return 2;
      }
      layers[layerCount++] = argv[++i];
    } else if (strcmp(a, "--rect") == 0 && next) {
      int n = 0;
      /* argv[i][n] is read only when all four numbers matched, and by then i already stands on the
         value. X and Y may be negative; render_rect_png moves them to 0. */
      if (sscanf(argv[++i], "%d,%d,%d,%d%n", &rect[0], &rect[1], &rect[2], &rect[3], &n) != 4 ||
          argv[i][n] != '\0' || rect[2] < 1 || rect[3] < 1) {
        fprintf(stderr, "tolvane render: --rect wants X,Y,W,H\n");
        return 2;
      }
      hasRect = 1;
    } else if (strcmp(a, "--mask") == 0 && next) {
      mask = argv[++i];
    } else if (strcmp(a, "--show-mask") == 0) {
      showMask = 1;
    } else if (a[0] == '-' && a[1] != '\0') {
      /* An option that lacks its value also ends here, because the branches above require next. A
         lone "-" does not: it counts as the page path. */
      fprintf(stderr, "tolvane render: unknown option %s\n", a);
      tvn_cli_render_usage(stderr);
      return 2;
    } else if (!page) {
      page = a;
    } else {
      fprintf(stderr, "tolvane render: one page only (%s)\n", a);
      return 2;
    }
  }
  if (!page || !out) {
    tvn_cli_render_usage(stderr);
    return 2;
  }
  /* A picture or an OpenRaster document (its layers, options and names). */
  if (!tvn_document_open(page, 64)) {
    TVN_DeleteImage();
    return 1;
  }
  const int w = TVN_GetPageWidth(), h = TVN_GetPageHeight();
  int slot = tvn_document_top_slot();
  int ok = 1;

  for (int i = 0; ok && i < layerCount; ++i) {
    char *file, *mode;
    double opacity;
    char layerArg[4096];
    /* split_layer writes into its text, so it gets a copy and layers[i] stays whole for the
       message. */
    snprintf(layerArg, sizeof layerArg, "%s", layers[i]);
    if (!split_layer(layerArg, &file, &mode, &opacity)) {
      fprintf(stderr, "tolvane render: --layer %s: want FILE:MODE:OPACITY with OPACITY 0..100\n", layers[i]);
      ok = 0;
      break;
    }
    int lw, lh;
    uint8_t *img = tvn_image_read_rgba(file, &lw, &lh);
    if (!img) {
      ok = 0;
      break;
    }
    /* Slots continue above the document: with its top slot at 2, the first --layer gets 3. */
    int n = ++slot;
    if (n >= TVN_LAYER_SLOTS) {
      fprintf(stderr, "tolvane render: too many layers\n");
      free(img);
      ok = 0;
      break;
    }
    TVN_CreateLayer(n, w, h);
    int number = TVN_SetLayerOptions(n, 1, 0, (float)opacity, mode);
    /* Unknown names silently mean "Normal" to the engine; the host says so. */
    if (number == 0 && strcmp(mode, "Normal") != 0) {
      fprintf(stderr, "tolvane render: \"%s\" is not a blend-mode name (names are case-sensitive)\n", mode);
      free(img);
      ok = 0;
      break;
    }
    TVN_LoadRGBA32Layer(img, lw * 4, n, 0, 0, lw, lh, 0);
    free(img);
    ok = !tvn_cli_engine_failed(file);
  }
  if (ok && mask) {
    int mw, mh;
    uint8_t *img = tvn_image_read_rgba(mask, &mw, &mh);
    ok = img != NULL;
    if (ok) {
      uint8_t *rgb = malloc((size_t)mw * mh * 3);
      ok = rgb != NULL;
      if (ok) {
        /* Only the three colour bytes are kept, so transparency in the mask picture has no effect. */
        for (size_t i = 0; i < (size_t)mw * mh; ++i) memcpy(rgb + i * 3, img + i * 4, 3);
        TVN_LoadMask(rgb, mw * 3, mw, mh);
        free(rgb);
      }
      free(img);
      ok = ok && !tvn_cli_engine_failed(mask);
    }
  }
  if (ok && showMask) {
    TVN_SetMaskOptions(255, 60, 60, 255, 140, 140, 0);
    TVN_DisplayMask(1);
  }
  if (ok) {
    if (hasRect)
      ok = render_rect_png(out, zoom, rect[0], rect[1], rect[2], rect[3]);
    else
      ok = tvn_render_page_png(out, zoom);
    if (ok) fprintf(stderr, "wrote %s\n", out);
  }
  TVN_DeleteImage();
  return ok ? 0 : 1;
}
