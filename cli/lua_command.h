/*
 * `tolvane lua`: runs a Lua filter script on a picture.
 */
#ifndef TVN_CLI_LUA_COMMAND_H
#define TVN_CLI_LUA_COMMAND_H

#include <stdio.h>

typedef struct TvnLuaArgs {
  int variant;
  int sliders[6];
  int styles[2];
  int flags[6];
} TvnLuaArgs;

/* Runs the filter on the current layer as a desktop host does: fresh
 * processing buffers from the layer, the run, the buffers released. Script
 * errors (Lua's message, shown as "Lua Script Error") and engine errors are
 * printed; returns 1 when the script ran to its end. */
int tvn_lua_run_on_current_layer(const char *script, const TvnLuaArgs *args);

int tvn_cli_lua(int argc, char **argv);
void tvn_cli_lua_usage(FILE *out);

#endif
