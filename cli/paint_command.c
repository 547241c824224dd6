/*
 * Replays a paint script on the engine's current page and wraps that replay in a command.
 * tvn_cli_paint parses the options, gets the script text from a file or the tablet, makes a page
 * or opens a document, prepares the blend buffers, replays, undoes on request and writes the
 * result. During the replay each record either changes the tool held in Painter or feeds points to
 * a dab path, whose callbacks on_dab and on_spacing read that same tool as they run. A stroke must
 * therefore end before its brush changes. Engine state is global, so the page must exist before
 * tvn_paint_replay is called.
 */
#include "paint_command.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "cli_util.h"
#include "dab_path.h"
#include "paint_brushes.h"
#include "paint_script.h"
#include "document_io.h"
#include "image_io.h"
#include "render_command.h"
#include "tablet_strokes.h"
#include "tolvane.h"

/* ---- Replay ------------------------------------------------------------ */

typedef struct Painter {
  /* Shared by the record handlers and the path callbacks: a change here reaches the later dabs of
     a path that is already open. */
  TvnBrushState st;
  /* Borrowed from tvn_paint_replay. Number errors found through it count in script->problems, not
     in stats, until the replay ends. */
  TvnScript *script;
  const TvnPaintOptions *opt;
  TvnPaintStats *stats;
  FILE *log;
  int strokeOpen;
  /* Decided once when the stroke begins, so end_stroke finishes the stroke the way it was started
     even if SetColorBanks changes the mix mode in between. */
  int strokePaintLayer; /* this stroke paints into the paint layer */
  int strokeMask;       /* this stroke paints the selection mask */
  int strokeLine;       /* line of the record that opened the stroke */
  TvnDabPath path;
  /* Can be 0 while strokeOpen is 1, after an end marker or a finished line or spline; the next pen
     sample then opens a new path. It is never 1 without an open stroke. */
  int pathOpen;
  int pendingStart; /* DrawStart without a pressure waits for the first sample's */
  /* The waiting start point, already held near the page by cx and cy. */
  double startX, startY;
  int pageW, pageH;
} Painter;

/* Path callback, also called directly for Dab records, so that both share the off-page test and
   the dab count. The margin is a whole brush side: with size 12 on a page 640 wide, x from -12 to
   652 still reaches the engine. */
static void on_dab(void *user, double x, double y, double pressure, double dirX, double dirY) {
  Painter *p = user;
  /* A dab whose square misses the page paints nothing: leave the engine out. */
  double reach = p->st.size;
  if (x < -reach || y < -reach || x > p->pageW + reach || y > p->pageH + reach) return;
  if (tvn_brush_dab(&p->st, x, y, pressure, dirX, dirY)) ++p->stats->dabs;
}

/* Coordinates far off the page are held at a distance, so that an absurd
 * number in a script cannot make a path of billions of dabs. */
static double coord(const Painter *p, double v, int side) {
  /* The hold lies one page side plus two maximum brush sides beyond each edge. For a side of 640
     and a maximum brush of 256 the margin is 1152, so values stay within -1152..1792, well outside
     the range on_dab lets through. */
  double margin = side + 2.0 * p->opt->maxBrush;
  return v < -margin ? -margin : v > side + margin ? side + margin : v;
}
static double cx(const Painter *p, double v) { return coord(p, v, p->pageW); }
static double cy(const Painter *p, double v) { return coord(p, v, p->pageH); }

/* Asks for the distance with the tool as it is now, so a size change inside a stroke also changes
   the spacing from there on. */
static double on_spacing(void *user, double pressure) {
  Painter *p = user;
  return tvn_brush_spacing(&p->st, pressure);
}

/* Starts an empty path and does not end an open one; callers close it first unless it holds no
   samples yet. */
static void path_open(Painter *p, int smooth) {
  tvn_path_begin(&p->path, smooth, on_dab, on_spacing, p);
  p->pathOpen = 1;
}

/* Does nothing without an open path, so the stroke and piece functions can call it freely. */
static void path_close(Painter *p) {
  if (!p->pathOpen) return;
  tvn_path_end(&p->path);
  p->pathOpen = 0;
}

/* Expects that no stroke is open and that st already holds the stroke's brush, mix mode and
   opacity, since the choice of paint layer and mask follows from them. It opens no path; Dab
   records need none. */
