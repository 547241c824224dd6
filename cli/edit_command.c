/*
 * Runs a list of page operations from the command line against one engine page. The option names
 * are checked before the input is loaded; then each value is split at ':' and handed to the
 * function that the option table names, which parses its fields and calls the engine. A small page
 * record travels through these functions with the current size, the target layer and a pending
 * selection. Operations run strictly in argument order, and the first failure stops the run before
 * the output is written. Saving takes one of two routes, depending on whether an OpenRaster
 * document is involved.
 */
#include "edit_command.h"

#include <stdlib.h>
#include <string.h>

#include "cli_util.h"
#include "document_io.h"
#include "image_io.h"
#include "tolvane.h"

/* The picture goes into the first picture layer over a white background. */
#define EDIT_SLOT 2
/* The largest brush side given to the page. Creation, document loading and later size changes all
   pass this same value. */
#define EDIT_BRUSH 64
/* The most fields a value is split into, and the size of the arrays that hold them. It must stay
   above the largest count an operation accepts (5, for text), so that a surplus field is seen and
   refused. */
#define FIELDS 8

void tvn_cli_edit_usage(FILE *out) {
  fprintf(out,
          "usage: tolvane edit IN.png OUT.png OP [OP ...]\n"
          "  Loads IN into a page (a white background and one layer holding the\n"
          "  picture), applies the operations in the order given and writes the\n"
          "  flattened page to OUT. Coordinates are pixels of the page as it is when\n"
          "  the operation runs; colours are R,G,B with components 0..255;\n"
          "  tolerances are percent (0..100).\n"
          "  --resize WxH[:FILTER]          resample every layer (FILTER: \"Lanczos3\"\n"
          "                                 (default), \"Bicubic\", \"Box\", \"Area Average\",\n"
          "                                 \"Nearest Neighbor\", \"Mitchell\", \"Adaptive\", ...)\n"
          "  --seam-carve WxH               change the width by seam carving\n"
          "  --canvas WxH:ANCHOR[:R,G,B]    canvas size; ANCHOR TL TC TR ML MC MR BL BC BR;\n"
          "                                 the background shows R,G,B (default white)\n"
          "  --crop X0,Y0,X1,Y1             keep X0 <= x < X1, Y0 <= y < Y1\n"
          "  --rotate left|right            a quarter turn\n"
          "  --flip h|v                     mirror left-right or top-bottom\n"
          "  --pan DX,DY[:wrap]             shift the picture layer, wrapping around\n"
          "  --fill X,Y:R,G,B[:TOL[:MODE]]  fill at a click (MODE \"Paint Connected\" (default),\n"
          "                                 \"Paint Non-connected\", \"Erase Connected\", ...)\n"
          "  --wand X,Y:TOL[:MODE]          select by colour at a click (MODE \"Connected\"\n"
          "                                 (default), \"Non-connected\", \"Color Range\", ...);\n"
          "                                 the next operation works through the selection\n"
          "  --rect X0,Y0,X1,Y1:R,G,B[:OPACITY]     a filled rectangle (opacity percent)\n"
          "  --ellipse X0,Y0,X1,Y1:R,G,B[:OPACITY]  a filled ellipse in that box\n"
          "  --gradient X1,Y1,X2,Y2:R,G,B:R,G,B[:STYLE]  two colours, \"Linear\" (default)\n"
          "                                 or \"Radial\" around the first point\n"
          "  --text X,Y:TEXT[:FAMILY[:SIZE]]:R,G,B  one line of text (no ':' in it), its box's\n"
          "                                 top-left at X,Y; SIZE in pixels (default 24)\n"
          "  --effect NAME[:KEY=N,...]      any catalogue effect (see `tolvane effects`);\n"
          "                                 keys p1..p9, flag1..flag5, seed, r, g, b\n"
          "  --threads N                    threads of the parallel loops\n");
}

/* Splits s at `sep` into at most max fields (the copy is modified). */
static int split(char *s, char sep, char **fields, int max) {
  /* The fields point into s itself, so s must outlive them. There is at least one field: an empty
     string gives one empty field. Once max fields are found the scan stops and the last one keeps
     its remaining separators: "a:b:c" with max 2 gives "a" and "b:c". */
  int n = 0;
  fields[n++] = s;
  for (char *p = s; *p && n < max; ++p)
    if (*p == sep) {
      *p = '\0';
      fields[n++] = p + 1;
    }
  return n;
}

