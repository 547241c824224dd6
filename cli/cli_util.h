/*
 * Small helpers shared by the commands of the command-line host: argument
 * parsing, engine error reporting and finding the example files.
 */
#ifndef TVN_CLI_UTIL_H
#define TVN_CLI_UTIL_H

#include <stddef.h>

/* The engine never clears its last-error text on success, so the host
 * empties it before a piece of work and looks at it afterwards. */
void tvn_cli_clear_error(void);
/* 1 (after printing "tolvane: WHAT: TEXT") when the engine recorded an
 * error since the last clear, else 0. */
int tvn_cli_engine_failed(const char *what);

/* Whole-string number parsing; 1 on success. */
int tvn_parse_int(const char *s, int *out);
int tvn_parse_double(const char *s, double *out);
/* "R,G,B" with components 0..255. */
int tvn_parse_rgb(const char *s, int rgb[3]);
/* "WxH" with sides 1..TVN_MAX_PAGE_SIDE. */
int tvn_parse_size(const char *s, int *w, int *h);

/* Looks for `sub` (for example "lua/halftone.lua") in the examples folder of
 * the source tree or of an installation, relative to the running executable
 * (and to the source folder the build was configured from, when known).
 * Writes the path found and returns 1, or returns 0. */
int tvn_find_example(const char *sub, char *out, size_t outSize);

/* mkdir -p; 1 when the folder exists afterwards. */
int tvn_make_dirs(const char *path);

/* Seconds since an arbitrary moment, for progress lines. */
double tvn_seconds(void);

#endif
