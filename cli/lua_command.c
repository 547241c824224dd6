/*
 * Runs one Lua filter over one picture, from the command line to the written file. The options are
 * gathered into a TvnLuaArgs, the picture goes onto layer 2 of a new page with its colours and
 * optional mask, and the filtered layer is read back for writing. The page, the current layer and
 * the last error are state held by the engine, so layer 2 must be current before the run and old
 * errors cleared before the calls to be judged. The exit code is 2 for bad arguments, 1 for a
 * failed step and 0 otherwise.
 */
#include "lua_command.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "cli_util.h"
#include "image_io.h"
#include "tolvane.h"

/* What the engine shows in message boxes arrives here. A "Lua Script Error"
 * box means the run failed; other boxes are the script's own messages. */
typedef struct LuaMessages {
  int scriptErrors;
} LuaMessages;

/* user is the LuaMessages of the run in progress. The caption is compared as a whole, so a box
   with any other title is printed as a message and does not fail the run. */
static void message_sink(const char *caption, const char *text, void *user) {
  LuaMessages *m = user;
  if (!caption) {
    fputs(text, stderr); /* the script's debugger output, as it gave it */
    return;
  }
  if (strcmp(caption, "Lua Script Error") == 0) {
    ++m->scriptErrors;
    fprintf(stderr, "tolvane lua: script error: %s\n", text);
  } else {
    fprintf(stderr, "[%s] %s\n", caption, text);
  }
}

/* Ctrl-C asks a running script to stop (its is_escape() turns 1); a second
 * Ctrl-C ends the program as usual. */
static void on_interrupt(int sig) {
  (void)sig;
  TVN_PostEscapeKey();
  signal(SIGINT, SIG_DFL);
}

/* Nothing returns before the end, so the buffers, the signal handler and the sink are given back
   after a failure too. */
int tvn_lua_run_on_current_layer(const char *script, const TvnLuaArgs *a) {
  LuaMessages messages = {0};
  /* The sink keeps a pointer to a local variable, so it has to be taken out again before this
     function returns. */
  TVN_SetMessageSink(message_sink, &messages);
  void (*previous)(int) = signal(SIGINT, on_interrupt);
  tvn_cli_clear_error();
  TVN_IPLInit(0);
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  /* One check covers the initialisation and both allocations; if it fails, the script is not
     started. */
  int ok = !tvn_cli_engine_failed("processing buffers");
  if (ok) {
    TVN_LuaFilterRun(script, a->variant, a->sliders[0], a->sliders[1], a->sliders[2], a->sliders[3],
                     a->sliders[4], a->sliders[5], a->styles[0], a->styles[1], a->flags[0], a->flags[1],
                     a->flags[2], a->flags[3], a->flags[4], a->flags[5]);
    /* The engine check stands first so that it is made, and its error printed, even when script
       errors were counted. */
    ok = !tvn_cli_engine_failed("lua") && messages.scriptErrors == 0;
  }
  TVN_IPLFreeSrcBuffer32();
  TVN_IPLFreeDstBuffer32();
  /* Puts back the handler found at the start, also when a Ctrl-C has reset it to the default
     meanwhile. SIG_ERR is no handler, so it is replaced by the default. */
  signal(SIGINT, previous == SIG_ERR ? SIG_DFL : previous);
  TVN_SetMessageSink(NULL, NULL);
  return ok;
}

void tvn_cli_lua_usage(FILE *out) {
  fprintf(out,
          "usage: tolvane lua SCRIPT.lua IN.png OUT.png [options]\n"
          "  Runs a Lua filter on the picture and writes the result.\n"
          "  --variant N              variantVal\n"
          "  --slider1 .. --slider6 N sliderValK = N / 1000 (0..1000)\n"
          "  --style1, --style2 N     styleValK = N + 1\n"
          "  --flag1 .. --flag6 N     flagValK = (N != 0)\n"
          "  --color R,G,B            the current colour (get_color), default 0,0,0\n"
          "  --bank1 .. --bank4 R,G,B the colour banks (get_color1 .. get_color4)\n"
          "  --mask MASK.png          selection mask (white protects): the result is\n"
          "                           kept only where the mask allows, get_mask reads it\n"
          "  --start-dir DIR          a paint script the filter records goes to\n"
          "                           DIR/scripts/luapaint.srp (default: the current folder,\n"
          "                           if it has a scripts folder)\n");
}