/* "A,B" or "A,B,C,D" as integers. */
static int parse_ints(const char *s, int *out, int count) {
  /* split writes into its input, so it works on a local copy; a string of 256 characters or more
     is refused instead of being cut. The number of fields must match exactly: "1,2,3" fails when
     count is 2. On failure out may already hold the leading values. */
  char copy[256];
  if (strlen(s) >= sizeof copy) return 0;
  strcpy(copy, s);
  char *f[FIELDS];
  if (split(copy, ',', f, FIELDS) != count) return 0;
  for (int i = 0; i < count; ++i)
    if (!tvn_parse_int(f[i], &out[i])) return 0;
  return 1;
}

static int parse_percent(const char *s, double *out) {
  /* Both ends of the range are accepted. Callers must not use the output after a 0, since the
     range is tested on the value already stored there. */
  return tvn_parse_double(s, out) && *out >= 0 && *out <= 100;
}

/* What the operations share: the page size (which the host keeps, as the
 * engine leaves the page size to it) and whether a selection is waiting. */
struct EditPage {
  int w, h;
  /* Counts the operations the selection still has to serve: the wand sets it to 1 and
     end_selection takes it down. 0 means that no selection is pending. */
  int selection;
  int slot; /* the layer the operations work on */
};

/* After a geometry change the host gives the page its new size. */
static void resize_page(struct EditPage *pg, int w, int h) {
  /* The size is read back from the engine instead of being copied from the arguments, so the
     record follows the page as it really is. The target layer is then made current again for the
     next operation. */
  TVN_NewSize(NULL, w, h, EDIT_BRUSH, 0);
  pg->w = TVN_GetPageWidth();
  pg->h = TVN_GetPageHeight();
  TVN_SetLayer(pg->slot);
}

static int op_resize(struct EditPage *pg, char **f, int n) {
  int w, h;
  if (n > 2 || !tvn_parse_size(f[0], &w, &h)) return 0;
  /* The filter name goes to the engine unchecked. As in the other operations, a return of 1 means
     that the value was well formed; whether the engine succeeded is tested afterwards in
     tvn_cli_edit. */
  TVN_IPLResize(w, h, n == 2 ? f[1] : "Lanczos3");
  resize_page(pg, w, h);
  return 1;
}

static int op_seam_carve(struct EditPage *pg, char **f, int n) {
  int w, h;
  if (n != 1 || !tvn_parse_size(f[0], &w, &h)) return 0;
  TVN_IPLSeamCarvingRGBA(w, h, 0);
  resize_page(pg, w, h);
  return 1;
}

static int op_canvas(struct EditPage *pg, char **f, int n) {
  int w, h, rgb[3] = {255, 255, 255};
  /* The anchor is required and the colour optional, so a colour can't be given without an anchor. */
  if (n < 2 || n > 3 || !tvn_parse_size(f[0], &w, &h) || (n == 3 && !tvn_parse_rgb(f[2], rgb))) return 0;
  TVN_IPLResizePage(w, h, f[1], rgb[0], rgb[1], rgb[2]);
  resize_page(pg, w, h);
  return 1;
}

static int op_crop(struct EditPage *pg, char **f, int n) {
  int r[4];
  if (n != 1 || !parse_ints(f[0], r, 4)) return 0;
  /* The engine cuts the rectangle to the page: so does the new page size. */
  const int x0 = r[0] > 0 ? r[0] : 0, y0 = r[1] > 0 ? r[1] : 0;
  /* On a 100x80 page, -10,20,150,60 is cut to x 0..100 and y 20..60, so the new page is 100x40.
     The engine still receives the uncut numbers below. */
  const int x1 = r[2] < pg->w ? r[2] : pg->w, y1 = r[3] < pg->h ? r[3] : pg->h;
  if (x1 <= x0 || y1 <= y0) {
    fprintf(stderr, "tolvane edit: --crop %s leaves nothing of the %dx%d page\n", f[0], pg->w, pg->h);
    return 0;
  }
  TVN_IPLCrop(r[0], r[1], r[2], r[3]);
  resize_page(pg, x1 - x0, y1 - y0);
  return 1;
}

