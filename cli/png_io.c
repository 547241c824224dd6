/*
 * Moves pictures between PNG files and packed 8-bit memory through libpng. The reader has libpng
 * convert every colour type to RGBA while decoding, so callers handle one layout; the writer takes
 * RGB or RGBA rows as they are. In both, a libpng error jumps back to the setjmp test, which
 * releases what is held, prints a message and returns the failure value.
 */
#include "png_io.h"

#include <png.h>
#include <stdio.h>
#include <stdlib.h>

#include "tolvane.h"

uint8_t *tvn_png_read_rgba(const char *path, int *w, int *h) {
  FILE *f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "tolvane: cannot open %s\n", path);
    return NULL;
  }
  /* The NULL handlers select libpng's defaults, whose error path ends in the longjmp caught below. */
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png ? png_create_info_struct(png) : NULL;
  /* volatile: the buffer pointer must survive libpng's longjmp. */
  uint8_t *volatile pixels = NULL;
  png_bytep *volatile rows = NULL;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, NULL);
    fclose(f);
    free(pixels);
    free(rows);
    fprintf(stderr, "tolvane: %s is not a readable PNG file\n", path);
    return NULL;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  int type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
  /* Checked before allocating: at 10000 x 10000 the pixels already take 400,000,000 bytes. */
  if (width == 0 || height == 0 || width > TVN_MAX_PAGE_SIDE || height > TVN_MAX_PAGE_SIDE) {
    png_destroy_read_struct(&png, &info, NULL);
    fclose(f);
    fprintf(stderr, "tolvane: %s is %ux%u; sides of 1..%d pixels are supported\n", path, (unsigned)width,
            (unsigned)height, TVN_MAX_PAGE_SIDE);
    return NULL;
  }
  /* 16-bit channels keep their high byte, as the engine converts. */
  if (depth == 16) png_set_strip_16(png);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  /* Adds an opaque alpha byte only where the image still has none. All transforms must be set
     before png_read_update_info, so that each decoded row is width * 4 bytes, matching stride. */
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  size_t stride = (size_t)width * 4;
  pixels = malloc(stride * height);
  rows = malloc(sizeof(png_bytep) * height);
  /* png_error jumps to the cleanup above, which frees whichever buffer was obtained. */
  if (!pixels || !rows) png_error(png, "out of memory");
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels + y * stride;
  png_read_image(png, rows);
  png_read_end(png, NULL);
  png_destroy_read_struct(&png, &info, NULL);
  fclose(f);
  free(rows);
  *w = (int)width;
  *h = (int)height;
  /* The caller frees this buffer; w and h are written only on this successful path. */
  return pixels;
}

int tvn_png_write(const char *path, const uint8_t *pixels, int w, int h, int channels) {
  FILE *f = fopen(path, "wb");
  if (!f) {
    fprintf(stderr, "tolvane: cannot open %s for writing\n", path);
    return 0;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png ? png_create_info_struct(png) : NULL;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    fprintf(stderr, "tolvane: writing %s failed\n", path);
    return 0;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8,
               channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  /* The cast comes first so that the whole offset is computed in size_t. */
  for (int y = 0; y < h; ++y) png_write_row(png, (png_const_bytep)(pixels + (size_t)y * w * channels));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  /* Buffered bytes may reach the disk only here, so a full disk can first show up as a failing
     fclose. */
  if (fclose(f) != 0) {
    fprintf(stderr, "tolvane: writing %s failed\n", path);
    return 0;
  }
  return 1;
}
