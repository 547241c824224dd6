/*
 * `tolvane demo`: one page that shows what the engine can do, composed from
 * layers in several blend modes, painted with every built-in brush, run
 * through a Lua filter and drawn by the page view.
 */
#ifndef TVN_CLI_DEMO_H
#define TVN_CLI_DEMO_H

/* The band at the foot of the demo page that is kept for the effect strip. */
typedef struct TvnDemoBand {
  int x, y, w, h;
  int firstSlot; /* the first layer slot free for the strip's layers */
} TvnDemoBand;

/* Fills the band with an effect strip (demo_effects.c) and returns the next
 * free slot, 0 on failure: `which` 0 for the first strip (blurs, artistic,
 * layout), 1 for the filters and stylize strip. The page exists, its layers
 * are made, the current layer is free to change; nothing has been rendered
 * yet. */
int tvn_demo_effect_strip(const TvnDemoBand *band, int which);

/* Fills the band with a gradient, shapes, text and a flood fill
 * (demo_drawing.c) and returns the next free slot, 0 on failure. */
int tvn_demo_drawing_band(const TvnDemoBand *band);

int tvn_cli_demo(int argc, char **argv);

#endif
