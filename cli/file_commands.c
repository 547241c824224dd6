/*
 * These commands turn picture files into other files: one format into another, a picture into a
 * smaller one, several into an animation or a PDF. Each parses its whole command line before
 * touching a file, then has the engine decode, process and write. They return 0 for success or
 * help, 2 for a bad command line and 1 when the work fails. The engine keeps one current page and
 * one last-error text, shared by its calls, so the code clears the error before the steps whose
 * error it reads. Results are often judged by the file on disk, because several engine calls give
 * no result here.
 */
#include "file_commands.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli_util.h"
#include "image_io.h"
#include "tolvane.h"

/* Value of an option that wants a whole number in lo..hi; 0 (after a
 * message) when it is missing or out of range. */
static int int_option(const char *cmd, const char *name, const char *value, int lo, int hi, int *out) {
  /* The parse writes straight into *out, so an out-of-range number is already stored when this
     fails. Callers must stop on 0, as they all do by returning 2. */
  if (!value || !tvn_parse_int(value, out) || *out < lo || *out > hi) {
    fprintf(stderr, "tolvane %s: %s wants a whole number %d..%d\n", cmd, name, lo, hi);
    return 0;
  }
  return 1;
}

static int is_help(const char *a) { return strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0; }

static int ends_with(const char *s, const char *ending) {
  /* The length test comes first: with a shorter s, s + n - m would point before the string. */
  const size_t n = strlen(s), m = strlen(ending);
  return n >= m && strcasecmp(s + n - m, ending) == 0;
}