static void begin_stroke(Painter *p, int line) {
  p->strokeOpen = 1;
  p->strokeLine = line;
  p->strokePaintLayer = tvn_brush_uses_paint_layer(&p->st);
  p->strokeMask = p->st.brush->kind == TVN_BRUSH_MASK;
  /* Plain paint collects in the paint layer, at the stroke's opacity, so
   * that overlapping dabs of one stroke never build up past it. Everything
   * else works on the layer itself, so no paint layer may catch its dabs. */
  if (p->strokePaintLayer)
    TVN_CreatePaintLayer((float)p->st.opacity, 100.0f, "Normal");
  else
    TVN_DeletePaintLayer();
  /* Makes the first dab of this stroke set up the blend buffer anew instead of going on with the
     previous stroke's. */
  p->st.picked = 0;
  p->pendingStart = 0;
  ++p->stats->strokes;
}

/* Finishes the open stroke, or does nothing without one. With keep 0 a paint-layer stroke is just
   cleared away and leaves no undo step, while a stroke painted straight into the layer or mask is
   saved as an undo step and then undone. Each kept stroke saves one step, which is what --undo N
   counts on. */
static void end_stroke(Painter *p, int keep) {
  if (!p->strokeOpen) return;
  if (p->pendingStart) {
    /* A stroke that never moved: one dab where it started. */
    path_open(p, p->opt->smooth);
    /* The pen brought no pressure at all, so the dab gets full pressure. */
    tvn_path_add(&p->path, p->startX, p->startY, 1.0);
    p->pendingStart = 0;
  }
  /* Must come before the merge or the undo step, so that dabs the path still places while ending
     belong to this stroke. */
  path_close(p);
  if (p->strokeMask) {
    TVN_SaveUndoBuffer(0, 1);
    if (!keep) TVN_Undo();
  } else if (p->strokePaintLayer) {
    if (keep) {
      TVN_MergePaintLayer(p->opt->slot);
      TVN_SaveUndoBuffer(1, 0);
    } else {
      TVN_ClearPaintLayer();
    }
  } else {
    TVN_SaveUndoBuffer(1, 0);
    if (!keep) TVN_Undo();
  }
  p->strokeOpen = 0;
}

static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

/* Numbers of a record into v[0..n-1]; 0 when one is not a number. */
static int numbers(Painter *p, const TvnRecord *r, int first, int n, double *v) {
  /* Stops at the first bad argument, leaving the rest of v unset, so callers must not read v after
     a 0. tvn_record_number has by then logged and counted the problem, which is why callers just
     break. n must not exceed the 13 places of v in replay_record. */
  for (int i = 0; i < n; ++i)
    if (!tvn_record_number(p->script, r, first + i, &v[i])) return 0;
  return 1;
}

/* Converting a double outside the int range is undefined in C, so huge script values are cut to
   two billion either way first. Fractions are dropped toward zero: -2.7 becomes -2. */
static int to_int(double v) {
  if (v > 2e9) return 2000000000;
  if (v < -2e9) return -2000000000;
  return (int)v;
}

/* A whole straight or curved piece outside any stroke is a stroke of its
 * own; inside one it joins that stroke's paint. */
static int piece_begin(Painter *p, int line) {
  if (p->strokeOpen) {
    /* A start still waiting for its pressure is dropped, because the piece brings its own dabs and
       the stroke no longer needs one at its start. */
    p->pendingStart = 0;
    path_close(p);
    /* Tells piece_end to leave the enclosing stroke open. */
    return 0;
  }
  begin_stroke(p, line);
  return 1;
}

/* Takes the result of piece_begin as own. Inside a larger stroke only the path ends, so the next
   pen sample starts a new path and is not joined to the end of this piece. */
static void piece_end(Painter *p, int own) {
  path_close(p);
  if (own) end_stroke(p, 1);
}

