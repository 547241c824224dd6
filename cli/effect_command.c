/*
 * Lists the engine's effect catalogue and runs one effect from it on a file. The run command
 * collects all its arguments first, checks the name against the catalogue, loads the input as the
 * current layer, gives the engine fresh processing buffers and calls the dispatcher. The result is
 * then read straight from the layer, or saved as a document when either path is OpenRaster. Bad
 * usage ends with exit code 2, failures in the work itself with 1.
 */
#include "effect_command.h"

#include <stdlib.h>
#include <string.h>

#include "cli_util.h"
#include "document_io.h"
#include "image_io.h"
#include "tolvane.h"

/* The layer slot the picture goes into: the first picture layer. */
#define EFFECT_SLOT 2

static void effects_usage(FILE *out) {
  fprintf(out,
          "usage: tolvane effects [--available]\n"
          "  Lists the effect catalogue in menu order: index, '*' when this build\n"
          "  implements the effect ('-' when the name is accepted but does nothing),\n"
          "  and the name to give to `tolvane effect`.\n"
          "  --available   only the effects this build implements\n");
}

int tvn_cli_effects(int argc, char **argv) {
  int onlyAvailable = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) {
      effects_usage(stdout);
      return 0;
    }
    if (strcmp(argv[i], "--available") == 0) {
      onlyAvailable = 1;
      continue;
    }
    fprintf(stderr, "tolvane effects: unknown argument %s\n", argv[i]);
    effects_usage(stderr);
    return 2;
  }
  const int count = TVN_IPLGetEffectCount();
  int available = 0;
  for (int i = 0; i < count; ++i) {
    const int has = TVN_IPLIsEffectAvailable(i);
    /* Counted before the filter, so the closing line gives the same totals with and without
       --available. */
    available += has;
    if (onlyAvailable && !has) continue;
    printf("%3d %c %s\n", i, has ? '*' : '-', TVN_IPLGetEffectName(i));
  }
  /* The summary goes to stderr, which keeps stdout a plain list for other programs to read. */
  fprintf(stderr, "%d effects, %d available\n", count, available);
  return 0;
}

void tvn_cli_effect_usage(FILE *out) {
  fprintf(out,
          "usage: tolvane effect NAME IN.png OUT.png [options]\n"
          "  Runs the named effect (see `tolvane effects`; exact, case-sensitive) on\n"
          "  the picture and writes the result. IN or OUT may be an OpenRaster\n"
          "  document (.ora): the effect then runs on its selected (else topmost)\n"
          "  layer, an .ora OUT keeps every layer, and a picture OUT of a document\n"
          "  is the flattened page.\n"
          "  --p1 .. --p6 N     sliders, mostly 0..1000 (read as 0.0..100.0)\n"
          "  --p7 N             selector: variant, method, direction, or the work\n"
          "                     buffer slot of the buffer commands\n"
          "  --p8 N             second selector (the blend mode of \"Merge from Buffer\")\n"
          "  --p9 N             a further value\n"
          "  --flag1 .. --flag5 N  check boxes (1 = on)\n"
          "  --color R,G,B      the effect's colour, default 0,0,0\n"
          "  --text T           a file path or other text the effect reads\n"
          "  --seed N           random seed (0, the default, picks one)\n"
          "  --threads N        threads of the parallel loops (default: one per core)\n");
}

/* "--p3" -> 3 for stem "--p" and count 9; 0 when it is not that option. */
static int option_index(const char *a, const char *stem, int count) {
  /* The stem must be followed by exactly one digit from 1 to count. "--p3" has its digit at index
     3 and gives 3; "--p10" fails on the extra character and "--flag6" fails with count 5. As one
     digit is read, count can't go above 9. */
  size_t n = strlen(stem);
  if (strncmp(a, stem, n) != 0 || a[n] < '1' || a[n] > '0' + count || a[n + 1] != '\0') return 0;
  return a[n] - '0';
}

