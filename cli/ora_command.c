/*
 * Turns a list of pictures into a layered OpenRaster document, and such a document back into
 * pictures. Both directions go through the engine's page: packing fills its layer slots from 2
 * upward and saves them, unpacking opens the document and reads the slots out one by one. Each
 * direction deletes the page when it is done with it. Unpacking also prints a pack command to
 * stdout, while progress and errors go to stderr, so the command can be captured by itself.
 */
#include "ora_command.h"

#include <stdlib.h>
#include <string.h>

#include "cli_util.h"
#include "document_io.h"
#include "image_io.h"
#include "tolvane.h"

void tvn_cli_ora_usage(FILE *out) {
  fprintf(out,
          "usage: tolvane ora pack LAYER.png... -o DOC.ora [per-layer options]\n"
          "       tolvane ora unpack DOC.ora DIR\n"
          "  pack: one layer a picture, the first at the bottom; the page takes the\n"
          "  largest width and height. Options after a picture apply to it:\n"
          "    --mode NAME      blend mode (a tolvane name, e.g. Multiply; default Normal)\n"
          "    --opacity N      percent 0..100 (default 100)\n"
          "    --name TEXT      layer name (default: the file's name)\n"
          "    --hidden         the layer is hidden\n"
          "  unpack: every layer as a page-sized PNG in DIR (made if missing), bottom\n"
          "  first, named NN-NAME.png, and the pack command that rebuilds the document.\n");
}

/* One picture and the options that followed it. The strings point into argv and are not freed; a
   NULL name means that the layer is named after its file. */
typedef struct PackLayer {
  const char *file, *mode, *name;
  double opacity;
  int hidden;
} PackLayer;

/* "ink.png" from "a/b/ink.png", without the extension. */
static void base_name(const char *path, char *out, size_t size) {
  /* The folder is cut off first, so a dot in a folder name is not taken for the extension. Only
     the last extension goes ("ink.old.png" gives "ink.old"), and a name that merely starts with a
     dot, such as ".png", stays whole. */
  const char *slash = strrchr(path, '/');
  snprintf(out, size, "%s", slash ? slash + 1 : path);
  char *dot = strrchr(out, '.');
  if (dot && dot != out) *dot = '\0';
}

/* A failing step clears ok, which skips the later steps and leads to the shared release at the
   end; the usage exit frees layers itself, as nothing else is allocated by then. */
