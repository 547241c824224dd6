/*
 * `tolvane effects` and `tolvane effect`: the named-effect catalogue and one
 * effect run on a picture.
 */
#ifndef TVN_CLI_EFFECT_COMMAND_H
#define TVN_CLI_EFFECT_COMMAND_H

#include <stdio.h>

/* Both take argv[0] = the command's own name ("effects", "effect"). */
/* Lists the catalogue: index, whether this build implements the effect, name. */
int tvn_cli_effects(int argc, char **argv);
/* Runs one effect on IN.png and writes OUT.png. */
int tvn_cli_effect(int argc, char **argv);
void tvn_cli_effect_usage(FILE *out);

#endif
