/*
 * Builds one sheet picture from many effect runs on the same small thumbnail. The input is
 * averaged down, each available effect runs on a fresh copy in one engine layer, and the result is
 * blended into its grid cell. A second pass loads the finished sheet into a larger page to draw
 * the names, so it must follow the last effect. Meanwhile the names gather in a buffer of PNG text
 * chunks, which are spliced into the file once it is written. The CRC table has to be filled
 * before the first chunk is built.
 */
#include "gallery_command.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "cli_util.h"
#include "image_io.h"
#include "tolvane.h"

/* The layer slot the thumbnail goes into: the first picture layer. */
#define GALLERY_SLOT 2
/* Space around each cell. */
#define GALLERY_GAP 4

/* The settings every effect runs with: sliders at their middle, selectors,
 * check boxes and the colour at rest, a fixed seed so the sheet repeats. */
#define GALLERY_SLIDER 500
#define GALLERY_SEED 1

void tvn_cli_gallery_usage(FILE *out) {
  fprintf(out,
          "usage: tolvane gallery IN.png -o SHEET.png [--columns N] [--size N]\n"
          "  Runs every available catalogue effect with its default settings (sliders\n"
          "  at 500, selectors and check boxes 0, seed 1) on a thumbnail of the picture\n"
          "  and lays the results out in a grid, in catalogue order. The effect names\n"
          "  are listed on stdout and kept in the PNG's text chunks (one per cell).\n"
          "  --columns N   cells a row (default 12)\n"
          "  --size N      the thumbnail's longer side in pixels (default 120)\n");
}

/* ---- PNG text chunks ------------------------------------------------------ */

static uint32_t crc_table[256];

/* Fills the table for the CRC-32 that PNG uses, one entry per byte value, with the polynomial in
   its bit-reversed form. For n = 128 seven shifts bring c to 1 and the eighth step gives
   0xEDB88320. */
static void crc_init(void) {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[n] = c;
  }
}

/* Starting from all ones and inverting at the end are both part of PNG's CRC. crc_init must have
   run, or the table is all zeros. */