/* v holds three x,y pairs, then the pressures at the start and end of the curve. */
static void record_spline(Painter *p, const TvnRecord *r, const double *v) {
  /* The engine reads the control points as unsigned numbers, so the curve is
   * computed in a frame shifted to non-negative coordinates. */
  int xs[3] = {(int)cx(p, v[0]), (int)cx(p, v[2]), (int)cx(p, v[4])};
  int ys[3] = {(int)cy(p, v[1]), (int)cy(p, v[3]), (int)cy(p, v[5])};
  int ox = 0, oy = 0;
  /* ox and oy become the largest amount by which a point is negative, or stay 0. With x values
     -30, 50 and 100, ox is 30: the engine sees 0, 80 and 130, and the 30 is taken off again when
     the points are read. */
  for (int i = 0; i < 3; ++i) {
    if (-xs[i] > ox) ox = -xs[i];
    if (-ys[i] > oy) oy = -ys[i];
  }
  TVN_CalcSpline3(xs[0] + ox, ys[0] + oy, xs[1] + ox, ys[1] + oy, xs[2] + ox, ys[2] + oy, 0);
  int n = TVN_GetSplinePointCount();
  /* Leaves before a stroke is begun, so an empty curve adds nothing to the stroke count or the
     undo steps. */
  if (n <= 0) return;
  int own = piece_begin(p, r->line);
  /* Straight joins, whatever the smooth option says, as the points already follow the curve. */
  path_open(p, 0);
  for (int i = 0; i < n; ++i) {
    /* Pressure runs evenly over the point index, not over distance. With 5 points from 0.2 to 1.0,
       point 2 has t = 0.5 and pressure 0.6. A single point takes the start pressure and avoids a
       division by zero. */
    double t = n > 1 ? (double)i / (n - 1) : 0;
    tvn_path_add(&p->path, TVN_GetSplinePointX((uint32_t)i) - ox, TVN_GetSplinePointY((uint32_t)i) - oy,
                 v[6] + (v[7] - v[6]) * t);
  }
  piece_end(p, own);
}

static void reapply(Painter *p) {
  tvn_brush_apply(&p->st);
}

static void skip(Painter *p, const TvnRecord *r, const char *why) {
  ++p->stats->skipped;
  fprintf(p->log, "%s:%d: skipped \"%s\" (%s)\n", p->script->name, r->line, r->info->keyword, why);
}

/* Carries out one record. A record with a bad number is mostly dropped whole, before it changes
   the tool or the stroke; DrawStop is the exception. Engine errors are not looked at here but by
   the caller, after each record. */
