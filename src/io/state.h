// State of the import and export calls: the JPEG quality the file writers
// use, the one open AVI and the one open animated GIF.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/imaging/codecs.h"
#include "platform/system/avi_writer.h"

namespace tvn {

// Quality of the JPEGs written by the buffer writers and the page savers.
constexpr int32_t kDefaultJpegQuality = 97;
extern int32_t JpegWriteQuality;

// The open AVI: its writer (none when closed), the frame period in
// milliseconds, the page size remembered at creation, the failed flag and
// the frames written.
struct AviHandle {
  std::unique_ptr<sys::AviWriter> writer;
  int32_t period = 0;
  int32_t pageWidth = 0, pageHeight = 0;
  bool failed = false;
  int32_t frames = 0;
};
extern AviHandle Avi;
// Encoder the next AVI uses (a libavcodec encoder name).
extern std::string AviCodecName;

// The open animated GIF.
struct GifState {
  imaging::FileDest dest;
  std::unique_ptr<imaging::MultiGifWriter> writer;
  int32_t width = 0, height = 0;
  int32_t delay = 0;  // hundredths of a second
  uint8_t palette[1024] = {};
};
extern GifState Gif;

}  // namespace tvn
