/*
 * The file commands: convert, thumbnail, animate and pdf. Each takes argv
 * as main has it (the command at argv[1]) and returns the exit status.
 */
#ifndef TVN_CLI_FILE_COMMANDS_H
#define TVN_CLI_FILE_COMMANDS_H

int tvn_cli_convert(int argc, char **argv);
int tvn_cli_thumbnail(int argc, char **argv);
int tvn_cli_animate(int argc, char **argv);
int tvn_cli_pdf(int argc, char **argv);

#endif