static void replay_record(Painter *p, const TvnRecord *r) {
  double v[13];
  switch (r->info->kind) {
    case TVN_REC_DESCRIPTION:
    case TVN_REC_SCRIPT_END:
      break;
    case TVN_REC_RANDOM_SEED:
      /* The seed may be absent from the record; then both generators stay as they are. */
      if (r->argc > 0 && numbers(p, r, 0, 1, v)) {
        TVN_SetRandomSeed(to_int(v[0]));
        p->st.random = (unsigned)to_int(v[0]);
        reapply(p); /* the grit patterns come from the seed */
      }
      break;
    case TVN_REC_DRAW_START:
      /* Read before the open stroke is ended, so a damaged DrawStart leaves that stroke running. */
      if (!numbers(p, r, 0, 3, v)) break;
      if (p->strokeOpen) {
        fprintf(p->log, "%s:%d: DrawStart inside the stroke of line %d; that stroke ends here\n", p->script->name,
                r->line, p->strokeLine);
        ++p->stats->problems;
        end_stroke(p, 1);
      }
      begin_stroke(p, r->line);
      path_open(p, p->opt->smooth);
      /* A negative pressure means that none is known yet. */
      if (v[2] >= 0) {
        tvn_path_add(&p->path, cx(p, v[0]), cy(p, v[1]), v[2]);
      } else {
        /* No pressure yet: the pen's first sample brings it. */
        p->pendingStart = 1;
        p->startX = cx(p, v[0]);
        p->startY = cy(p, v[1]);
      }
      break;
    case TVN_REC_SMOOTH_PLOT2: {
      if (!numbers(p, r, 0, 5, v)) break;
      int begin = v[3] != 0, end = v[4] != 0;
      if (!p->strokeOpen) {
        /* Begin and end markers without a stroke are passed over silently; only a real sample
           counts as a problem, such as one that follows a SelectBrush that ended its stroke. */
        if (!begin && !end) {
          fprintf(p->log, "%s:%d: pen sample outside a stroke; ignored\n", p->script->name, r->line);
          ++p->stats->problems;
        }
        break;
      }
      if (begin) {
        /* The smoothing starts afresh; a stroke that already has samples
         * goes on from its last one. */
        if (p->pathOpen && p->path.count > 1) {
          /* Copied out before the path is closed and begun again, since the samples belong to the
             path. A path with one sample or none is simply kept. */
          TvnPenSample last = p->path.samples[p->path.count - 1];
          path_close(p);
          path_open(p, p->opt->smooth);
          tvn_path_add(&p->path, last.x, last.y, last.p);
        } else if (!p->pathOpen) {
          path_open(p, p->opt->smooth);
        }
        break;
      }
      /* The marker's own coordinates are not painted. The stroke stays open until DrawStop, and a
         waiting start still gets its dab in end_stroke. */
      if (end) {
        path_close(p);
        break;
      }
      if (!p->pathOpen) path_open(p, p->opt->smooth);
      /* The start point borrows this sample's pressure. DrawStart 10, 20, -1 followed by a sample
         30, 40, 0.5 gives the path (10, 20) and then (30, 40), both at 0.5. */
      if (p->pendingStart) {
        tvn_path_add(&p->path, p->startX, p->startY, v[2]);
        p->pendingStart = 0;
      }
      tvn_path_add(&p->path, cx(p, v[0]), cy(p, v[1]), v[2]);
      break;
    }
    case TVN_REC_DRAW_STOP:
      /* An unreadable flag counts as keep, so the stroke is not lost; a readable 0 discards it. */
      if (!numbers(p, r, 0, 1, v)) v[0] = 1;
      if (!p->strokeOpen) {
        fprintf(p->log, "%s:%d: DrawStop without a stroke; ignored\n", p->script->name, r->line);
        ++p->stats->problems;
        break;
      }
      end_stroke(p, v[0] != 0);
      break;
    case TVN_REC_SELECT_BRUSH: {
      /* Starts at argument 1, because argument 0 is the brush name. */
      if (!numbers(p, r, 1, 2, v)) break;
      const TvnBrush *b = tvn_brush_find(r->argv[0]);
      /* With an unknown name nothing changes, and an open stroke goes on with the old brush. An
         invalid mix mode below is milder: the brush is still selected, with plain paint. */
      if (!b) {
        char shown[64];
        fprintf(p->log, "%s:%d: no brush \"%s\"; the brush stays \"%s\" (brushes: see tolvane paint --brushes)\n",
                p->script->name, r->line, tvn_script_clean(r->argv[0], shown, sizeof shown), p->st.brush->name);
        ++p->stats->problems;
        break;
      }
      int mode = to_int(v[0]), value = to_int(v[1]);
      if (mode != 0 && !tvn_brush_mix_mode_valid(mode)) {
        fprintf(p->log, "%s:%d: %d is not a brush mix mode; plain paint is used\n", p->script->name, r->line, mode);
        ++p->stats->problems;
        mode = 0;
      }
      /* Has to run before st changes: ending the path can still call on_dab and on_spacing, which
         would otherwise use the new brush. */
      end_stroke(p, 1);
      p->st.brush = b;
      p->st.mixMode = mode;
      p->st.mixValue = clampi(value, 0, 256);
      reapply(p);
      break;
    }
    case TVN_REC_SET_BRUSH_SIZE: {
      if (!numbers(p, r, 0, 1, v)) break;
      int size = to_int(v[0]);
      /* With a maximum of 256, size 300 becomes 256 and size 0 becomes 1. This is logged but not
         counted as a problem. An open stroke is not ended and goes on at the new size. */
      if (size < 1 || size > p->opt->maxBrush) {
        int held = clampi(size, 1, p->opt->maxBrush);
        fprintf(p->log, "%s:%d: brush size %d held to %d\n", p->script->name, r->line, size, held);
        size = held;
      }
      p->st.size = size;
      reapply(p);
      break;
    }
    case TVN_REC_SET_BRUSH_DENSITY:
      if (!numbers(p, r, 0, 1, v)) break;
      p->st.density = clampi(to_int(v[0]), 1, 256);
      TVN_SetDensity(p->st.density);
      break;
    case TVN_REC_SET_BRUSH_OPACITY:
      if (!numbers(p, r, 0, 1, v)) break;
      p->st.opacity = clampi(to_int(v[0]), 0, 100);
      /* An open stroke takes the new opacity at once. */
      if (p->strokeOpen && p->strokePaintLayer) TVN_CreatePaintLayer((float)p->st.opacity, 100.0f, "Normal");
      break;
    case TVN_REC_SET_COLOR:
      if (!numbers(p, r, 0, 3, v)) break;
      for (int k = 0; k < 3; ++k) p->st.color[k] = clampi(to_int(v[k]), 0, 255);
      TVN_SetColor(p->st.color[0], p->st.color[1], p->st.color[2]);
      break;
    case TVN_REC_SET_COLOR_BANKS: {
      if (!numbers(p, r, 0, 13, v)) break;
      int c[12];
      /* Argument 0 is the mix mode, so the twelve bank values start at v[1]. The single colour in
         st.color is left alone. */
      for (int k = 0; k < 12; ++k) c[k] = clampi(to_int(v[1 + k]), 0, 255);
      TVN_SetColorBanks(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11]);
      int mode = to_int(v[0]);
      /* Mode 0 changes the banks only and keeps the current mix mode, unlike SelectBrush, where 0
         selects plain paint. */
      if (mode != 0) {
        if (!tvn_brush_mix_mode_valid(mode)) {
          fprintf(p->log, "%s:%d: %d is not a brush mix mode; the mix mode is kept\n", p->script->name, r->line,
                  mode);
          ++p->stats->problems;
        } else {
          p->st.mixMode = mode;
          /* A stored mix value of 0 is sent as 256, so a mode set here after a SelectBrush with
             value 0 gets the top of the range. */
          TVN_SetMixMode(mode, p->st.mixValue > 0 ? p->st.mixValue : 256);
        }
      }
      break;
    }
    case TVN_REC_DAB:
      if (!numbers(p, r, 0, 3, v)) break;
      v[2] = v[2] < 0 ? 0 : v[2] > 1 ? 1 : v[2];
      if (p->strokeOpen) {
        /* A lone dab has no direction of travel, so it is given (1, 0), along the x axis. It
           bypasses the path and leaves that path's spacing untouched. */
        on_dab(p, cx(p, v[0]), cy(p, v[1]), v[2], 1, 0);
      } else {
        begin_stroke(p, r->line);
        on_dab(p, cx(p, v[0]), cy(p, v[1]), v[2], 1, 0);
        end_stroke(p, 1);
      }
      break;
    case TVN_REC_LINE2: {
      if (!numbers(p, r, 0, 4, v)) break;
      int own = piece_begin(p, r->line);
      path_open(p, 0);
      /* The record has no pressure, so both ends get full pressure. */
      tvn_path_add(&p->path, cx(p, v[0]), cy(p, v[1]), 1.0);
      tvn_path_add(&p->path, cx(p, v[2]), cy(p, v[3]), 1.0);
      piece_end(p, own);
      break;
    }
    case TVN_REC_SPLINE:
      if (numbers(p, r, 0, 8, v)) record_spline(p, r, v);
      break;
    case TVN_REC_ROTATE_BRUSH:
      if (!numbers(p, r, 0, 4, v)) break;
      p->st.rotate = v[0] != 0;
      p->st.angle = v[1];
      p->st.follow = v[2] != 0;
      /* Only the size of the jitter matters: -15 and 15 degrees give the same setting. */
      p->st.jitter = fabs(v[3]);
      if (!p->st.rotate) TVN_SetRotateBrushMode(0, 0);
      break;
    /* Known records without an action here, such as Filter. The reader has already stepped over
       their arguments, so the next record is found in the right place, and an open stroke stays
       open. */
    default:
      skip(p, r, "not replayed by this host");
      break;
  }
}