static uint32_t crc_of(const uint8_t *p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = crc_table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

/* PNG stores its numbers with the high byte first: 300 becomes 00 00 01 2C. */
static void put32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

/* Appends one tEXt chunk (keyword, NUL, text) to a growing buffer. */
static int append_text_chunk(uint8_t **buf, size_t *len, size_t *cap, const char *key, const char *text) {
  /* The 12 extra bytes are the chunk's length, type and CRC, four each. The body is the keyword,
     one NUL and the text, which has no NUL of its own at the end. */
  const size_t k = strlen(key), t = strlen(text), body = k + 1 + t, need = *len + 12 + body;
  if (need > *cap) {
    /* The capacity starts at 4096 and doubles until the chunk fits, so repeated appends seldom
       reallocate. */
    size_t ncap = *cap ? *cap * 2 : 4096;
    while (ncap < need) ncap *= 2;
    /* The result goes into nb first: if realloc fails, *buf is still valid and the caller can free
       it. */
    uint8_t *nb = realloc(*buf, ncap);
    if (!nb) return 0;
    *buf = nb;
    *cap = ncap;
  }
  uint8_t *p = *buf + *len;
  /* The length field counts the body alone, while the CRC further down covers the type and the
     body, hence its body + 4. */
  put32(p, (uint32_t)body);
  memcpy(p + 4, "tEXt", 4);
  memcpy(p + 8, key, k);
  p[8 + k] = 0;
  memcpy(p + 9 + k, text, t);
  put32(p + 8 + body, crc_of(p + 4, body + 4));
  *len = need;
  return 1;
}

/* Inserts the prepared chunks before the file's IEND chunk (its last 12
 * bytes, as our writer leaves it). */
/* The names go into text chunks, which only PNG files carry. */
static int is_png_name(const char *path) {
  const size_t n = strlen(path);
  return n >= 4 && strcasecmp(path + n - 4, ".png") == 0;
}

static int insert_chunks(const char *path, const uint8_t *chunks, size_t chunkLen) {
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  fseek(f, 0, SEEK_END);
  const long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  /* The lower bound also catches a -1 from ftell and keeps the offsets counted back from the end
     inside the buffer. */
  uint8_t *png = size > 20 ? malloc((size_t)size) : NULL;
  const int ok = png && fread(png, 1, (size_t)size, f) == (size_t)size;
  fclose(f);
  /* IEND has no data, so the file ends in a 4-byte length, the type and a 4-byte CRC, and the type
     starts 8 bytes from the end. A file that ends otherwise is left untouched. */
  if (!ok || memcmp(png + size - 8, "IEND", 4) != 0) {
    free(png);
    return 0;
  }
  /* Opening with "wb" empties the file, so it is rewritten from memory: everything up to IEND, the
     new chunks, then the 12 bytes of IEND. */
  f = fopen(path, "wb");
  int written = f && fwrite(png, 1, (size_t)size - 12, f) == (size_t)size - 12 &&
                fwrite(chunks, 1, chunkLen, f) == chunkLen && fwrite(png + size - 12, 1, 12, f) == 12;
  /* Buffered data may reach the disk only at fclose, so its result counts too. */
  if (f && fclose(f) != 0) written = 0;
  free(png);
  return written;
}

/* ---- pictures --------------------------------------------------------------- */

/* The picture scaled so that its longer side is `size`: each thumbnail pixel
 * the mean of the source pixels it covers (or the nearest one when
 * enlarging). */
static uint8_t *thumbnail(const uint8_t *src, int w, int h, int size, int *tw, int *th) {
  /* A 480x360 picture at size 120 gives k = 0.25 and a 120x90 thumbnail, in which x = 1 averages
     source columns 4 to 7. */
  const double k = (double)size / (w > h ? w : h);
  *tw = (int)(w * k + 0.5);
  *th = (int)(h * k + 0.5);
  /* A very flat picture can round to nothing: 2000x5 at size 120 gives a height of 0.8, cut to 0. */
  if (*tw < 1) *tw = 1;
  if (*th < 1) *th = 1;
  uint8_t *out = malloc((size_t)*tw * *th * 4);
  if (!out) return NULL;
  for (int y = 0; y < *th; ++y)
    for (int x = 0; x < *tw; ++x) {
      int x0 = (int)(x / k), x1 = (int)((x + 1) / k), y0 = (int)(y / k), y1 = (int)((y + 1) / k);
      /* When enlarging, the span can be empty. With k = 2, x = 0 gives 0 to 0 and is widened to
         one source pixel. */
      if (x1 <= x0) x1 = x0 + 1;
      if (y1 <= y0) y1 = y0 + 1;
      if (x1 > w) x1 = w;
      if (y1 > h) y1 = h;
      unsigned sum[4] = {0, 0, 0, 0}, n = 0;
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx, ++n)
          for (int c = 0; c < 4; ++c) sum[c] += src[((size_t)sy * w + sx) * 4 + c];
      /* Adding n / 2 before the division rounds to the nearest value. Alpha is averaged like the
         colours. */
      for (int c = 0; c < 4; ++c) out[((size_t)y * *tw + x) * 4 + c] = (uint8_t)(n ? (sum[c] + n / 2) / n : 0);
    }
  return out;
}

/* Lays a cell over the sheet at (ox, oy) on a light checker, so that what an
 * effect made transparent shows as such. */
static void place(uint8_t *sheet, int sw, const uint8_t *cell, int cw, int ch, int ox, int oy) {
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      const uint8_t *s = cell + ((size_t)y * cw + x) * 4;
      uint8_t *d = sheet + ((size_t)(oy + y) * sw + ox + x) * 4;
      /* The checker squares are 8 pixels wide and start at the cell's own corner, so the pattern
         looks the same in each cell. */
      const int bg = ((x / 8 + y / 8) & 1) ? 200 : 235;
      /* Alpha 255 gives the pixel itself and alpha 0 the checker. Colour 100 at alpha 128 over 235
         gives (12800 + 29845 + 127) / 255 = 167. */
      for (int c = 0; c < 3; ++c) d[c] = (uint8_t)((s[c] * s[3] + bg * (255 - s[3]) + 127) / 255);
      d[3] = 255;
    }
}

/* Height of the label strip under each cell and the text size in it. */
static int label_size(int thumbSide) { return thumbSide < 80 ? 8 : thumbSide < 160 ? 10 : 12; }

/* Draws each effect's name under its cell with the engine's own text call,
 * on a page the size of the sheet; names longer than the cell are cut. */
