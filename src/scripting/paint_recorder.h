// The paint-script recorder: the paint_ functions of a filter script write
// drawing commands to a text file that the host replays with its own tools.
// The engine paints nothing for them.
//
// The file is StartDir followed by "scripts/luapaint.srp". Every item (a
// keyword or one argument) is one line ending in CR LF, the line end of the
// format wherever it is written; a line feed inside a string argument
// becomes CR LF too, so such a string spans two lines.
#pragma once
#include <cstdio>

namespace tvn {

// The name under the start directory.
constexpr const char kPaintScriptName[] = "scripts/luapaint.srp";

// The open paint script, or null.
extern std::FILE* PaintScriptFile;

// Closes the paint script without its end record, if one is open.
void ClosePaintScript();

}  // namespace tvn
