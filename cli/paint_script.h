/*
 * Reader of paint-script files: the one-item-per-line text the engine's
 * paint recorder writes (docs/paint-script.md). A record is a keyword line
 * followed by a fixed number of argument lines; the reader knows every
 * keyword the recorder writes and its argument count, so that records this
 * host does not replay can be stepped over exactly and reported.
 */
#ifndef TVN_CLI_PAINT_SCRIPT_H
#define TVN_CLI_PAINT_SCRIPT_H

#include <stddef.h>
#include <stdio.h>

enum TvnRecordKind {
  /* Header and end. */
  TVN_REC_DESCRIPTION,
  TVN_REC_RANDOM_SEED,
  TVN_REC_SCRIPT_END,
  /* Strokes and brush settings: replayed. */
  TVN_REC_DRAW_START,
  TVN_REC_SMOOTH_PLOT2,
  TVN_REC_DRAW_STOP,
  TVN_REC_SELECT_BRUSH,
  TVN_REC_SET_BRUSH_SIZE,
  TVN_REC_SET_BRUSH_DENSITY,
  TVN_REC_SET_BRUSH_OPACITY,
  TVN_REC_SET_COLOR,
  TVN_REC_SET_COLOR_BANKS,
  TVN_REC_DAB,
  TVN_REC_LINE2,
  TVN_REC_SPLINE,
  TVN_REC_ROTATE_BRUSH,
  /* Records of tools this host does not replay (buffers, page, mask,
   * shapes, text, filters, ...): known, counted and stepped over. */
  TVN_REC_OTHER
};

#define TVN_RECORD_MAX_ARGS 20

typedef struct TvnRecordInfo {
  const char *keyword;
  int kind;  /* enum TvnRecordKind */
  int arity; /* argument lines that follow the keyword */
  /* Bit i set: argument i may be free text (it is never taken for the start
   * of the next record). */
  unsigned textArgs;
} TvnRecordInfo;

typedef struct TvnRecord {
  const TvnRecordInfo *info;
  int line; /* 1-based line of the keyword */
  int argc;
  const char *argv[TVN_RECORD_MAX_ARGS];
} TvnRecord;

typedef struct TvnScript {
  char *text;   /* the file's bytes, split into lines in place */
  char **lines; /* without their line ends (LF or CR LF) */
  int count;
  int pos; /* next line to read, 0-based */
  int format; /* the format number of the first line, 0 without a header */
  int sawEnd;
  FILE *log; /* where problems are reported */
  const char *name; /* file name used in messages */
  int problems; /* malformed lines and records reported so far */
} TvnScript;

/* Takes a copy of the text. Returns 1, or 0 when out of memory. */
int tvn_script_open(TvnScript *s, const char *text, size_t length, const char *name, FILE *log);
void tvn_script_close(TvnScript *s);

/* The next complete record, or 0 at the end of the script (after
 * "ScriptEnd" nothing more is read). Lines that do not start a known record
 * and records cut short (a missing argument drops its line) are reported on
 * the log with their line numbers and stepped over. */
int tvn_script_next(TvnScript *s, TvnRecord *r);

/* The record table entry for a keyword, or NULL. */
const TvnRecordInfo *tvn_record_lookup(const char *keyword);

/* A line made fit for a message: control bytes and non-ASCII bytes become
 * '?', and long lines are cut with "...". Returns buf. */
const char *tvn_script_clean(const char *line, char *buf, size_t size);

/* Argument i as a number. Returns 1, or 0 (after a report on the log) when
 * it is not one. */
int tvn_record_number(TvnScript *s, const TvnRecord *r, int i, double *out);

#endif
