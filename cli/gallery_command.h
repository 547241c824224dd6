/*
 * `tolvane gallery`: a contact sheet of the whole effect catalogue, every
 * available effect run with its default settings on one picture.
 */
#ifndef TVN_CLI_GALLERY_COMMAND_H
#define TVN_CLI_GALLERY_COMMAND_H

#include <stdio.h>

/* argv[0] = "gallery". */
int tvn_cli_gallery(int argc, char **argv);
void tvn_cli_gallery_usage(FILE *out);

#endif
