// AVI files through libavformat and libavcodec: one video stream whose
// frame rate is 1000 / period frames a second, every frame a key frame,
// written to a temporary file that replaces the destination when the
// video is closed with at least one frame in it.
#pragma once
#include <cstdint>
#include <memory>

namespace tvn::sys {

// The encoder every common player opens in an AVI.
constexpr const char* kDefaultAviCodec = "mjpeg";

class AviWriter {
 public:
  virtual ~AviWriter() = default;
  // Sets up the stream for w x h frames with the named libavcodec encoder
  // (null or empty: the default). False when the encoder does not exist,
  // cannot take the size, or the header cannot be written.
  virtual bool create_stream(int w, int h, const char* codec) = 0;
  virtual bool has_stream() const = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Appends one frame of packed R, G, B rows (rowBytes apart, top row
  // first) of the stream's size.
  virtual bool write_frame(const uint8_t* rgb, int rowBytes) = 0;
  // Writes the index and trailer and puts the file in place; false (and
  // the destination left as it was) when nothing or not all was written.
  virtual bool close() = 0;
};

// Null when the destination's folder cannot take the file. periodMs is the
// time a frame shows (at least 1).
std::unique_ptr<AviWriter> open_avi(const char* path, int periodMs);

}  // namespace tvn::sys
