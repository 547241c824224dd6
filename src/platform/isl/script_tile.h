// A texture script rendered into a picture of the script's own size, the
// one sequence every caller of the library's script calls runs: load, read
// the header, render. A script that cannot be loaded or run is reported to
// the message sink with the library's reason, so every texture row and tool
// tells the user the same way.
#pragma once
#include <cstdint>
#include <vector>

namespace tvn::isl {

// A picture of its own size, 4 bytes a pixel (row stride w x 4).
struct ScriptTile {
  std::vector<uint8_t> px;
  int32_t w = 0, h = 0;
  bool empty() const { return px.empty(); }
};

// Renders the script at `path` inside the caller's bracket: its picture in
// the library's B, G, R, A order, or an empty tile when the script cannot
// be loaded or run (reported to the message sink) or its size is out of
// range.
ScriptTile render_script_tile(const char* path);

}  // namespace tvn::isl