static int op_rotate(struct EditPage *pg, char **f, int n) {
  if (n != 1 || (strcmp(f[0], "left") != 0 && strcmp(f[0], "right") != 0)) return 0;
  if (strcmp(f[0], "left") == 0)
    TVN_IPLRotateLeft();
  else
    TVN_IPLRotateRight();
  /* A quarter turn swaps the sides: 640x480 becomes 480x640. Both are passed by value, so
     resize_page can overwrite the record without disturbing the swap. */
  resize_page(pg, pg->h, pg->w);
  return 1;
}

static int op_flip(struct EditPage *pg, char **f, int n) {
  (void)pg;
  if (n != 1 || (strcmp(f[0], "h") != 0 && strcmp(f[0], "v") != 0)) return 0;
  if (f[0][0] == 'h')
    TVN_IPLFlipHorizontal();
  else
    TVN_IPLFlipVertical();
  return 1;
}

/* The tools that read the processing buffers get fresh ones. */
static void buffers_begin(void) {
  /* Pairs with buffers_end. Callers finish parsing before they come here, so a bad value can't
     leave the buffers allocated. */
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
}
static void buffers_end(void) {
  TVN_IPLFreeSrcBuffer32();
  TVN_IPLFreeDstBuffer32();
}

static int op_pan(struct EditPage *pg, char **f, int n) {
  int d[2];
  if (n > 2 || !parse_ints(f[0], d, 2) || (n == 2 && strcmp(f[1], "wrap") != 0)) return 0;
  /* The buffers are taken before the layer's alpha is cleared. Keep this order: the pan needs the
     picture from them once the layer itself is empty. With a selection pending the layer is not
     cleared, because that would also erase what lies outside the selection. */
  buffers_begin();
  /* The shifted picture is laid over the layer: clear it first so that only
   * the shifted copy remains. */
  if (!pg->selection) TVN_SetLayerAlpha(pg->slot, 0);
  TVN_IPLPan(d[0], d[1], n == 2, 0, 0, 0, 0, pg->selection);
  buffers_end();
  return 1;
}

static int op_fill(struct EditPage *pg, char **f, int n) {
  int p[2], rgb[3];
  double tol = 0;
  (void)pg;
  if (n < 2 || n > 4 || !parse_ints(f[0], p, 2) || !tvn_parse_rgb(f[1], rgb) || (n >= 3 && !parse_percent(f[2], &tol)))
    return 0;
  /* Percent is scaled by 500 for the engine: 10 becomes 5000 and 100 becomes 50000. A mode can be
     given only after a tolerance, as the fields are positional; without either, the tolerance is
     0. */
  TVN_IPLFloodFill(rgb[0], rgb[1], rgb[2], p[0], p[1], (int)(tol * 500), n == 4 ? f[3] : "Paint Connected");
  return 1;
}

static int op_wand(struct EditPage *pg, char **f, int n) {
  int p[2];
  double tol;
  if (n < 2 || n > 3 || !parse_ints(f[0], p, 2) || !parse_percent(f[1], &tol)) return 0;
  /* The tolerance has the same scale as in op_fill, but here it is a required field. */
  TVN_IPLMaskWand(p[0], p[1], (int)(tol * 500), 100, n == 3 ? f[2] : "Connected");
  /* The wand marks its region as the mask's protected part; the next
   * operation is meant for the region, so the mask is turned round. */
  TVN_InvertMask();
  TVN_EnableMask(1);
  pg->selection = 1; /* spent after the next operation */
  return 1;
}

static int op_shape(char **f, int n, int ellipse) {
  /* Rectangle and ellipse share one syntax and differ in the engine call alone. Opacity stays in
     percent and is not rescaled as the tolerances are. */
  int r[4], rgb[3];
  double opacity = 100;
  if (n < 2 || n > 3 || !parse_ints(f[0], r, 4) || !tvn_parse_rgb(f[1], rgb) || (n == 3 && !parse_percent(f[2], &opacity)))
    return 0;
  if (ellipse)
    TVN_IPLEllipse(rgb[0], rgb[1], rgb[2], r[0], r[1], r[2], r[3], (float)opacity);
  else
    TVN_IPLRectangle(rgb[0], rgb[1], rgb[2], r[0], r[1], r[2], r[3], (float)opacity);
  return 1;
}
static int op_rect(struct EditPage *pg, char **f, int n) {
  (void)pg;
  return op_shape(f, n, 0);
}
static int op_ellipse(struct EditPage *pg, char **f, int n) {
  (void)pg;
  return op_shape(f, n, 1);
}