static int file_size_ok(const char *path) {
  /* Used in place of a return code: an output counts as made when it is a regular file with at
     least one byte. */
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

/* ---- convert ---------------------------------------------------------------------------- */

static void convert_usage(FILE *out) {
  fprintf(out,
          "usage: tolvane convert IN OUT [--quality N] [--dpi N]\n"
          "  Reads any picture the engine decodes and writes it in the format of\n"
          "  OUT's extension (" TVN_IMAGE_EXTENSIONS ").\n"
          "  --quality N   JPEG quality 1..100 (default 97)\n"
          "  --dpi N       resolution written to the file (default: IN's)\n");
}

int tvn_cli_convert(int argc, char **argv) {
  const char *files[2];
  int nfiles = 0, quality = 0, dpi = 0;
  /* Options start at argv[2], since argv[1] is the command. */
  for (int i = 2; i < argc; ++i) {
    const char *a = argv[i];
    if (is_help(a)) {
      convert_usage(stdout);
      return 0;
    } else if (strcmp(a, "--quality") == 0) {
      /* The index moves on only when a value follows. Otherwise NULL goes to int_option, which
         prints the range as the message. */
      if (!int_option("convert", a, i + 1 < argc ? argv[++i] : NULL, 1, 100, &quality)) return 2;
    } else if (strcmp(a, "--dpi") == 0) {
      if (!int_option("convert", a, i + 1 < argc ? argv[++i] : NULL, 1, 100000, &dpi)) return 2;
    } else if (a[0] == '-' && a[1]) {
      fprintf(stderr, "tolvane convert: unknown option %s\n", a);
      return 2;
    } else if (nfiles < 2) {
      /* A lone "-" gets this far as a file name, because the option test above needs a second
         character. */
      files[nfiles++] = a;
    } else {
      convert_usage(stderr);
      return 2;
    }
  }
  if (nfiles != 2) {
    convert_usage(stderr);
    return 2;
  }
  int w, h;
  uint8_t *pixels = tvn_image_read_rgba(files[0], &w, &h);
  if (!pixels) return 1;
  /* 0 can only mean that --dpi was not given, since its range starts at 1. A quality still at 0
     goes on to tvn_image_write, which puts its own default in. */
  if (dpi == 0) dpi = TVN_GetDPIFromFile(files[0]);
  const int ok = tvn_image_write(files[1], pixels, w, h, 4, quality, dpi);
  if (ok) fprintf(stderr, "wrote %s (%dx%d, %d dpi)\n", files[1], w, h, dpi);
  free(pixels);
  return ok ? 0 : 1;
}

/* ---- thumbnail -------------------------------------------------------------------------- */

static void thumbnail_usage(FILE *out) {
  fprintf(out,
          "usage: tolvane thumbnail IN OUT --size N\n"
          "       tolvane thumbnail IN OUT --fit WxH\n"
          "  --size N   a thumbnail whose longer side is N, transparent areas white\n"
          "  --fit WxH  a web picture inside W x H (never enlarged)\n"
          "  OUT's extension picks the format (" TVN_IMAGE_EXTENSIONS ").\n");
}

int tvn_cli_thumbnail(int argc, char **argv) {
  const char *files[2];
  int nfiles = 0, size = 0, fitW = 0, fitH = 0;
  for (int i = 2; i < argc; ++i) {
    const char *a = argv[i];
    if (is_help(a)) {
      thumbnail_usage(stdout);
      return 0;
    } else if (strcmp(a, "--size") == 0) {
      if (!int_option("thumbnail", a, i + 1 < argc ? argv[++i] : NULL, 1, TVN_MAX_PAGE_SIDE, &size)) return 2;
    } else if (strcmp(a, "--fit") == 0) {
      if (i + 1 >= argc || !tvn_parse_size(argv[++i], &fitW, &fitH)) {
        fprintf(stderr, "tolvane thumbnail: --fit wants WxH\n");
        return 2;
      }
    } else if (a[0] == '-' && a[1]) {
      fprintf(stderr, "tolvane thumbnail: unknown option %s\n", a);
      return 2;
    } else if (nfiles < 2) {
      files[nfiles++] = a;
    }
  }
  /* Exactly one of --size and --fit must be given. With only --size 200 the comparison is 0 == 1
     and passes; with neither it is 1 == 1, with both 0 == 0, and either shows the usage. */
  if (nfiles != 2 || (size == 0) == (fitW == 0)) {
    thumbnail_usage(stderr);
    return 2;
  }
  const char *in = files[0], *out = files[1];
  /* The engine writes a BMP (thumbnail) or a JPEG (web picture) beside
   * OUT; another format is converted from it. */
  const char *made = size ? ".bmp" : ".jpg";
  /* The 32 spare bytes hold ".tvn-" (5), a process number of up to 20 characters, the 4-character
     ending and the NUL, 30 in all. */
  const size_t n = strlen(out) + 32;
  char *tmp = malloc(n);
  if (!tmp) return 1;
  /* The temporary file sits in OUT's own folder because rename cannot move a file to another file
     system. The process number keeps two runs on the same OUT apart. */
  snprintf(tmp, n, "%s.tvn-%ld%s", out, (long)getpid(), made);
  /* Cleared so that the text read after a failure belongs to this call and not to an earlier one. */
  TVN_SetLastError("");
  if (size)
    TVN_MakeThumbnail(in, tmp, size);
  else
    TVN_MakeWebPic(in, tmp, fitW, fitH);
  int ok = file_size_ok(tmp);
  if (!ok) {
    const char *text = TVN_GetLastError();
    fprintf(stderr, "tolvane thumbnail: cannot make a picture from %s%s%s\n", in, text && *text ? ": " : "",
            text && *text ? text : "");
  } else if (ends_with(out, made) || (!size && ends_with(out, ".jpeg"))) {
    /* The engine's file already has the wanted format, so it is moved into place without a second
       decode and encode. */
    ok = rename(tmp, out) == 0;
    if (!ok) fprintf(stderr, "tolvane thumbnail: cannot write %s\n", out);
  } else {
    int w, h;
    uint8_t *pixels = tvn_image_read_rgba(tmp, &w, &h);
    /* Quality and dpi 0 select the defaults of tvn_image_write. A NULL from the read skips the
       write, and free accepts it. */
    ok = pixels && tvn_image_write(out, pixels, w, h, 4, 0, 0);
    free(pixels);
  }
  /* After a successful rename this name no longer exists and the call does nothing; in the other
     cases it removes the intermediate file. */
  unlink(tmp);
  free(tmp);
  if (ok) {
    int w = 0, h = 0;
    /* OUT is read back only for the dimensions in the message; the pixels are dropped at once. */
    uint8_t *check = tvn_image_read_rgba(out, &w, &h);
    free(check);
    fprintf(stderr, "wrote %s (%dx%d)\n", out, w, h);
  }
  return ok ? 0 : 1;
}

/* ---- animate ---------------------------------------------------------------------------- */

static void animate_usage(FILE *out) {
  fprintf(out,
          "usage: tolvane animate FRAME... -o OUT.gif|OUT.avi [--delay MS | --fps N] [--codec NAME]\n"
          "  Every frame must have the size of the first.\n"
          "  --delay MS    time a frame shows (default 100; GIF counts hundredths)\n"
          "  --fps N       frames a second instead of --delay\n"
          "  --codec NAME  AVI encoder: mjpeg (default), mpeg4, libx264, ffv1, ...\n");
}

int tvn_cli_animate(int argc, char **argv) {
  const char *out = NULL, *codec = NULL;
  int delay = 100, fps = 0, nframes = 0;
  /* Room for argc pointers is more than the arguments can fill, so adding a frame needs no bounds
     check. The entries point into argv, and only the array itself is freed. */
  const char **frames = calloc((size_t)argc, sizeof *frames);
  if (!frames) return 1;
  for (int i = 2; i < argc; ++i) {
    const char *a = argv[i];
    if (is_help(a)) {
      animate_usage(stdout);
      free(frames);
      return 0;
    } else if (strcmp(a, "-o") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else if (strcmp(a, "--delay") == 0) {
      /* 655350 ms is 65535 hundredths of a second, the most a GIF's 16-bit delay field can hold. */
      if (!int_option("animate", a, i + 1 < argc ? argv[++i] : NULL, 1, 655350, &delay)) return free(frames), 2;
    } else if (strcmp(a, "--fps") == 0) {
      if (!int_option("animate", a, i + 1 < argc ? argv[++i] : NULL, 1, 1000, &fps)) return free(frames), 2;
    } else if (strcmp(a, "--codec") == 0 && i + 1 < argc) {
      codec = argv[++i];
    } else if (a[0] == '-' && a[1]) {
      fprintf(stderr, "tolvane animate: unknown option %s\n", a);
      return free(frames), 2;
    } else {
      frames[nframes++] = a;
    }
  }
  const int gif = out && ends_with(out, ".gif"), avi = out && ends_with(out, ".avi");
  if (!nframes || (!gif && !avi)) {
    animate_usage(stderr);
    free(frames);
    return 2;
  }
  /* --fps wins over --delay whatever their order. The division drops the fraction: 30 frames a
     second become 33 ms. */
  if (fps) delay = 1000 / fps;
  int w = 0, h = 0, ok = 1, written = 0;
  uint8_t *rgb = NULL;
  for (int f = 0; f < nframes && ok; ++f) {
    int fw, fh;
    uint8_t *px = tvn_image_read_rgba(frames[f], &fw, &fh);
    if (!px) {
      ok = 0;
      break;
    }
    /* The first frame fixes the size, the page, the RGB buffer and the recorder; later frames are
       only checked against it. */
    if (f == 0) {
      w = fw, h = fh;
      /* The page size is the frame size of both recorders. */
      TVN_CreateImage(NULL, w, h, 16, 0);
      rgb = malloc((size_t)w * h * 3);
      /* The page size is read back because a size the engine does not accept shows up there, and
         recording must not start on a page that differs from the frame. */
      if (!rgb || TVN_GetPageWidth() != w || TVN_GetPageHeight() != h) {
        fprintf(stderr, "tolvane animate: %s is %dx%d; frames are 1..%d pixels a side\n", frames[f], w, h,
                TVN_MAX_PAGE_SIDE);
        free(px);
        ok = 0;
        break;
      }
      if (gif) {
        TVN_CreateGIF(out, delay, NULL);
      } else {
        TVN_SetAVICodec(codec);
        TVN_CreateAVI(out, delay);
      }
    }
    if (fw != w || fh != h) {
      fprintf(stderr, "tolvane animate: %s is %dx%d, not %dx%d like the first frame\n", frames[f], fw, fh, w, h);
      ok = 0;
    } else {
      /* Packs RGBA into RGB by copying three of every four bytes, so the alpha is dropped without
         blending. */
      for (size_t i = 0; i < (size_t)w * h; ++i) memcpy(rgb + i * 3, px + i * 4, 3);
      TVN_SetLastError("");
      if (gif)
        TVN_WriteGIF_RGB24(rgb, w, h);
      else
        TVN_WriteAVI_RGB24(rgb, w, h);
      ok = !tvn_cli_engine_failed(frames[f]);
      written += ok;
    }
    free(px);
  }
  /* Reached after a failed frame as well, so the recorder is closed on both paths, and before its
     page is deleted. */
  if (gif)
    TVN_CloseGIF();
  else
    TVN_CloseAVI();
  TVN_DeleteImage();
  free(rgb);
  free(frames);
  /* Creating the recorder gives no result to test, so a missing folder or an unusable codec is
     noticed only here, by the file being absent or empty. */
  if (ok && !file_size_ok(out)) {
    fprintf(stderr, "tolvane animate: %s was not written (folder missing or not writable%s)\n", out,
            avi ? ", or the codec unknown or unable to take the frame size" : "");
    ok = 0;
  }
  /* A GIF delay is shown as stored, in whole hundredths: 33 ms prints as 30. */
  if (ok)
    fprintf(stderr, "wrote %s (%d frames of %dx%d, %d ms each)\n", out, written, w, h, gif ? delay / 10 * 10 : delay);
  return ok ? 0 : 1;
}

/* ---- pdf -------------------------------------------------------------------------------- */

static void pdf_usage(FILE *out) {
  fprintf(out,
          "usage: tolvane pdf IMAGE... -o OUT.pdf [--slideshow] [--border N]\n"
          "  One page per image at 96 dpi inside grey borders.\n"
          "  --slideshow   each page shows 4 s, with a box transition\n"
          "  --border N    border width in points (default 20)\n");
}

int tvn_cli_pdf(int argc, char **argv) {
  const char *out = NULL;
  int slideshow = 0, border = 20, nimages = 0;
  const char **images = calloc((size_t)argc, sizeof *images);
  if (!images) return 1;
  for (int i = 2; i < argc; ++i) {
    const char *a = argv[i];
    if (is_help(a)) {
      pdf_usage(stdout);
      free(images);
      return 0;
    } else if (strcmp(a, "-o") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else if (strcmp(a, "--slideshow") == 0) {
      slideshow = 1;
    } else if (strcmp(a, "--border") == 0) {
      if (!int_option("pdf", a, i + 1 < argc ? argv[++i] : NULL, 0, 1000, &border)) return free(images), 2;
    } else if (a[0] == '-' && a[1]) {
      fprintf(stderr, "tolvane pdf: unknown option %s\n", a);
      return free(images), 2;
    } else {
      images[nimages++] = a;
    }
  }
  if (!nimages || !out) {
    pdf_usage(stderr);
    free(images);
    return 2;
  }
  /* The engine consumes the files it is given, so it gets copies (as
   * PNG, which also lets it take any format the engine reads). */
  const char *tmpRoot = getenv("TMPDIR");
  /* mkdtemp replaces the six X's in place, so folder holds the real name afterwards. The copy
     buffer is about 100 bytes longer to take "/pageNNNNN.png" as well. */
  char folder[4096];
  snprintf(folder, sizeof folder, "%s/tolvane-pdf-XXXXXX", tmpRoot && *tmpRoot ? tmpRoot : "/tmp");
  if (!mkdtemp(folder)) {
    fprintf(stderr, "tolvane pdf: cannot make a temporary folder\n");
    free(images);
    return 1;
  }
  TVN_I2PDF_Reset();
  int ok = 1;
  char copy[4200];
  for (int i = 0; i < nimages && ok; ++i) {
    int w, h;
    uint8_t *px = tvn_image_read_rgba(images[i], &w, &h);
    snprintf(copy, sizeof copy, "%s/page%05d.png", folder, i);
    /* The chain stops at the first failure: an unread picture is not written, and an unwritten
       copy is not added. */
    ok = px && tvn_image_write(copy, px, w, h, 4, 0, 0) && TVN_I2PDF_AddImage(copy);
    free(px);
  }
  if (ok) {
    TVN_I2PDF_SetBorder(border);
    TVN_SetLastError("");
    ok = slideshow ? TVN_I2PDF_MakePDFSlideshow(out) : TVN_I2PDF_MakePDF(out);
    /* ok is already 0 here; the call is made for what it reports, and its result is not needed. */
    if (!ok) tvn_cli_engine_failed("pdf");
  }
  TVN_I2PDF_Reset();
  /* Covers all the page names, even those never written after an early stop; unlink simply fails
     on them. rmdir needs the folder empty, so it comes last. */
  for (int i = 0; i < nimages; ++i) {
    snprintf(copy, sizeof copy, "%s/page%05d.png", folder, i);
    unlink(copy);
  }
  rmdir(folder);
  if (ok) fprintf(stderr, "wrote %s (%d pages%s)\n", out, nimages, slideshow ? ", slide show" : "");
  free(images);
  return ok ? 0 : 1;
}