static int pack(int argc, char **argv) {
  const char *out = NULL;
  /* A layer uses up at least one argument, so argc entries are enough and the array never has to
     grow. */
  PackLayer *layers = calloc((size_t)argc, sizeof *layers);
  int count = 0, ok = layers != NULL;
  for (int i = 3; ok && i < argc; ++i) {
    const char *a = argv[i];
    const char *next = i + 1 < argc ? argv[i + 1] : NULL;
    PackLayer *last = count ? &layers[count - 1] : NULL;
    if (strcmp(a, "-o") == 0 && next) {
      out = argv[++i];
    } else if ((strcmp(a, "--mode") == 0 || strcmp(a, "--opacity") == 0 || strcmp(a, "--name") == 0 ||
                strcmp(a, "--hidden") == 0) && !last) {
      /* Catching these options while there is no picture yet lets the branches below use last
         without a NULL test. */
      fprintf(stderr, "tolvane ora pack: %s comes after the picture it applies to\n", a);
      ok = 0;
    } else if (strcmp(a, "--mode") == 0 && next) {
      last->mode = argv[++i];
    } else if (strcmp(a, "--name") == 0 && next) {
      last->name = argv[++i];
    } else if (strcmp(a, "--opacity") == 0 && next) {
      if (!tvn_parse_double(argv[++i], &last->opacity) || last->opacity < 0 || last->opacity > 100) {
        fprintf(stderr, "tolvane ora pack: --opacity wants a percentage 0..100\n");
        ok = 0;
      }
    } else if (strcmp(a, "--hidden") == 0) {
      last->hidden = 1;
    } else if (a[0] == '-' && a[1] != '\0') {
      /* An option that needs a value but ends the command line lands here too, since its own
         branch asks for next. */
      fprintf(stderr, "tolvane ora pack: unknown option %s\n", a);
      ok = 0;
    } else {
      layers[count++] = (PackLayer){a, "Normal", NULL, 100.0, 0};
    }
  }
  if (ok && (!out || count == 0 || !tvn_document_is_ora(out))) {
    tvn_cli_ora_usage(stderr);
    free(layers);
    return 2;
  }
  /* Slots 0 and 1 are the trace source and the background, which leaves TVN_LAYER_SLOTS - 2 for
     pictures. */
  if (ok && count > TVN_LAYER_SLOTS - 2) {
    fprintf(stderr, "tolvane ora pack: at most %d layers\n", TVN_LAYER_SLOTS - 2);
    ok = 0;
  }
  /* Every picture is read first: the page takes the largest sides. */
  uint8_t **pictures = ok ? calloc((size_t)count, sizeof *pictures) : NULL;
  /* Width and height in pairs: picture i has its width at i * 2 and its height at i * 2 + 1. */
  int *sizes = ok ? calloc((size_t)count * 2, sizeof *sizes) : NULL;
  ok = ok && pictures && sizes;
  int w = 0, h = 0;
  for (int i = 0; ok && i < count; ++i) {
    /* Reading stops at the first failure. The entries after it are still NULL from calloc, so the
       loop at the end can free all of them. */
    pictures[i] = tvn_image_read_rgba(layers[i].file, &sizes[i * 2], &sizes[i * 2 + 1]);
    ok = pictures[i] != NULL;
    /* The sides grow separately: pictures of 300x200 and 100x400 make a page of 300x400. */
    if (ok && sizes[i * 2] > w) w = sizes[i * 2];
    if (ok && sizes[i * 2 + 1] > h) h = sizes[i * 2 + 1];
  }
  if (ok) {
    tvn_cli_clear_error();
    TVN_CreateImage(NULL, w, h, 64, 0);
    TVN_CalculateAlphaSmoothLum4Values();
    for (int i = 0; ok && i < count; ++i) {
      const int slot = 2 + i;
      TVN_CreateLayer(slot, w, h);
      /* The number returned is 0 for "Normal" and also for a name the engine does not know, so 0
         with any other name is taken as an error. */
      const int number = TVN_SetLayerOptions(slot, !layers[i].hidden, 0, (float)layers[i].opacity, layers[i].mode);
      if (number == 0 && strcmp(layers[i].mode, "Normal") != 0) {
        fprintf(stderr, "tolvane ora pack: \"%s\" is not a blend-mode name (names are case-sensitive)\n",
                layers[i].mode);
        ok = 0;
        break;
      }
      /* The picture keeps its own size and is placed at 0,0 of a layer that has the size of the
         page. */
      TVN_LoadRGBA32Layer(pictures[i], sizes[i * 2] * 4, slot, 0, 0, sizes[i * 2], sizes[i * 2 + 1], 0);
      char name[256];
      if (layers[i].name)
        snprintf(name, sizeof name, "%s", layers[i].name);
      else
        base_name(layers[i].file, name, sizeof name);
      TVN_SetLayerName(slot, name);
      ok = !tvn_cli_engine_failed(layers[i].file);
    }
    /* Makes the topmost layer current: three pictures fill slots 2, 3 and 4, and 1 + 3 is 4. */
    if (ok) TVN_SetLayer(1 + count);
    ok = ok && tvn_document_save(out);
    if (ok) fprintf(stderr, "wrote %s (%d layers, %dx%d)\n", out, count, w, h);
    TVN_DeleteImage();
  }
  for (int i = 0; pictures && i < count; ++i) free(pictures[i]);
  free(pictures);
  free(sizes);
  free(layers);
  return ok ? 0 : 1;
}