static int op_gradient(struct EditPage *pg, char **f, int n) {
  int r[4], a[3], b[3];
  (void)pg;
  if (n < 3 || n > 4 || !parse_ints(f[0], r, 4) || !tvn_parse_rgb(f[1], a) || !tvn_parse_rgb(f[2], b)) return 0;
  /* The engine call has room for four colours. The 2 after them says how many are in use, so the
     third and fourth are passed as zeros. */
  TVN_IPLGradient(a[0], a[1], a[2], b[0], b[1], b[2], 0, 0, 0, 0, 0, 0, 2, r[0], r[1], r[2], r[3],
                  n == 4 ? f[3] : "Linear");
  return 1;
}

static int op_text(struct EditPage *pg, char **f, int n) {
  int p[2], rgb[3], size = 24;
  (void)pg;
  /* The colour is always the last field, and the optional family and size stand between it and the
     text. In 10,20:Hi:DejaVu Sans:32:255,0,0 there are five fields, with the size in f[3] and the
     colour in f[4]. Four fields give a family at size 24; a size needs a family before it. */
  if (n < 3 || n > 5 || !parse_ints(f[0], p, 2) || !tvn_parse_rgb(f[n - 1], rgb)) return 0;
  if (n == 5 && (!tvn_parse_int(f[3], &size) || size < 1 || size > 2000)) return 0;
  TVN_SetTextFont(n >= 4 ? f[2] : NULL, size, 400, 0);
  buffers_begin();
  TVN_IPLText(rgb[0], rgb[1], rgb[2], p[0], p[1], 0, 0, 0, 0, f[1], 1);
  buffers_end();
  return 1;
}

static int find_effect(const char *name) {
  const int count = TVN_IPLGetEffectCount();
  for (int i = 0; i < count; ++i)
    if (strcmp(TVN_IPLGetEffectName(i), name) == 0) return i;
  return -1;
}

static int op_effect(struct EditPage *pg, char **f, int n) {
  int p[9] = {0}, flags[5] = {0}, rgb[3] = {0, 0, 0}, seed = 0;
  (void)pg;
  if (n > 2) return 0;
  /* The name is looked up first because the engine accepts an unknown one and does nothing, which
     would pass for success. */
  const int index = find_effect(f[0]);
  if (index < 0 || !TVN_IPLIsEffectAvailable(index)) {
    fprintf(stderr, "tolvane edit: no available effect is called \"%s\" (see `tolvane effects`)\n", f[0]);
    return 0;
  }
  if (n == 2) {
    char *kv[16];
    /* At most 16 pairs are read. A seventeenth stays attached to the sixteenth, whose number then
       fails to parse. */
    const int count = split(f[1], ',', kv, 16);
    for (int i = 0; i < count; ++i) {
      /* The '=' is overwritten with a terminator, leaving the key in kv[i]. p and flag numbers
         count from 1 and the arrays from 0, so p1=300,flag2=1 sets p[0] to 300 and flags[1] to 1.
         Keys must match in full: p10 is refused. The length test on the colour keys matters
         because strchr would also find the terminator of an empty key. A repeated key keeps its
         last value. */
      char *eq = strchr(kv[i], '=');
      int v, k;
      if (!eq || !tvn_parse_int(eq + 1, &v)) return 0;
      *eq = '\0';
      if (kv[i][0] == 'p' && kv[i][1] >= '1' && kv[i][1] <= '9' && !kv[i][2])
        p[kv[i][1] - '1'] = v;
      else if (strncmp(kv[i], "flag", 4) == 0 && (k = kv[i][4] - '0') >= 1 && k <= 5 && !kv[i][5])
        flags[k - 1] = v;
      else if (strcmp(kv[i], "seed") == 0)
        seed = v;
      else if (strlen(kv[i]) == 1 && strchr("rgb", kv[i][0]))
        rgb[strchr("rgb", kv[i][0]) - "rgb"] = v;
      else
        return 0;
    }
  }
  buffers_begin();
  TVN_IPLUpdateSrcBuffer32();
  /* p9 comes after the check boxes in the engine's argument order, which is why p[8] is apart from
     the other sliders. */
  TVN_IPLImageProcess(0, f[0], seed, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], flags[0], flags[1], flags[2],
                      flags[3], flags[4], p[8], rgb[0], rgb[1], rgb[2], NULL);
  buffers_end();
  return 1;
}

