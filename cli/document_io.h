/*
 * Documents for the command-line host: a page opened from an OpenRaster
 * document (.ora) or from a picture, and saved back as either. Every
 * command that takes a page in or out goes through these two calls, so
 * .ora works wherever a picture does.
 */
#ifndef TVN_CLI_DOCUMENT_IO_H
#define TVN_CLI_DOCUMENT_IO_H

/* 1 when the path ends in ".ora" (any case). */
int tvn_document_is_ora(const char *path);

/* Makes the page from the file (maxBrush: the page's largest brush side).
 * An OpenRaster document brings its layers, options and names; its selected
 * layer (else the topmost) is the current one. A picture becomes one layer:
 * the background (slot 1) when it is opaque, else slot 2 over an empty
 * background. Returns 1, or 0 after a message on stderr naming the file
 * and the engine's reason. */
int tvn_document_open(const char *path, int maxBrush);

/* The page to the file: an OpenRaster document for ".ora" (every layer),
 * any other extension the flattened page as a picture. Returns 1, or 0
 * after a message on stderr. */
int tvn_document_save(const char *path);

/* The highest non-empty slot among 1..271, 0 when every slot is empty. */
int tvn_document_top_slot(void);

#endif
