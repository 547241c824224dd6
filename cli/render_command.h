/*
 * `tolvane render`: the page view. Also the one place where the other
 * commands turn the page into a picture, always through TVN_Render, as a
 * desktop host draws its window.
 */
#ifndef TVN_CLI_RENDER_COMMAND_H
#define TVN_CLI_RENDER_COMMAND_H

#include <stdio.h>

/* A view scale: an integer enlargement (enlarge >= 1, reduce == 1) or a
 * reduction by a factor above 1 (enlarge == 1). */
typedef struct TvnZoom {
  int enlarge;
  float reduce;
} TvnZoom;

/* "3", "1", "0.5", "1/3": integer zooms enlarge, zooms below 1 reduce by
 * their inverse. Returns 1, or 0 for zooms that are neither. */
int tvn_parse_zoom(const char *s, TvnZoom *z);

/* Renders the whole page at the zoom into an RGB PNG file. Returns 1, or 0
 * after a message. */
int tvn_render_page_png(const char *path, TvnZoom zoom);

int tvn_cli_render(int argc, char **argv);
void tvn_cli_render_usage(FILE *out);

#endif
