/*
 * The commands that reach the system through the engine: screen capture,
 * scanning and the clipboard.
 */
#ifndef TVN_CLI_SYSTEM_COMMANDS_H
#define TVN_CLI_SYSTEM_COMMANDS_H

int tvn_cli_capture(int argc, char **argv);
int tvn_cli_scan(int argc, char **argv);
int tvn_cli_clipboard(int argc, char **argv);

/* Writes the engine's import image (NewRGBA) as an RGBA PNG; 1 on success,
 * 0 after a message. */
int tvn_write_new_rgba_png(const char *path);
/* 1 when DISPLAY names a display, else 0 after "tolvane CMD: no X display". */
int tvn_require_display(const char *cmd);

#endif
