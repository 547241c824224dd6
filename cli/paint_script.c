#include "paint_script.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

/* Every record the recorder writes, with its argument count. A missing Lua
 * argument drops its line, so a reader cannot tell a short record from the
 * next one by counting alone; the keyword check in read_args catches that. */
static const TvnRecordInfo kRecords[] = {
    {"Description", TVN_REC_DESCRIPTION, 1, 0},
    {"RandomSeed", TVN_REC_RANDOM_SEED, 1, 0},
    {"ScriptEnd", TVN_REC_SCRIPT_END, 0, 0},
    {"DrawStart", TVN_REC_DRAW_START, 3, 0},
    {"SmoothPlot2", TVN_REC_SMOOTH_PLOT2, 5, 0},
    {"DrawStop", TVN_REC_DRAW_STOP, 1, 0},
    {"SelectBrush", TVN_REC_SELECT_BRUSH, 3, 1u << 0},
    {"SetBrushSize", TVN_REC_SET_BRUSH_SIZE, 1, 0},
    {"SetBrushDensity", TVN_REC_SET_BRUSH_DENSITY, 1, 0},
    {"SetBrushOpacity", TVN_REC_SET_BRUSH_OPACITY, 1, 0},
    {"SetColor", TVN_REC_SET_COLOR, 3, 0},
    {"SetColorBanks", TVN_REC_SET_COLOR_BANKS, 13, 0},
    {"Dab", TVN_REC_DAB, 3, 0},
    {"Line2", TVN_REC_LINE2, 4, 0},
    {"Spline", TVN_REC_SPLINE, 8, 0},
    {"RotateBrush", TVN_REC_ROTATE_BRUSH, 4, 0},
    /* Filters take an effect name first; texts and fonts are free text. */
    {"Filter", TVN_REC_OTHER, 20, 1u << 0},
    {"BufferFromLayer", TVN_REC_OTHER, 1, 0},
    {"BufferToLayer", TVN_REC_OTHER, 1, 0},
    {"BufferCopy", TVN_REC_OTHER, 2, 0},
    {"BufferClear", TVN_REC_OTHER, 1, 0},
    {"BufferMergeLayer", TVN_REC_OTHER, 3, 0},
    {"BufferFromMask", TVN_REC_OTHER, 1, 0},
    {"BufferToMask", TVN_REC_OTHER, 1, 0},
    {"ImageFlipHorizontal", TVN_REC_OTHER, 0, 0},
    {"ImageFlipVertical", TVN_REC_OTHER, 0, 0},
    {"ClearPage", TVN_REC_OTHER, 0, 0},
    {"FillPage", TVN_REC_OTHER, 0, 0},
    {"SetPage", TVN_REC_OTHER, 4, 0},
    {"MaskOn", TVN_REC_OTHER, 1, 0},
    {"MaskClear", TVN_REC_OTHER, 0, 0},
    {"MaskInvert", TVN_REC_OTHER, 0, 0},
    {"ImageCreateFromMask", TVN_REC_OTHER, 0, 0},
    {"AlphaCreateFromMask", TVN_REC_OTHER, 0, 0},
    {"MaskCreateFromImage", TVN_REC_OTHER, 0, 0},
    {"MaskCreateFromImageLuma", TVN_REC_OTHER, 0, 0},
    {"MaskCreateFromAlpha", TVN_REC_OTHER, 0, 0},
    {"Flood Fill", TVN_REC_OTHER, 7, 0},
    {"Rectangle", TVN_REC_OTHER, 8, 0},
    {"Ellipse", TVN_REC_OTHER, 8, 0},
    {"Text", TVN_REC_OTHER, 10, 0x3FFu},
    {"Gradient", TVN_REC_OTHER, 18, 0},
    {"MaskEllipse", TVN_REC_OTHER, 5, 0},
    {"MaskRectangle", TVN_REC_OTHER, 5, 0},
    {"MaskWand", TVN_REC_OTHER, 5, 0},
    {"CopyTool", TVN_REC_OTHER, 4, 0},
    {"PasteTool2", TVN_REC_OTHER, 5, 0},
    {"Warp", TVN_REC_OTHER, 6, 0},
};

const TvnRecordInfo *tvn_record_lookup(const char *keyword) {
  for (size_t i = 0; i < sizeof kRecords / sizeof kRecords[0]; ++i)
    if (strcmp(kRecords[i].keyword, keyword) == 0) return &kRecords[i];
  return NULL;
}

static int is_number(const char *s) {
  if (!*s) return 0;
  char *end = NULL;
  errno = 0;
  double v = strtod(s, &end);
  return *end == '\0' && errno == 0 && isfinite(v);
}