static int draw_labels(uint8_t *sheet, int sw, int sh, int columns, int cellW, int cellH, int tw, int th, int n,
                       const int *indices) {
  TVN_CreateImage(NULL, sw, sh, 8, 0);
  if (TVN_CreateLayer(GALLERY_SLOT, sw, sh) != 1) return 0;
  TVN_SetLayer(GALLERY_SLOT);
  /* The sheet goes in as the layer's pixels, the text is drawn over it, and the read-back below
     overwrites the same buffer. */
  TVN_LoadRGBA32Layer(sheet, sw * 4, GALLERY_SLOT, 0, 0, sw, sh, 0);
  TVN_IPLAllocSrcBuffer32();
  const int px = label_size(tw);
  TVN_SetTextFont("DejaVu Sans", px, 400, 0);
  /* A 120-pixel cell has 10-pixel text, so 1200 / 60 = 20 characters fit. */
  const int fit = (tw * 10) / (px * 6); /* characters of about 0.6 em */
  for (int k = 0; k < n; ++k) {
    char text[64];
    snprintf(text, sizeof text, "%.*s", fit < 63 ? fit : 63, TVN_IPLGetEffectName(indices[k]));
    /* Must use the same grid arithmetic as the place call in tvn_cli_gallery, or names land under
       the wrong cells. */
    const int x = GALLERY_GAP + (k % columns) * cellW, y = GALLERY_GAP + (k / columns) * cellH + th + 1;
    TVN_IPLText(235, 235, 235, x, y, 0, 0, 0, 0, text, 0);
  }
  TVN_GetRGBA32Layer(sheet, sw * 4, GALLERY_SLOT);
  TVN_IPLFreeSrcBuffer32();
  return !tvn_cli_engine_failed("labels");
}

/* Runs effect `index` on a fresh copy of the thumbnail and reads the layer
 * back into `out`. */
static int run_effect(int index, const uint8_t *thumb, int tw, int th, uint8_t *out) {
  /* The thumbnail is loaded before the source buffer is updated, so each effect starts from the
     same picture and not from the previous result. */
  TVN_LoadRGBA32Layer(thumb, tw * 4, GALLERY_SLOT, 0, 0, tw, th, 0);
  TVN_SetLayer(GALLERY_SLOT);
  TVN_IPLUpdateSrcBuffer32();
  tvn_cli_clear_error();
  const int s = GALLERY_SLIDER;
  const int32_t r = TVN_IPLImageProcess(0, TVN_IPLGetEffectName(index), GALLERY_SEED, s, s, s, s, s, s, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, NULL);
  /* The layer is read back even when the effect reports failure, so the cell still gets defined
     pixels. */
  TVN_GetRGBA32Layer(out, tw * 4, GALLERY_SLOT);
  return r == 1;
}

