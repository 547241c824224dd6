/*
 * `tolvane ora`: OpenRaster documents from layer pictures and back.
 *   tolvane ora pack LAYER.png... -o DOC.ora   (bottom layer first)
 *   tolvane ora unpack DOC.ora DIR
 */
#ifndef TVN_CLI_ORA_COMMAND_H
#define TVN_CLI_ORA_COMMAND_H

#include <stdio.h>

int tvn_cli_ora(int argc, char **argv);
void tvn_cli_ora_usage(FILE *out);

#endif