int tvn_script_open(TvnScript *s, const char *text, size_t length, const char *name, FILE *log) {
  memset(s, 0, sizeof *s);
  s->log = log ? log : stderr;
  s->name = name ? name : "script";
  s->text = malloc(length + 1);
  if (!s->text) return 0;
  memcpy(s->text, text, length);
  s->text[length] = '\0';
  int capacity = 1;
  for (size_t i = 0; i < length; ++i) capacity += s->text[i] == '\n';
  s->lines = malloc(sizeof(char *) * (size_t)capacity);
  if (!s->lines) {
    free(s->text);
    s->text = NULL;
    return 0;
  }
  char *p = s->text, *end = s->text + length;
  while (p < end) {
    char *nl = memchr(p, '\n', (size_t)(end - p));
    char *stop = nl ? nl : end;
    /* Text mode on the recorder's platform ends lines with CR LF. */
    if (stop > p && stop[-1] == '\r') stop[-1] = '\0';
    *stop = '\0';
    s->lines[s->count++] = p;
    p = stop + 1;
  }
  /* The format number comes first; files written by hand may leave the
   * header out and start with records. */
  if (s->count > 0 && is_number(s->lines[0])) {
    s->format = atoi(s->lines[0]);
    s->pos = 1;
    if (s->format != 1554)
      fprintf(s->log, "%s:1: format %d is not 1554; reading it as 1554\n", s->name, s->format);
  }
  return 1;
}

void tvn_script_close(TvnScript *s) {
  free(s->lines);
  free(s->text);
  s->lines = NULL;
  s->text = NULL;
}

/* Blank lines and lines starting with '#' between records are comments of
 * hand-written files; the recorder writes neither outside a record. */
static int is_filler(const char *line) { return line[0] == '\0' || line[0] == '#'; }

/* Reads up to `n` argument lines into r. Returns 1 when all were there. */
static int read_args(TvnScript *s, TvnRecord *r, int first, int n) {
  for (int i = 0; i < n; ++i) {
    if (s->pos >= s->count) return 0;
    const char *line = s->lines[s->pos];
    int index = first + i;
    int text = index < 32 && (r->info->textArgs >> index & 1u);
    if (!text && tvn_record_lookup(line) && !is_number(line)) return 0;
    if (r->argc < TVN_RECORD_MAX_ARGS) r->argv[r->argc++] = line;
    ++s->pos;
  }
  return 1;
}

int tvn_script_next(TvnScript *s, TvnRecord *r) {
  while (!s->sawEnd && s->pos < s->count) {
    const char *line = s->lines[s->pos];
    if (is_filler(line)) {
      ++s->pos;
      continue;
    }
    const TvnRecordInfo *info = tvn_record_lookup(line);
    if (!info) {
      /* Step to the next line that starts a known record. */
      int start = s->pos + 1;
      ++s->pos;
      while (s->pos < s->count && !tvn_record_lookup(s->lines[s->pos])) ++s->pos;
      ++s->problems;
      char shown[64];
      tvn_script_clean(line, shown, sizeof shown);
      if (s->pos > start)
        fprintf(s->log, "%s:%d: unknown record \"%s\"; lines %d..%d skipped\n", s->name, start, shown, start,
                s->pos);
      else
        fprintf(s->log, "%s:%d: unknown record \"%s\"; skipped\n", s->name, start, shown);
      continue;
    }
    memset(r, 0, sizeof *r);
    r->info = info;
    r->line = s->pos + 1;
    ++s->pos;
    if (info->kind == TVN_REC_SCRIPT_END) {
      s->sawEnd = 1;
      return 1;
    }
    if (info->kind == TVN_REC_RANDOM_SEED) {
      /* The seed is written only when paint_open was given one. */
      if (s->pos < s->count && is_number(s->lines[s->pos])) r->argv[r->argc++] = s->lines[s->pos++];
      return 1;
    }
    if (info->kind == TVN_REC_DESCRIPTION) {
      /* A count of text lines, then the lines. */
      if (s->pos < s->count && is_number(s->lines[s->pos])) {
        int lines = atoi(s->lines[s->pos]);
        r->argv[r->argc++] = s->lines[s->pos++];
        for (int i = 0; i < lines && s->pos < s->count; ++i, ++s->pos)
          if (r->argc < TVN_RECORD_MAX_ARGS) r->argv[r->argc++] = s->lines[s->pos];
      }
      return 1;
    }
    if (read_args(s, r, 0, info->arity)) return 1;
    ++s->problems;
    fprintf(s->log, "%s:%d: \"%s\" has %d of its %d arguments; skipped\n", s->name, r->line, info->keyword,
            r->argc, info->arity);
  }
  return 0;
}

const char *tvn_script_clean(const char *line, char *buf, size_t size) {
  if (size < 8) return "";
  size_t n = 0, keep = size - 4;
  for (; line[n] && n < keep; ++n) {
    unsigned char c = (unsigned char)line[n];
    buf[n] = c >= 0x20 && c < 0x7F ? (char)c : '?';
  }
  if (line[n]) {
    memcpy(buf + n, "...", 3);
    n += 3;
  }
  buf[n] = '\0';
  return buf;
}

int tvn_record_number(TvnScript *s, const TvnRecord *r, int i, double *out) {
  if (i < r->argc && is_number(r->argv[i])) {
    *out = strtod(r->argv[i], NULL);
    return 1;
  }
  ++s->problems;
  char shown[64];
  fprintf(s->log, "%s:%d: argument %d of \"%s\" is not a number (\"%s\")\n", s->name, r->line, i + 1,
          r->info->keyword, tvn_script_clean(i < r->argc ? r->argv[i] : "", shown, sizeof shown));
  return 0;
}