int tvn_cli_gallery(int argc, char **argv) {
  const char *in = NULL, *out = NULL;
  int columns = 12, size = 120;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
      tvn_cli_gallery_usage(stdout);
      return 0;
    }
    /* An option without its value fails the tests that need one and is reported as an unexpected
       argument. */
    const int hasValue = i + 1 < argc;
    if (strcmp(a, "-o") == 0 && hasValue) {
      out = argv[++i];
    } else if (strcmp(a, "--columns") == 0 && hasValue) {
      if (!tvn_parse_int(argv[++i], &columns) || columns < 1 || columns > 64) {
        fprintf(stderr, "tolvane gallery: --columns wants 1..64\n");
        return 2;
      }
    } else if (strcmp(a, "--size") == 0 && hasValue) {
      if (!tvn_parse_int(argv[++i], &size) || size < 8 || size > 1024) {
        fprintf(stderr, "tolvane gallery: --size wants 8..1024\n");
        return 2;
      }
    } else if (!in && a[0] != '-') {
      in = a;
    } else {
      fprintf(stderr, "tolvane gallery: unexpected argument %s\n", a);
      tvn_cli_gallery_usage(stderr);
      return 2;
    }
  }
  if (!in || !out) {
    tvn_cli_gallery_usage(stderr);
    return 2;
  }

  int w, h, tw, th;
  uint8_t *pixels = tvn_image_read_rgba(in, &w, &h);
  if (!pixels) return 1;
  uint8_t *thumb = thumbnail(pixels, w, h, size, &tw, &th);
  free(pixels);
  const int count = TVN_IPLGetEffectCount();
  int available = 0;
  for (int i = 0; i < count; ++i) available += TVN_IPLIsEffectAvailable(i);
  /* Rounds up, so 25 effects in 12 columns need 3 rows. */
  const int rows = (available + columns - 1) / columns;
  /* A 120x90 thumbnail makes cells of 124x108: the gap, a 10-pixel label and 4 spare rows are
     added. Twelve columns then give a sheet 1492 pixels wide. */
  const int cellW = tw + GALLERY_GAP, cellH = th + GALLERY_GAP + label_size(tw) + 4;
  const int sw = columns * cellW + GALLERY_GAP, sh = rows * cellH + GALLERY_GAP;
  uint8_t *sheet = calloc((size_t)sw * sh, 4);
  uint8_t *cell = malloc((size_t)tw * th * 4);
  int *indices = malloc(sizeof(int) * (size_t)(available > 0 ? available : 1));
  uint8_t *chunks = NULL;
  size_t chunkLen = 0, chunkCap = 0;
  /* All allocations are checked together; tw and th are set even when thumbnail returns NULL, so
     the sizes above are valid. */
  int ok = thumb && sheet && cell && indices && available > 0;
  if (ok) {
    for (size_t i = 0; i < (size_t)sw * sh * 4; i += 4) sheet[i] = sheet[i + 1] = sheet[i + 2] = 60, sheet[i + 3] = 255;
    TVN_CreateImage(NULL, tw, th, 64, 0);
    TVN_CreateLayer(GALLERY_SLOT, tw, th);
    TVN_SetLayerOptions(GALLERY_SLOT, 1, 0, 100.0f, "Normal");
    TVN_SetLayer(GALLERY_SLOT);
    TVN_IPLInit(0);
    TVN_IPLAllocSrcBuffer32();
    TVN_IPLAllocDstBuffer32();
    ok = !tvn_cli_engine_failed(in);
  }
  crc_init();
  const double t0 = tvn_seconds();
  int n = 0;
  for (int i = 0; ok && i < count; ++i) {
    /* i runs over the catalogue and n over the filled cells, so a skipped effect leaves no hole.
       indices maps a cell back to its effect for the labels. */
    if (!TVN_IPLIsEffectAvailable(i)) continue;
    const char *name = TVN_IPLGetEffectName(i);
    const int row = n / columns, col = n % columns;
    /* A failed effect is reported but does not stop the sheet. */
    if (!run_effect(i, thumb, tw, th, cell)) fprintf(stderr, "gallery: \"%s\" did not run\n", name);
    place(sheet, sw, cell, tw, th, GALLERY_GAP + col * cellW, GALLERY_GAP + row * cellH);
    char key[32], text[160];
    snprintf(key, sizeof key, "Effect %03d", n);
    snprintf(text, sizeof text, "row %d, column %d: %s", row + 1, col + 1, name);
    printf("%s\n", text);
    ok = append_text_chunk(&chunks, &chunkLen, &chunkCap, key, text);
    indices[n++] = i;
  }
  /* Released before draw_labels, which allocates a source buffer for its own, larger page. */
  TVN_IPLFreeAllWrkBuffer32();
  TVN_IPLFreeSrcBuffer32();
  TVN_IPLFreeDstBuffer32();
  if (ok) ok = draw_labels(sheet, sw, sh, columns, cellW, cellH, tw, th, n, indices);
  if (ok) {
    char layout[96];
    snprintf(layout, sizeof layout, "%d effects, %d columns of %dx%d cells, in catalogue order", n, columns, tw, th);
    /* The sheet must be on disk before insert_chunks can edit it. Other formats are written
       without the chunks. */
    ok = append_text_chunk(&chunks, &chunkLen, &chunkCap, "Description", layout) &&
         tvn_image_write(out, sheet, sw, sh, 4, 0, 0) && (!is_png_name(out) || insert_chunks(out, chunks, chunkLen));
    if (ok) fprintf(stderr, "gallery: %d effects in %.1f s; wrote %s (%dx%d)\n", n, tvn_seconds() - t0, out, sw, sh);
    else fprintf(stderr, "tolvane gallery: could not write %s\n", out);
  }
  TVN_IPLExit();
  TVN_DeleteImage();
  free(chunks);
  free(indices);
  free(cell);
  free(sheet);
  free(thumb);
  return ok ? 0 : 1;
}