struct EditOp {
  const char *option;
  /* Gets the value already split, with count at least 1. Returns 1 when the engine was called and
     0 for a bad value, in which case the page has not been changed. */
  int (*run)(struct EditPage *pg, char **fields, int count);
};

/* Both the early name check and the run loop look options up here, so a new operation needs a row
   in this table and its lines in the usage text. --threads is absent because tvn_cli_edit handles
   it itself. */
static const struct EditOp kOps[] = {
    {"--resize", op_resize}, {"--seam-carve", op_seam_carve}, {"--canvas", op_canvas}, {"--crop", op_crop},
    {"--rotate", op_rotate}, {"--flip", op_flip},             {"--pan", op_pan},       {"--fill", op_fill},
    {"--wand", op_wand},     {"--rect", op_rect},             {"--ellipse", op_ellipse},
    {"--gradient", op_gradient}, {"--text", op_text},         {"--effect", op_effect},
};

static const struct EditOp *find_op(const char *option) {
  for (size_t i = 0; i < sizeof kOps / sizeof kOps[0]; ++i)
    if (strcmp(kOps[i].option, option) == 0) return &kOps[i];
  return NULL;
}

/* A spent selection opens the whole page again. */
static void end_selection(struct EditPage *pg) {
  /* With nothing pending this returns before the decrement; a count of 1 falls to 0 and goes on to
     open the mask. The mask is sized from the page as it is now, so this must run after any
     resize_page. If the allocation fails, the mask is still switched off below. */
  if (!pg->selection || --pg->selection) return;
  const size_t count = (size_t)pg->w * (size_t)pg->h;
  uint16_t *open = malloc(count * sizeof *open);
  if (open) {
    for (size_t i = 0; i < count; ++i) open[i] = 0xFFFF;
    TVN_SetMaskData16(open);
    free(open);
  }
  TVN_EnableMask(0);
}

