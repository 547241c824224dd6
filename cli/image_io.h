/*
 * Picture files for the command-line host, through the engine's own file
 * entry points only: every command reads whatever the engine reads and
 * writes the format its output's extension names.
 */
#ifndef TVN_CLI_IMAGE_IO_H
#define TVN_CLI_IMAGE_IO_H

#include <stdint.h>

/* Reads any picture the engine decodes as 8-bit RGBA. Returns a malloc'd
 * buffer of w x h x 4 bytes, or NULL after a message on stderr that names
 * the file and the engine's last-error text when it recorded one. */
uint8_t *tvn_image_read_rgba(const char *path, int *w, int *h);

/* Writes w x h pixels of 8-bit RGBA (channels 4) or RGB (channels 3), rows
 * packed, in the format of the path's extension: .png .jpg/.jpeg .tif/.tiff
 * .bmp .tga .pcx .psd .gif .emf. Formats without alpha drop it; .tga and
 * .tif always carry it. quality (1..100, JPEG) and dpi 0 take the defaults
 * set by tvn_image_set_defaults (97 and none at first). Returns 1, or 0
 * after a message on stderr. */
int tvn_image_write(const char *path, const uint8_t *pixels, int w, int h, int channels, int quality, int dpi);

/* Defaults for the writes whose quality or dpi is 0 (the --quality and
 * --dpi options every command takes). */
void tvn_image_set_defaults(int quality, int dpi);

/* The extensions tvn_image_write knows, for usage texts. */
#define TVN_IMAGE_EXTENSIONS ".png .jpg .tif .bmp .tga .pcx .psd .gif"

#endif