void tvn_paint_prepare_page(void) {
  /* One buffer for the smear's paint and one for the image brush. */
  TVN_SetBlendBufferCount(2);
}

int tvn_paint_replay(const char *text, size_t length, const char *name, const TvnPaintOptions *opt,
                     TvnPaintStats *stats) {
  /* Lets the rest of the function count without testing for NULL when the caller wants no figures. */
  TvnPaintStats local;
  if (!stats) stats = &local;
  memset(stats, 0, sizeof *stats);
  FILE *log = opt->log ? opt->log : stderr;
  TvnScript script;
  if (!tvn_script_open(&script, text, length, name, log)) {
    fprintf(stderr, "tolvane: out of memory\n");
    return 0;
  }
  Painter p;
  memset(&p, 0, sizeof p);
  p.script = &script;
  p.opt = opt;
  p.stats = stats;
  p.log = log;
  p.st.brush = tvn_brush_default();
  /* The starting size is 12 pixels, or the page's maximum if that is smaller: a maximum of 8 gives
     8. */
  p.st.size = opt->maxBrush < 12 ? opt->maxBrush : 12;
  p.st.opacity = 100;
  p.st.density = 256;
  p.st.maxSize = opt->maxBrush;
  p.pageW = TVN_GetPageWidth();
  p.pageH = TVN_GetPageHeight();
  TVN_SetLayer(opt->slot);
  TVN_SetColor(0, 0, 0);
  /* Drops any earlier engine error, which would otherwise be blamed on the first record. */
  tvn_cli_clear_error();
  reapply(&p);

  int ok = 1;
  TvnRecord r;
  /* r points into the script's own text, so records and their arguments are valid only until
     tvn_script_close. */
  while (tvn_script_next(&script, &r)) {
    ++stats->records;
    replay_record(&p, &r);
    char what[96];
    snprintf(what, sizeof what, "%s:%d: %s", script.name, r.line, r.info->keyword);
    /* Checked after every record so that the message names the record that failed. The replay
       stops there, and what was painted before it remains on the page. */
    if (tvn_cli_engine_failed(what)) {
      ok = 0;
      break;
    }
  }
  if (ok && p.strokeOpen) {
    fprintf(log, "%s: the stroke of line %d has no DrawStop; it is kept\n", script.name, p.strokeLine);
    ++stats->problems;
    end_stroke(&p, 1);
    ok = !tvn_cli_engine_failed(script.name);
  }
  /* Needed after an engine error, which leaves the stroke and perhaps its path open. After a
     normal run the path is already closed and this does nothing. */
  path_close(&p);
  /* Only a script that began with a format number is expected to finish with ScriptEnd;
     hand-written ones without the header get no message. */
  if (ok && script.format && !script.sawEnd)
    fprintf(log, "%s: no ScriptEnd: the recording stopped early; everything up to line %d was replayed\n",
            script.name, script.count);
  /* Adds the problems counted by the reader, such as unknown records and bad numbers, to those
     counted during the replay. */
  stats->problems += script.problems;
  tvn_script_close(&script);
  return ok;
}

