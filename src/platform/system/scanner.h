// Scanners and cameras through SANE.
#pragma once
#include <cstdint>
#include <string>

namespace tvn::sys {

// True when SANE starts and lists at least one local device.
bool scanner_available();
// The device acquisitions use: `name` when it is listed, else (empty name)
// the first device listed. False, keeping the previous choice, when SANE
// does not start or no such device exists.
bool scanner_select(const std::string& name);
// The name chosen by the last successful selection (empty: none yet).
const std::string& scanner_selected();

// One picture from the selected device (the first device when none was
// selected): a malloc'd RGBA32 buffer with alpha 255, or null when SANE or
// the device is missing, the device fails or reports a format the engine
// cannot read, the picture is larger than the page limit, or the user
// pressed Escape (the scan is cancelled). Progress in steps of 10 percent
// goes to the message sink as debugger output.
uint8_t* scanner_acquire(int32_t* width, int32_t* height);

}  // namespace tvn::sys
