/*
 * PNG files for the command-line host. The engine's own image readers serve
 * layers; the host reads and writes its input and output pictures itself so
 * that every command works on plain 8-bit RGBA memory.
 */
#ifndef TVN_CLI_PNG_IO_H
#define TVN_CLI_PNG_IO_H

#include <stdint.h>

/* Reads any PNG as 8-bit RGBA (16-bit channels keep their high byte, grey and
 * palette images are expanded, a missing alpha is opaque). Returns a malloc'd
 * buffer of w x h x 4 bytes, or NULL with a message on stderr. */
uint8_t *tvn_png_read_rgba(const char *path, int *w, int *h);

/* Writes w x h pixels of 8-bit RGBA (channels 4) or RGB (channels 3), rows
 * packed. Returns 1 on success, 0 with a message on stderr. */
int tvn_png_write(const char *path, const uint8_t *pixels, int w, int h, int channels);

#endif