static int find_effect(const char *name) {
  const int count = TVN_IPLGetEffectCount();
  /* The index of the first exact match, or -1. Case and spaces count. */
  for (int i = 0; i < count; ++i)
    if (strcmp(TVN_IPLGetEffectName(i), name) == 0) return i;
  return -1;
}

int tvn_cli_effect(int argc, char **argv) {
  const char *files[3] = {NULL, NULL, NULL}, *text = NULL;
  int fileCount = 0, p[9] = {0}, flags[5] = {0}, color[3] = {0, 0, 0}, seed = 0, threads = 0;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    const char *next = i + 1 < argc ? argv[i + 1] : NULL;
    int k, value;
    if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
      tvn_cli_effect_usage(stdout);
      return 0;
    }
    /* Every long option but --help takes a value. Refusing a trailing one here is what lets the
       branches below use argv[++i] without a further bounds check. A misspelt option in last place
       gets this message too. */
    if (a[0] == '-' && a[1] == '-' && !next) {
      fprintf(stderr, "tolvane effect: %s wants a value\n", a);
      return 2;
    }
    if (strcmp(a, "--text") == 0) {
      /* The next argument is taken as it stands, even when it starts with dashes. */
      text = argv[++i];
    } else if (strcmp(a, "--color") == 0) {
      if (!tvn_parse_rgb(argv[++i], color)) {
        fprintf(stderr, "tolvane effect: --color wants R,G,B with components 0..255\n");
        return 2;
      }
    } else if (option_index(a, "--p", 9) || option_index(a, "--flag", 5) || strcmp(a, "--seed") == 0 ||
               strcmp(a, "--threads") == 0) {
      /* The number is parsed once for this whole group of options and then stored by kind; p and
         flag numbers count from 1, their arrays from 0. */
      if (!tvn_parse_int(argv[++i], &value)) {
        fprintf(stderr, "tolvane effect: %s wants an integer\n", a);
        return 2;
      }
      if ((k = option_index(a, "--p", 9)) != 0)
        p[k - 1] = value;
      else if ((k = option_index(a, "--flag", 5)) != 0)
        flags[k - 1] = value;
      else if (strcmp(a, "--seed") == 0)
        seed = value;
      else
        threads = value;
    } else if (a[0] == '-' && a[1] != '\0') {
      fprintf(stderr, "tolvane effect: unknown option %s\n", a);
      tvn_cli_effect_usage(stderr);
      return 2;
    } else if (fileCount < 3) {
      /* Positional arguments are kept in order as NAME, IN, OUT, and options may stand between
         them. A lone "-" also ends up here. */
      files[fileCount++] = a;
    } else {
      fprintf(stderr, "tolvane effect: too many arguments (%s)\n", a);
      return 2;
    }
  }
  if (fileCount != 3) {
    tvn_cli_effect_usage(stderr);
    return 2;
  }
  const char *name = files[0], *in = files[1], *out = files[2];
  /* The engine accepts any name and does nothing for an unknown one; a host
   * that passes a typo wants to hear about it. */
  const int index = find_effect(name);
  if (index < 0) {
    fprintf(stderr, "tolvane effect: no effect is called \"%s\" (see `tolvane effects`)\n", name);
    return 2;
  }
  if (!TVN_IPLIsEffectAvailable(index)) {
    fprintf(stderr, "tolvane effect: \"%s\" is not implemented in this build\n", name);
    return 1;
  }

  /* An OpenRaster document keeps its layers and the effect runs on its
   * current (selected or topmost) layer; a picture is one layer. */
  const int document = tvn_document_is_ora(in) || tvn_document_is_ora(out);
  int w, h, slot = EFFECT_SLOT;
  /* Stays NULL for an OpenRaster input. That is enough, because the code that reads a layer into
     it runs only when neither path is a document. */
  uint8_t *pixels = NULL;
  if (threads > 0) TVN_SetThreadCount(threads);
  if (tvn_document_is_ora(in)) {
    if (!tvn_document_open(in, 64)) {
      TVN_DeleteImage();
      return 1;
    }
    w = TVN_GetPageWidth();
    h = TVN_GetPageHeight();
    /* Used for the closing message; the effect itself works on the layer that is current in the
       engine. */
    slot = TVN_GetLayerNum();
  } else {
    pixels = tvn_image_read_rgba(in, &w, &h);
    if (!pixels) return 1;
    tvn_cli_clear_error();
    TVN_CreateImage(NULL, w, h, 64, 0);
    /* The engine keeps a different page size when it refuses the one asked for, so comparing the
       two detects a picture that is too large. */
    if (TVN_GetPageWidth() != w || TVN_GetPageHeight() != h) {
      fprintf(stderr, "tolvane effect: %s is %dx%d; pages are 1..%d pixels a side\n", in, w, h, TVN_MAX_PAGE_SIDE);
      TVN_DeleteImage();
      free(pixels);
      return 1;
    }
    TVN_CreateLayer(EFFECT_SLOT, w, h);
    TVN_SetLayerOptions(EFFECT_SLOT, 1, 0, 100.0f, "Normal");
    TVN_LoadRGBA32Layer(pixels, w * 4, EFFECT_SLOT, 0, 0, w, h, 0);
    /* The layer has to be current before the buffers are allocated below, because they are filled
       from it. */
    TVN_SetLayer(EFFECT_SLOT);
  }
  TVN_IPLInit(0);
  /* As a desktop host does: fresh buffers from the layer before the call. */
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  int ok = !tvn_cli_engine_failed(in);
  if (ok) {
    fprintf(stderr, "effect: \"%s\" on %s (%dx%d)\n", name, in, w, h);
    double t0 = tvn_seconds();
    /* p9 follows the five flags in the engine's order, so p[8] is passed after them and before the
       colour. */
    const int32_t r = TVN_IPLImageProcess(0, name, seed, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], flags[0],
                                          flags[1], flags[2], flags[3], flags[4], p[8], color[0], color[1],
                                          color[2], text);
    /* 0 is reported as a failed buffer allocation. Other trouble is found through the engine's
       last error, so a non-zero result alone does not count as success. */
    if (r == 0) {
      fprintf(stderr, "tolvane effect: the processing buffers could not be allocated\n");
      ok = 0;
    } else {
      ok = !tvn_cli_engine_failed(name);
    }
    if (ok) fprintf(stderr, "effect: done in %.2f s\n", tvn_seconds() - t0);
  }
  if (ok && document) {
    /* .ora out: every layer; a picture out of a document: the flattened page. */
    ok = tvn_document_save(out);
    if (ok) fprintf(stderr, "wrote %s (%dx%d, effect on layer %d)\n", out, w, h, slot);
  } else if (ok) {
    tvn_cli_clear_error();
    /* The input's own buffer is used again for the result, since it has w * 4 bytes a row for h
       rows. The layer is read without flattening, so its transparency reaches the file. */
    TVN_GetRGBA32Layer(pixels, w * 4, EFFECT_SLOT);
    ok = !tvn_cli_engine_failed("reading the layer") && tvn_image_write(out, pixels, w, h, 4, 0, 0);
    if (ok) fprintf(stderr, "wrote %s (%dx%d)\n", out, w, h);
  }
  /* Success and failure both pass through here once the engine has been initialised. The buffers
     are released before the engine is shut down and the page deleted; free accepts the NULL that a
     document input leaves in pixels. */
  TVN_IPLFreeAllWrkBuffer32();
  TVN_IPLFreeSrcBuffer32();
  TVN_IPLFreeDstBuffer32();
  TVN_IPLExit();
  TVN_DeleteImage();
  free(pixels);
  return ok ? 0 : 1;
}
