/*
 * Checks command-line text, locates example files, creates folders and reports engine errors for
 * the commands. The parsers store a result only after the whole string has passed, so a caller's
 * defaults survive bad input.
 */
#include "cli_util.h"

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "tolvane.h"

void tvn_cli_clear_error(void) { TVN_SetLastError(""); }

int tvn_cli_engine_failed(const char *what) {
  /* The text is left in place, so a second call reports the same error again until it is cleared. */
  const char *text = TVN_GetLastError();
  if (!text || !*text) return 0;
  fprintf(stderr, "tolvane: %s: %s\n", what, text);
  return 1;
}

int tvn_parse_int(const char *s, int *out) {
  if (!s || !*s) return 0;
  char *end = NULL;
  /* strtol sets errno on overflow but does not reset it on success, so a stale value would reject
     good input. */
  errno = 0;
  long v = strtol(s, &end, 10);
  if (errno || *end || v < INT_MIN || v > INT_MAX) return 0;
  *out = (int)v;
  return 1;
}

int tvn_parse_double(const char *s, double *out) {
  if (!s || !*s) return 0;
  char *end = NULL;
  errno = 0;
  double v = strtod(s, &end);
  /* strtod accepts "inf" and "nan" without an error, hence the isfinite test. */
  if (errno || *end || !isfinite(v)) return 0;
  *out = v;
  return 1;
}

int tvn_parse_rgb(const char *s, int rgb[3]) {
  int r, g, b, n = 0;
  /* %n stores the characters consumed and is not counted in the result. "10,20,30" gives 8, where
     the terminator must be; "10,20,30x" fails there. */
  if (!s || sscanf(s, "%d,%d,%d%n", &r, &g, &b, &n) != 3 || s[n] != '\0') return 0;
  if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) return 0;
  rgb[0] = r;
  rgb[1] = g;
  rgb[2] = b;
  return 1;
}

int tvn_parse_size(const char *s, int *w, int *h) {
  int a, b, n = 0;
  if (!s || sscanf(s, "%dx%d%n", &a, &b, &n) != 2 || s[n] != '\0') return 0;
  if (a < 1 || b < 1 || a > TVN_MAX_PAGE_SIDE || b > TVN_MAX_PAGE_SIDE) return 0;
  *w = a;
  *h = b;
  return 1;
}

static int file_exists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int tvn_find_example(const char *sub, char *out, size_t outSize) {
#ifdef TVN_SOURCE_DIR
  /* snprintf returns the length it needed, so a result of outSize or more means a cut-off path. A
     negative error also fails once cast to size_t. */
  if ((size_t)snprintf(out, outSize, "%s/examples/%s", TVN_SOURCE_DIR, sub) < outSize && file_exists(out))
    return 1;
#endif
  char exe[PATH_MAX];
  /* readlink adds no terminator, so one byte is kept back for it. */
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 0;
  exe[n] = '\0';
  char *slash = strrchr(exe, '/');
  if (!slash) return 0;
  *slash = '\0';
  /* The build folder sits one or two levels below the source tree
   * (build/<name>/tolvane); an installed binary finds share/tolvane. */
  static const char *const kRelative[] = {"../examples", "../../examples", "../../../examples",
                                          "../share/tolvane/examples"};
  for (size_t i = 0; i < sizeof kRelative / sizeof kRelative[0]; ++i) {
    if ((size_t)snprintf(out, outSize, "%s/%s/%s", exe, kRelative[i], sub) >= outSize) continue;
    if (file_exists(out)) return 1;
  }
  return 0;
}

int tvn_make_dirs(const char *path) {
  char buf[PATH_MAX];
  size_t n = strlen(path);
  if (n == 0 || n >= sizeof buf) return 0;
  memcpy(buf, path, n + 1);
  /* Starting at the second character keeps a leading slash from becoming an empty name. "a/b/c"
     makes a and a/b here, and a/b/c after the loop. */
  for (char *p = buf + 1; *p; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    if (mkdir(buf, 0777) != 0 && errno != EEXIST) return 0;
    *p = '/';
  }
  if (mkdir(buf, 0777) != 0 && errno != EEXIST) return 0;
  struct stat st;
  /* EEXIST also covers a plain file of that name, so the last check confirms a folder. */
  return stat(buf, &st) == 0 && S_ISDIR(st.st_mode);
}

double tvn_seconds(void) {
  struct timespec ts;
  /* The monotonic clock keeps differences right when the system time is changed. */
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}
