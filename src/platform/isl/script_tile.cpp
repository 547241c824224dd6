/*
 * Loads a script into the library, reads the picture size from its header and renders it at that
 * size, reporting failed calls to the message sink.
 */
#include "platform/isl/script_tile.h"

#include <cstring>
#include <string>

#include "platform/isl/isl.h"
#include "platform/system/message_sink.h"

namespace tvn::isl {

namespace {

void report_failure(const char* path) {
  const char* why = last_error();
  std::string text = std::string("Cannot render the texture script \"") + (path ? path : "") + "\"";
  if (why && *why) text += std::string(": ") + why;
  sys::show_message("Texture Script Error", text.c_str());
}

}  // namespace

ScriptTile render_script_tile(const char* path) {
  ScriptTile tile;
  if (!path || !*path || !load_script_from_file(path)) {
    report_failure(path);
    return tile;
  }
  init_buffers();
  uint8_t header[kHeaderBytes] = {};
  if (!read_script_header_from_file(path, header)) {
    report_failure(path);
    return tile;
  }
  int32_t sw = 0, sh = 0;
  std::memcpy(&sw, header + 16, 4);
  std::memcpy(&sh, header + 20, 4);
  // A size out of range gives the empty tile without a message. The check has to come before the
  // sides are multiplied for the allocation.
  if (sw <= 0 || sh <= 0 || sw > kMaxSide || sh > kMaxSide) return tile;
  tile.px.assign(size_t(sw) * size_t(sh) * 4, 0);
  if (!execute_script(tile.px.data())) {
    report_failure(path);
    tile.px.clear();
    return tile;
  }
  // Set last, so a failed run leaves both sides at 0.
  tile.w = sw;
  tile.h = sh;
  return tile;
}

}  // namespace tvn::isl