/* A layer's name as a file name: letters, digits, '-', '_' and '.' kept,
 * anything else '_', at most 40 characters. */
static void file_safe(const char *name, char *out, size_t size) {
  /* Works byte by byte, so a UTF-8 letter of two bytes becomes two underscores and "Ink & wash"
     becomes "Ink___wash". A dot in first place is replaced as well, and an empty name turns into
     "layer". */
  size_t n = 0;
  for (const char *p = name; *p && n + 1 < size && n < 40; ++p) {
    const char c = *p;
    const int keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || (c == '.' && n > 0);
    out[n++] = keep ? c : '_';
  }
  out[n] = '\0';
  if (n == 0) snprintf(out, size, "layer");
}

static int unpack(int argc, char **argv) {
  if (argc != 5) {
    tvn_cli_ora_usage(stderr);
    return 2;
  }
  const char *doc = argv[3], *dir = argv[4];
  if (!tvn_document_is_ora(doc)) {
    fprintf(stderr, "tolvane ora unpack: %s is not an .ora document\n", doc);
    return 2;
  }
  if (!tvn_make_dirs(dir)) {
    fprintf(stderr, "tolvane ora unpack: cannot make the folder %s\n", dir);
    return 1;
  }
  int ok = tvn_document_open(doc, 64);
  const int w = TVN_GetPageWidth(), h = TVN_GetPageHeight();
  /* One page-sized buffer serves all layers in turn. */
  uint8_t *pixels = ok ? malloc((size_t)w * h * 4) : NULL;
  ok = ok && pixels;
  int written = 0;
  printf("tolvane ora pack");
  /* Starts at 1 so that the background is taken along when it reports options; slot 0, the trace
     source, is left out. */
  for (int n = 1; ok && n < TVN_LAYER_SLOTS; ++n) {
    int32_t visible, lockAlpha, opacity;
    char mode[64], safe[48], file[4096];
    if (!TVN_GetLayerOptions(n, &visible, &lockAlpha, &opacity, mode)) continue;
    file_safe(TVN_GetLayerName(n), safe, sizeof safe);
    /* The number counts the layers written, not the slots: with slots 2 and 4 in use the files
       start with 01 and 02. It also keeps layers of the same name in separate files. */
    snprintf(file, sizeof file, "%s/%02d-%s.png", dir, ++written, safe);
    tvn_cli_clear_error();
    TVN_GetRGBA32Layer(pixels, w * 4, n);
    ok = !tvn_cli_engine_failed("reading a layer") && tvn_image_write(file, pixels, w, h, 4, 0, 0);
    /* Percent values that give the same opacity back (opacity x 100 / 256
     * is exact in a few decimals). */
    printf(" '%s' --name '%s' --mode '%s' --opacity %.6g%s", file, TVN_GetLayerName(n), mode, opacity * 100.0 / 256.0,
           visible ? "" : " --hidden");
  }
  printf(" -o '%s'\n", doc);
  /* Sends the finished command out before the summary on stderr, so that the two keep their order
     when both go to one terminal. */
  fflush(stdout);
  free(pixels);
  if (ok) fprintf(stderr, "unpacked %d layers of %s (%dx%d) into %s\n", written, doc, w, h, dir);
  TVN_DeleteImage();
  return ok ? 0 : 1;
}

/* argv arrives whole, so the subcommand is argv[2] and its own arguments start at argv[3]. */
int tvn_cli_ora(int argc, char **argv) {
  if (argc >= 3 && strcmp(argv[2], "pack") == 0) return pack(argc, argv);
  if (argc >= 3 && strcmp(argv[2], "unpack") == 0) return unpack(argc, argv);
  if (argc >= 3 && (strcmp(argv[2], "-h") == 0 || strcmp(argv[2], "--help") == 0)) {
    tvn_cli_ora_usage(stdout);
    return 0;
  }
  tvn_cli_ora_usage(stderr);
  return 2;
}