/* Gives the digit that follows the stem, or 0 when the argument does not match. With stem
   "--slider" and count 6, "--slider3" gives 3, while "--slider", "--slider7" and "--slider12" give
   0. One digit is read, so count can be 9 at most. */
static int option_index(const char *a, const char *stem, int count) {
  size_t n = strlen(stem);
  if (strncmp(a, stem, n) != 0 || a[n] < '1' || a[n] > '0' + count || a[n + 1] != '\0') return 0;
  return a[n] - '0';
}

/* The size counts as well as the time: a file differs if either its modification time, to the
   nanosecond, or its length has changed. */
static int same_time(const struct stat *a, const struct stat *b) {
  return a->st_mtim.tv_sec == b->st_mtim.tv_sec && a->st_mtim.tv_nsec == b->st_mtim.tv_nsec &&
         a->st_size == b->st_size;
}

/* Options and files may be mixed; the files are told apart by their order alone. Bad arguments are
   turned down before the engine is given a page. */
int tvn_cli_lua(int argc, char **argv) {
  const char *files[3] = {NULL, NULL, NULL}, *startDir = NULL, *mask = NULL;
  int fileCount = 0, color[3] = {0, 0, 0}, banks[4][3];
  memset(banks, 0, sizeof banks);
  TvnLuaArgs args;
  memset(&args, 0, sizeof args);
  for (int i = 2; i < argc; ++i) {
    const char *a = argv[i];
    const char *next = i + 1 < argc ? argv[i + 1] : NULL;
    int k, value;
    if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
      tvn_cli_lua_usage(stdout);
      return 0;
    }
    /* Because a last argument starting with "--" stops here, the branches below can take argv[++i]
       without testing for the end. */
    if (a[0] == '-' && a[1] == '-' && !next) {
      fprintf(stderr, "tolvane lua: %s wants a value\n", a);
      return 2;
    }
    if (strcmp(a, "--start-dir") == 0) {
      startDir = argv[++i];
    } else if (strcmp(a, "--mask") == 0) {
      mask = argv[++i];
    } else if (strcmp(a, "--color") == 0) {
      if (!tvn_parse_rgb(argv[++i], color)) {
        fprintf(stderr, "tolvane lua: --color wants R,G,B with components 0..255\n");
        return 2;
      }
    } else if ((k = option_index(a, "--bank", 4)) != 0) {
      if (!tvn_parse_rgb(argv[++i], banks[k - 1])) {
        fprintf(stderr, "tolvane lua: %s wants R,G,B with components 0..255\n", a);
        return 2;
      }
    } else if (strcmp(a, "--variant") == 0 || option_index(a, "--slider", 6) || option_index(a, "--style", 2) ||
               option_index(a, "--flag", 6)) {
      if (!tvn_parse_int(argv[++i], &value)) {
        fprintf(stderr, "tolvane lua: %s wants an integer\n", a);
        return 2;
      }
      /* The condition above let only four kinds of option in, so the last else must be a flag and
         its index is 1..6 before the 1 is taken off. */
      if (strcmp(a, "--variant") == 0)
        args.variant = value;
      else if ((k = option_index(a, "--slider", 6)) != 0)
        args.sliders[k - 1] = value;
      else if ((k = option_index(a, "--style", 2)) != 0)
        args.styles[k - 1] = value;
      else
        args.flags[option_index(a, "--flag", 6) - 1] = value;
    } else if (a[0] == '-' && a[1] != '\0') {
      fprintf(stderr, "tolvane lua: unknown option %s\n", a);
      tvn_cli_lua_usage(stderr);
      return 2;
    } else if (fileCount < 3) {
      /* A lone "-" also arrives here and counts as a file name. */
      files[fileCount++] = a;
    } else {
      fprintf(stderr, "tolvane lua: too many files (%s)\n", a);
      return 2;
    }
  }
  if (fileCount != 3) {
    tvn_cli_lua_usage(stderr);
    return 2;
  }
  const char *script = files[0], *in = files[1], *out = files[2];
  /* Opened just to report an unreadable script before the picture is decoded; the engine is given
     the path, not this handle. */
  FILE *probe = fopen(script, "r");
  if (!probe) {
    fprintf(stderr, "tolvane lua: cannot read %s\n", script);
    return 1;
  }
  fclose(probe);

  /* The recorder appends "scripts/luapaint.srp" to the start folder as it
   * stands, so the folder goes in with its trailing separator, and the
   * scripts folder must exist for the file to be made. */
  char dir[1024] = "", recorded[1100] = "scripts/luapaint.srp";
  if (startDir) {
    size_t n = strlen(startDir);
    int slash = n > 0 && startDir[n - 1] == '/';
    /* The folder, a separator if it lacks one and the final NUL must fit in dir. Without a
       trailing slash 1022 characters are the limit: 1022 + 1 is 1023, below 1024. */
    if (n == 0 || n + (slash ? 0 : 1) >= sizeof dir) {
      fprintf(stderr, "tolvane lua: --start-dir must be 1..%zu characters\n", sizeof dir - 2);
      return 2;
    }
    snprintf(dir, sizeof dir, "%s%s", startDir, slash ? "" : "/");
    snprintf(recorded, sizeof recorded, "%sscripts/luapaint.srp", dir);
    char scripts[1100];
    snprintf(scripts, sizeof scripts, "%sscripts", dir);
    if (!tvn_make_dirs(scripts)) {
      fprintf(stderr, "tolvane lua: cannot make the folder %s\n", scripts);
      return 1;
    }
  }
  struct stat before;
  /* Taken before the run, so that a recording left by an earlier run is not announced as new.
     before holds values only when existed is 1. */
  int existed = stat(recorded, &before) == 0;

  int w, h;
  uint8_t *pixels = tvn_image_read_rgba(in, &w, &h);
  if (!pixels) return 1;
  tvn_cli_clear_error();
  TVN_CreateImage(NULL, w, h, 64, 0);
  if (mask) {
    int mw, mh;
    uint8_t *m = tvn_image_read_rgba(mask, &mw, &mh);
    /* A mask that cannot be read leaves rgb NULL as well, so both failures share one exit; the
       reader has already printed its own message. */
    uint8_t *rgb = m ? malloc((size_t)mw * mh * 3) : NULL;
    if (!rgb) {
      if (m) fprintf(stderr, "tolvane: out of memory\n");
      free(m);
      free(pixels);
      TVN_DeleteImage();
      return 1;
    }
    /* A mask of another size is reported but still used. */
    if (mw != w || mh != h) fprintf(stderr, "tolvane lua: %s is %dx%d; it is laid at the top left\n", mask, mw, mh);
    /* Drops the alpha byte: pixel 2 moves from bytes 8..10 to bytes 6..8, which makes the rows mw
       * 3 bytes long. */
    for (size_t i = 0; i < (size_t)mw * mh; ++i) memcpy(rgb + i * 3, m + i * 4, 3);
    TVN_LoadMask(rgb, mw * 3, mw, mh);
    free(rgb);
    free(m);
  }
  TVN_SetStartDir(dir);
  TVN_CreateLayer(2, w, h);
  TVN_SetLayerOptions(2, 1, 0, 100.0f, "Normal");
  TVN_LoadRGBA32Layer(pixels, w * 4, 2, 0, 0, w, h, 0);
  TVN_SetLayer(2);
  TVN_SetColor(color[0], color[1], color[2]);
  TVN_SetColorBanks(banks[0][0], banks[0][1], banks[0][2], banks[1][0], banks[1][1], banks[1][2], banks[2][0],
                    banks[2][1], banks[2][2], banks[3][0], banks[3][1], banks[3][2]);
  /* Judges the page, layer and colour calls above together. After a failure the run and the
     writing are skipped, but the release at the end still happens. */
  int ok = !tvn_cli_engine_failed(in);

  if (ok) {
    fprintf(stderr, "lua: %s on %s (%dx%d)\n", script, in, w, h);
    double t0 = tvn_seconds();
    ok = tvn_lua_run_on_current_layer(script, &args);
    fprintf(stderr, "lua: %s after %.2f s\n", ok ? "done" : "failed", tvn_seconds() - t0);
  }
  if (ok) {
    /* The result replaces the input in the same buffer, which fits because the layer was made w x
       h. The output file is not touched unless the run succeeded. */
    TVN_GetRGBA32Layer(pixels, w * 4, 2);
    ok = !tvn_cli_engine_failed("reading the layer") && tvn_image_write(out, pixels, w, h, 4, 0, 0);
    if (ok) fprintf(stderr, "wrote %s (%dx%d)\n", out, w, h);
  }
  struct stat after;
  if (stat(recorded, &after) == 0 && (!existed || !same_time(&before, &after)))
    fprintf(stderr, "lua: the filter recorded a paint script: %s\n", recorded);
  TVN_IPLExit();
  TVN_DeleteImage();
  free(pixels);
  return ok ? 0 : 1;
}
