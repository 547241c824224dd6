/*
 * Reads and writes picture files for the commands through the engine, with malloc'd RGBA pixels
 * passing between them. Writing picks the format from the path's ending and adapts the channels to
 * it. The quality and dpi defaults are shared by all later writes. Errors are printed here, so
 * callers only test the result.
 */
#include "image_io.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "tolvane.h"

static int default_quality = 0, default_dpi = 0;

/* Both take effect in tvn_image_write when a caller passes 0 or less. */
void tvn_image_set_defaults(int quality, int dpi) {
  default_quality = quality;
  default_dpi = dpi;
}

/* Why a read failed, in the user's words. */
static const char *read_problem(const char *path) {
  /* Called after the engine has refused the file. It rules out the simple causes in turn, and what
     remains is put down to the contents. */
  struct stat st;
  if (stat(path, &st) != 0) return "no such file";
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (st.st_size == 0) return "the file is empty";
  return "not a picture the engine can decode (damaged, truncated, or larger than the page limit)";
}

/* The caller frees the result. *w and *h are set only on success. */
uint8_t *tvn_image_read_rgba(const char *path, int *w, int *h) {
  TVN_SetLastError("");
  if (!path || !TVN_ReadFromFile(path)) {
    const char *text = TVN_GetLastError();
    fprintf(stderr, "tolvane: cannot read %s: %s%s%s\n", path ? path : "(null)", path ? read_problem(path) : "no path",
            text && *text ? "; " : "", text && *text ? text : "");
    return NULL;
  }
  /* The size has to be taken before TVN_DeleteNewRGBA drops the decoded picture. */
  const int iw = TVN_GetNewRGBAWidth(), ih = TVN_GetNewRGBAHeight();
  uint8_t *pixels = malloc((size_t)iw * (size_t)ih * 4);
  if (!pixels) {
    TVN_DeleteNewRGBA();
    fprintf(stderr, "tolvane: %s (%dx%d) does not fit in memory\n", path, iw, ih);
    return NULL;
  }
  TVN_GetNewRGBA32(pixels);
  TVN_DeleteNewRGBA();
  *w = iw;
  *h = ih;
  return pixels;
}

/* The engine's extension for the path's ending (lower case, the long
 * spellings folded), or NULL for an unknown one. */
static const char *engine_extension(const char *path, int *alpha) {
  static const struct {
    const char *ending, *ext;
    int alpha; /* 1 written with alpha, 0 without, 2 as the pixels come */
  } kFormats[] = {{".png", ".png", 2}, {".jpg", ".jpg", 0}, {".jpeg", ".jpg", 0}, {".tif", ".tif", 1},
                  {".tiff", ".tif", 1}, {".bmp", ".bmp", 0}, {".tga", ".tga", 1},  {".pcx", ".pcx", 0},
                  {".psd", ".psd", 0},  {".gif", ".gif", 0}, {".emf", ".emf", 0}};
  const char *slash = strrchr(path, '/');
  /* The search starts at the last slash, so a dot in a folder name, as in "a.b/c", is not taken
     for an ending. */
  const char *dot = strrchr(slash ? slash : path, '.');
  if (!dot) return NULL;
  for (size_t i = 0; i < sizeof kFormats / sizeof kFormats[0]; ++i)
    if (strcasecmp(dot, kFormats[i].ending) == 0) {
      *alpha = kFormats[i].alpha;
      return kFormats[i].ext;
    }
  return NULL;
}

int tvn_image_write(const char *path, const uint8_t *pixels, int w, int h, int channels, int quality, int dpi) {
  int alpha = 0;
  const char *ext = path ? engine_extension(path, &alpha) : NULL;
  if (!ext) {
    fprintf(stderr, "tolvane: cannot write %s: the extension names no format the engine writes (%s)\n",
            path ? path : "(null)", TVN_IMAGE_EXTENSIONS);
    return 0;
  }
  if (quality <= 0) quality = default_quality;
  if (dpi <= 0) dpi = default_dpi;
  /* A 4-channel picture stays at 4 for .png and goes to 3 for .jpg; .tif gets 4 whatever comes in. */
  const int outChannels = alpha == 2 ? channels : alpha ? 4 : 3;
  const size_t n = (size_t)w * (size_t)h;
  uint8_t *converted = NULL;
  const uint8_t *src = pixels;
  if (outChannels != channels) {
    converted = malloc(n * (size_t)outChannels);
    if (!converted) {
      fprintf(stderr, "tolvane: cannot write %s: out of memory\n", path);
      return 0;
    }
    for (size_t i = 0; i < n; ++i) {
      /* Only the colours are copied: alpha is dropped unblended, and an added alpha is fully
         opaque. */
      memcpy(converted + i * outChannels, pixels + i * channels, 3);
      if (outChannels == 4) converted[i * 4 + 3] = 255;
    }
    src = converted;
  }
  TVN_SetLastError("");
  TVN_SetJPEGQuality(quality);
  const int32_t ok = outChannels == 4 ? TVN_WriteToFileRGBA32(src, w, h, path, ext, dpi)
                                      : TVN_WriteToFileRGB24(src, w, h, path, ext, dpi);
  /* The quality is an engine-wide setting, so it is put back to 0 after each write and does not
     carry over to other engine calls. */
  TVN_SetJPEGQuality(0);
  free(converted);
  if (!ok) {
    const char *text = TVN_GetLastError();
    fprintf(stderr, "tolvane: writing %s failed (folder missing or not writable, or the picture too large for %s)%s%s\n",
            path, ext, text && *text ? ": " : "", text && *text ? text : "");
    return 0;
  }
  return 1;
}
