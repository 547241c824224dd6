/*
 * `tolvane edit IN OUT OP...`: loads a picture into a page, applies page
 * geometry, fills, selections, shapes, text, gradients and catalogue effects
 * in the order given, and writes the flattened page.
 */
#ifndef TVN_CLI_EDIT_COMMAND_H
#define TVN_CLI_EDIT_COMMAND_H

#include <stdio.h>

void tvn_cli_edit_usage(FILE *out);
/* argv[0] is "edit". Returns the process exit code. */
int tvn_cli_edit(int argc, char **argv);

#endif