/* ---- The command --------------------------------------------------------- */

void tvn_cli_paint_usage(FILE *out) {
  fprintf(out,
          "usage: tolvane paint STROKES.srp -o OUT.png [options]\n"
          "  Replays a paint script (strokes, brushes, colours; see docs/paint-script.md)\n"
          "  on a layer over a plain background and writes the page view.\n"
          "  --size WxH          page size (default 640x480)\n"
          "  --background R,G,B  background colour (default 255,255,255)\n"
          "  --image IN.png      paint over this picture (the page takes its size); an\n"
          "                      OpenRaster document (.ora) keeps its layers, and the\n"
          "                      strokes go to its selected (else topmost) layer\n"
          "  -o OUT.ora          write the layers as an OpenRaster document instead of the view\n"
          "  --max-brush N       largest brush side (default 256)\n"
          "  --straight          join pen samples by straight lines instead of curves\n"
          "  --undo N            undo the last N strokes before writing\n"
          "  --show-mask         tint the areas the selection mask protects\n"
          "  --brushes           list the built-in brushes and exit\n"
          "  --tablet            instead of STROKES, paint what is drawn on a pressure tablet\n"
          "                      (the first /dev/input device with pressure) for --seconds\n"
          "  --tablet-device P   the tablet's evdev device (implies --tablet)\n"
          "  --tablet-packets F  replay \"status x y pressure\" lines through the scripted tablet\n"
          "  --seconds N         how long to read the tablet (default 10)\n");
}

/* Returns the whole file in a malloc'd buffer that the caller frees, or NULL when opening, reading
   or allocating fails. The text is not NUL-terminated; length gives its end. The buffer starts at
   65536 bytes and doubles when full, so a file of 100000 bytes ends up in 131072. */