int tvn_cli_edit(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) {
      tvn_cli_edit_usage(stdout);
      return 0;
    }
  /* Check every operation before loading anything. */
  int first = 3, threads = 0;
  if (argc < 4) {
    tvn_cli_edit_usage(stderr);
    return 2;
  }
  /* Options and values come in pairs, hence the step of 2. Names are checked here but values are
     not: a malformed value is found when its turn comes, after loading, and ends with exit code 1
     instead of 2. When --threads is repeated, the last one counts. */
  for (int i = first; i < argc; i += 2) {
    if (i + 1 >= argc) {
      fprintf(stderr, "tolvane edit: %s wants a value\n", argv[i]);
      return 2;
    }
    if (strcmp(argv[i], "--threads") == 0) {
      if (!tvn_parse_int(argv[i + 1], &threads) || threads < 1) {
        fprintf(stderr, "tolvane edit: --threads wants a positive integer\n");
        return 2;
      }
      continue;
    }
    if (!find_op(argv[i])) {
      fprintf(stderr, "tolvane edit: unknown operation %s\n", argv[i]);
      tvn_cli_edit_usage(stderr);
      return 2;
    }
  }
  const char *in = argv[1], *out = argv[2];
  struct EditPage pg = {0, 0, 0, EDIT_SLOT};
  /* True when either end is an OpenRaster file, which selects the saving route further down. */
  const int document = tvn_document_is_ora(in) || tvn_document_is_ora(out);
  if (threads > 0) TVN_SetThreadCount(threads);
  tvn_cli_clear_error();
  if (tvn_document_is_ora(in)) {
    /* A document keeps its layers; the operations work on its selected
     * (else topmost) layer. */
    if (!tvn_document_open(in, EDIT_BRUSH)) return 1;
    pg.w = TVN_GetPageWidth();
    pg.h = TVN_GetPageHeight();
    pg.slot = TVN_GetLayerNum();
  } else {
    uint8_t *pixels = tvn_image_read_rgba(in, &pg.w, &pg.h);
    if (!pixels) return 1;
    TVN_CreateImage(NULL, pg.w, pg.h, EDIT_BRUSH, 0);
    if (TVN_GetPageWidth() != pg.w || TVN_GetPageHeight() != pg.h) {
      fprintf(stderr, "tolvane edit: %s is %dx%d; pages are 1..%d pixels a side\n", in, pg.w, pg.h,
              TVN_MAX_PAGE_SIDE);
      TVN_DeleteImage();
      free(pixels);
      return 1;
    }
    /* Slot 1 gets no pixels from the input; it is the background that the picture is merged onto
       at the end. */
    TVN_CreateLayer(1, pg.w, pg.h);
    TVN_CreateLayer(EDIT_SLOT, pg.w, pg.h);
    TVN_SetLayerOptions(1, 1, 0, 100.0f, "Normal");
    TVN_SetLayerOptions(EDIT_SLOT, 1, 0, 100.0f, "Normal");
    TVN_LoadRGBA32Layer(pixels, pg.w * 4, EDIT_SLOT, 0, 0, pg.w, pg.h, 0);
    free(pixels);
  }
  uint8_t *pixels = NULL;
  TVN_SetLayer(pg.slot);
  TVN_EnableMask(0);
  /* From here on every path runs to the common cleanup at the end, so a failure sets ok instead of
     returning. */
  TVN_IPLInit(0);
  int ok = !tvn_cli_engine_failed(in);
  for (int i = first; ok && i < argc; i += 2) {
    /* Already applied before loading. Skipping it here also means that it does not use up a
       pending selection. */
    if (strcmp(argv[i], "--threads") == 0) continue;
    const struct EditOp *op = find_op(argv[i]);
    /* split cuts the string up, so it works on a copy and argv stays whole for the messages. */
    char *copy = strdup(argv[i + 1]);
    char *fields[FIELDS];
    const int n = copy ? split(copy, ':', fields, FIELDS) : 0;
    const double t0 = tvn_seconds();
    /* An error left from earlier would otherwise be blamed on this operation. */
    tvn_cli_clear_error();
    if (!copy || !op->run(&pg, fields, n)) {
      fprintf(stderr, "tolvane edit: bad value for %s: %s (see tolvane edit --help)\n", argv[i], argv[i + 1]);
      ok = 0;
    } else {
      ok = !tvn_cli_engine_failed(argv[i]);
      if (ok) fprintf(stderr, "edit: %s %s -> %dx%d in %.3f s\n", argv[i], argv[i + 1], pg.w, pg.h, tvn_seconds() - t0);
    }
    free(copy);
    /* A successful wand must keep its selection for the operation that follows. Any other
       operation uses it up, and so does a failure. */
    if (strcmp(argv[i], "--wand") != 0 || !ok) end_selection(&pg);
  }
  if (ok && document) {
    /* A document in or out: every layer is kept (a picture output is the
     * flattened page). */
    ok = tvn_document_save(out);
    if (ok) fprintf(stderr, "wrote %s (%dx%d)\n", out, pg.w, pg.h);
  } else if (ok) {
    /* Flatten: the picture layer merged over the background. */
    tvn_cli_clear_error();
    /* This route is taken only for a picture input, so both slots were created above. The merge
       leaves the result in slot 1, which is read back next. */
    TVN_MergeLayer(EDIT_SLOT, 1);
    pixels = malloc((size_t)pg.w * (size_t)pg.h * 4);
    if (!pixels) {
      fprintf(stderr, "tolvane edit: out of memory\n");
      ok = 0;
    } else {
      TVN_GetRGBA32Layer(pixels, pg.w * 4, 1);
      ok = !tvn_cli_engine_failed("flattening") && tvn_image_write(out, pixels, pg.w, pg.h, 4, 0, 0);
      if (ok) fprintf(stderr, "wrote %s (%dx%d)\n", out, pg.w, pg.h);
    }
  }
  TVN_IPLExit();
  TVN_DeleteImage();
  free(pixels);
  return ok ? 0 : 1;
}