static char *read_file(const char *path, size_t *length) {
  FILE *f = fopen(path, "rb");
  if (!f) return NULL;
  size_t cap = 1 << 16, n = 0;
  char *buf = malloc(cap);
  while (buf) {
    if (n == cap) {
      char *grown = realloc(buf, cap * 2);
      if (!grown) {
        /* A failed realloc leaves the old block allocated, so it is freed here; the NULL then
           becomes the result. */
        free(buf);
        buf = NULL;
        break;
      }
      buf = grown;
      cap *= 2;
    }
    size_t got = fread(buf + n, 1, cap - n, f);
    n += got;
    if (got == 0) break;
  }
  int failed = ferror(f);
  fclose(f);
  if (failed) {
    free(buf);
    return NULL;
  }
  *length = n;
  return buf;
}

/* Returns the exit code: 0 for success, 1 when reading, painting or writing fails, 2 for wrong
   usage. Options start at argv[2]. */
int tvn_cli_paint(int argc, char **argv) {
  const char *script = NULL, *out = NULL, *image = NULL;
  int w = 640, h = 480, sized = 0, bg[3] = {255, 255, 255}, maxBrush = 256, smooth = 1, undo = 0, showMask = 0;
  int tablet = 0;
  TvnTabletOptions tabletOpt = {NULL, NULL, 10.0, 24};
  for (int i = 2; i < argc; ++i) {
    const char *a = argv[i];
    /* NULL after the last argument. An option that lacks its value then matches none of its
       branches and is reported as unknown. A lone "-" is taken as a file name. */
    const char *next = i + 1 < argc ? argv[i + 1] : NULL;
    if (strcmp(a, "--brushes") == 0) {
      printf("built-in brushes (SelectBrush NAME MIXMODE MIXVALUE):\n");
      tvn_brush_print_list(stdout);
      return 0;
    } else if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
      tvn_cli_paint_usage(stdout);
      return 0;
    } else if (strcmp(a, "-o") == 0 && next) {
      out = argv[++i];
    } else if (strcmp(a, "--size") == 0 && next) {
      if (!tvn_parse_size(argv[++i], &w, &h)) {
        fprintf(stderr, "tolvane paint: --size wants WxH with sides 1..%d\n", TVN_MAX_PAGE_SIDE);
        return 2;
      }
      sized = 1;
    } else if (strcmp(a, "--background") == 0 && next) {
      if (!tvn_parse_rgb(argv[++i], bg)) {
        fprintf(stderr, "tolvane paint: --background wants R,G,B with components 0..255\n");
        return 2;
      }
    } else if (strcmp(a, "--image") == 0 && next) {
      image = argv[++i];
    } else if (strcmp(a, "--max-brush") == 0 && next) {
      if (!tvn_parse_int(argv[++i], &maxBrush) || maxBrush < 1 || maxBrush > 1000) {
        fprintf(stderr, "tolvane paint: --max-brush wants 1..1000\n");
        return 2;
      }
    } else if (strcmp(a, "--straight") == 0) {
      smooth = 0;
    } else if (strcmp(a, "--undo") == 0 && next) {
      if (!tvn_parse_int(argv[++i], &undo) || undo < 0) {
        fprintf(stderr, "tolvane paint: --undo wants a count\n");
        return 2;
      }
    } else if (strcmp(a, "--show-mask") == 0) {
      showMask = 1;
    } else if (strcmp(a, "--tablet") == 0) {
      tablet = 1;
    } else if (strcmp(a, "--tablet-device") == 0 && next) {
      tablet = 1;
      tabletOpt.device = argv[++i];
    } else if (strcmp(a, "--tablet-packets") == 0 && next) {
      tablet = 1;
      tabletOpt.packets = argv[++i];
    } else if (strcmp(a, "--seconds") == 0 && next) {
      if (!tvn_parse_double(argv[++i], &tabletOpt.seconds) || tabletOpt.seconds < 0 || tabletOpt.seconds > 3600) {
        fprintf(stderr, "tolvane paint: --seconds wants 0..3600\n");
        return 2;
      }
    } else if (a[0] == '-' && a[1] != '\0') {
      fprintf(stderr, "tolvane paint: unknown option %s\n", a);
      tvn_cli_paint_usage(stderr);
      return 2;
    } else if (!script) {
      script = a;
    } else {
      fprintf(stderr, "tolvane paint: one stroke file only (%s)\n", a);
      return 2;
    }
  }
  /* Exactly one source of strokes is required, either a file or the tablet, and an output in
     either case. */
  if ((!script && !tablet) || (script && tablet) || !out) {
    tvn_cli_paint_usage(stderr);
    return 2;
  }
  size_t length = 0;
  char *text = tablet ? tvn_tablet_record(&tabletOpt, &length) : read_file(script, &length);
  if (tablet && !text) return 1;
  /* From here on this is just the name shown in log lines. */
  if (tablet) script = "tablet";
  if (!text) {
    fprintf(stderr, "tolvane paint: cannot read %s\n", script);
    return 1;
  }
  uint8_t *picture = NULL;
  /* A document is opened later by the engine side, while a plain picture is decoded now, because
     its size decides the page size. */
  const int document = image && tvn_document_is_ora(image);
  if (image && !document) {
    int iw, ih;
    picture = tvn_image_read_rgba(image, &iw, &ih);
    if (!picture) {
      free(text);
      return 1;
    }
    if (sized && (iw != w || ih != h))
      fprintf(stderr, "tolvane paint: the page takes the size of %s (%dx%d)\n", image, iw, ih);
    w = iw;
    h = ih;
  }

  double t0 = tvn_seconds();
  int slot = 2, ok;
  if (document) {
    /* The strokes go to the document's current layer (its selected or
     * topmost one). */
    ok = tvn_document_open(image, maxBrush);
    if (ok) {
      if (sized) fprintf(stderr, "tolvane paint: the page takes the size of %s\n", image);
      w = TVN_GetPageWidth();
      h = TVN_GetPageHeight();
      /* The replay paints on this layer instead of the fixed layer 2 of a new page. */
      slot = TVN_GetLayerNum();
      TVN_SetUndoLevels(100);
      TVN_SetUndoMB(256);
      tvn_paint_prepare_page();
    }
  } else {
    tvn_cli_clear_error();
    TVN_CreateImage(NULL, w, h, maxBrush, 0);
    TVN_SetUndoLevels(100);
    TVN_SetUndoMB(256);
    TVN_CalculateAlphaSmoothLum4Values();
    TVN_CreateLayer(1, w, h);
    TVN_SetLayerOptions(1, 1, 0, 100.0f, "Normal");
    TVN_ClearLayer(1, bg[0], bg[1], bg[2], 255);
    /* The picture covers the background on layer 1, and the strokes go to layer 2 above it. The
       row length is in bytes, four per pixel: 2560 for a width of 640. */
    if (picture) TVN_LoadRGBA32Layer(picture, w * 4, 1, 0, 0, w, h, 0);
    TVN_CreateLayer(2, w, h);
    TVN_SetLayerOptions(2, 1, 0, 100.0f, "Normal");
    TVN_SetLayer(2);
    tvn_paint_prepare_page();
    free(picture);
    ok = !tvn_cli_engine_failed("making the page");
  }

  TvnPaintStats stats;
  TvnPaintOptions opt = {slot, maxBrush, smooth, stderr};
  if (ok) ok = tvn_paint_replay(text, length, script, &opt, &stats);
  free(text);
  if (ok) {
    /* Stops early when the engine has nothing left to undo, so N may be larger than the number of
       strokes. */
    for (int i = 0; i < undo && TVN_CanUndo(); ++i) TVN_Undo();
    if (showMask) {
      TVN_SetMaskOptions(255, 60, 60, 255, 140, 140, 0);
      TVN_DisplayMask(1);
    }
    ok = !tvn_cli_engine_failed("undo");
  }
  if (ok) {
    fprintf(stderr, "paint: %ld records, %ld strokes, %ld dabs, %ld skipped, %ld problems (%.2f s)\n",
            stats.records, stats.strokes, stats.dabs, stats.skipped, stats.problems, tvn_seconds() - t0);
    /* An OpenRaster output keeps the layers; a picture is the page view. */
    if (tvn_document_is_ora(out)) {
      ok = tvn_document_save(out);
    } else {
      TvnZoom one = {1, 1.0f};
      ok = tvn_render_page_png(out, one);
    }
    if (ok) fprintf(stderr, "wrote %s (%dx%d)\n", out, w, h);
  }
  /* Reached after failures from page making onward as well, so the page is released on those paths
     too. */
  TVN_DeleteImage();
  return ok ? 0 : 1;
}
