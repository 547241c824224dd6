// AVI writing on libavformat / libavcodec, through a custom I/O context on
// a FileDest so that the video appears under its name only when complete.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <sys/types.h>

#include <cstdio>
#include <cstring>

#include "platform/imaging/codecs.h"
#include "platform/system/avi_writer.h"

namespace tvn::sys {
namespace {

constexpr int kIoBufferSize = 1 << 16;

// A short write is returned as an I/O error, which the AVIOContext keeps in its error field for
// close() to find.
int WritePacket(void* opaque, uint8_t* buf, int size) {
  FILE* f = static_cast<FILE*>(opaque);
  return std::fwrite(buf, 1, size_t(size), f) == size_t(size) ? size : AVERROR(EIO);
}

// With AVSEEK_SIZE libavformat asks for the file's length, not a move, so the position is restored
// after measuring. AVSEEK_FORCE is masked out because fseeko knows only the plain whence values.
int64_t Seek(void* opaque, int64_t offset, int whence) {
  FILE* f = static_cast<FILE*>(opaque);
  if (whence & AVSEEK_SIZE) {
    const off_t here = ftello(f);
    if (here < 0 || fseeko(f, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(f);
    fseeko(f, here, SEEK_SET);
    return end;
  }
  if (fseeko(f, off_t(offset), whence & ~AVSEEK_FORCE) != 0) return -1;
  return ftello(f);
}

// Calls go open, create_stream, write_frame for each picture, then close. Destroying the object
// without close frees the libav objects but writes no trailer.
class LibavAvi final : public AviWriter {
 public:
  // The period becomes the denominator of the frame rate, so it must not be 0.
  explicit LibavAvi(int period) : period_(period < 1 ? 1 : period) {}
  ~LibavAvi() override { release(); }

  bool open(const char* path) {
    // The libraries' messages never reach the host's terminal.
    av_log_set_level(AV_LOG_QUIET);
    if (!dest_.open(path)) return false;
    if (avformat_alloc_output_context2(&fmt_, nullptr, "avi", nullptr) < 0 || !fmt_) return false;
    auto* buf = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buf) return false;
    // From here the buffer belongs to the I/O context, which is why only the failure path below
    // frees it directly.
    io_ = avio_alloc_context(buf, kIoBufferSize, 1, dest_.file(), nullptr, WritePacket, Seek);
    if (!io_) {
      av_free(buf);
      return false;
    }
    fmt_->pb = io_;
    fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
  }

  bool create_stream(int w, int h, const char* codecName) override {
    // There is one stream per file: once stream_ is set, even by a call that failed later, another
    // call is refused.
    if (stream_ || w <= 0 || h <= 0 || w > imaging::kMaxPictureSide || h > imaging::kMaxPictureSide) return false;
    const AVCodec* codec = avcodec_find_encoder_by_name(codecName && *codecName ? codecName : kDefaultAviCodec);
    if (!codec || codec->type != AVMEDIA_TYPE_VIDEO) return false;
    stream_ = avformat_new_stream(fmt_, nullptr);
    enc_ = avcodec_alloc_context3(codec);
    if (!stream_ || !enc_) return false;
    enc_->width = w;
    enc_->height = h;
    // One tick lasts one frame, so a frame's pts is simply its number. A period of 40 gives ticks
    // of 40/1000 s and 1000/40 = 25 frames a second.
    enc_->time_base = AVRational{period_, 1000};
    enc_->framerate = AVRational{1000, period_};
    enc_->gop_size = 0;  // every frame a key frame
    enc_->max_b_frames = 0;
    // The encoder's first listed format is the fallback; the loop takes the first one listed that
    // keeps colour at full resolution, which 4:2:0 does not.
    enc_->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    for (const AVPixelFormat* p = codec->pix_fmts; p && *p != AV_PIX_FMT_NONE; ++p)
      if (*p == AV_PIX_FMT_YUVJ444P || *p == AV_PIX_FMT_YUV444P || *p == AV_PIX_FMT_BGR24) {
        enc_->pix_fmt = *p;
        break;
      }
    // A fixed, high quality rather than a bit rate.
    enc_->flags |= AV_CODEC_FLAG_QSCALE;
    enc_->global_quality = FF_QP2LAMBDA * 2;
    // Has to be set before avcodec_open2, since the encoder decides there where its headers go.
    if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc_, codec, nullptr) < 0) return false;
    if (avcodec_parameters_from_context(stream_->codecpar, enc_) < 0) return false;
    stream_->time_base = enc_->time_base;
    stream_->avg_frame_rate = enc_->framerate;
    stream_->r_frame_rate = enc_->framerate;
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!frame_ || !packet_) return false;
    frame_->format = enc_->pix_fmt;
    frame_->width = w;
    frame_->height = h;
    if (av_frame_get_buffer(frame_, 0) < 0) return false;
    sws_ = sws_getContext(w, h, AV_PIX_FMT_RGB24, w, h, enc_->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws_) return false;
    if (avformat_write_header(fmt_, nullptr) < 0) return false;
    // Set only after every step has succeeded; write_frame and the trailer in close() depend on
    // it.
    headerWritten_ = true;
    return true;
  }

  bool has_stream() const override { return headerWritten_; }
  int width() const override { return enc_ ? enc_->width : 0; }
  int height() const override { return enc_ ? enc_->height : 0; }

  bool write_frame(const uint8_t* rgb, int rowBytes) override {
    if (!headerWritten_ || !rgb || rowBytes < enc_->width * 3) return false;
    // The encoder may still hold a reference to the previous picture's buffer; this gives the
    // frame a fresh one in that case.
    if (av_frame_make_writable(frame_) < 0) return false;
    const uint8_t* src[1] = {rgb};
    const int stride[1] = {rowBytes};
    sws_scale(sws_, src, stride, 0, enc_->height, frame_->data, frame_->linesize);
    frame_->pts = frames_;
    frame_->quality = enc_->global_quality;
    frame_->pict_type = AV_PICTURE_TYPE_I;
    if (avcodec_send_frame(enc_, frame_) < 0) return false;
    if (!drain(false)) return false;
    ++frames_;
    return true;
  }

  bool close() override {
    bool ok = headerWritten_ && frames_ > 0;
    if (headerWritten_) {
      // A null frame tells the encoder that no more input comes, so drain then collects what it
      // still holds. The old ok stands last in both lines, so an earlier failure or a video
      // without frames does not skip these calls.
      ok = avcodec_send_frame(enc_, nullptr) >= 0 && drain(true) && ok;
      ok = av_write_trailer(fmt_) >= 0 && ok;
      avio_flush(io_);
      // Buffered writes can fail after the call that caused them has returned, so the error is
      // read after the flush and before release() frees io_.
      ok = io_->error >= 0 && ok;
      headerWritten_ = false;
    }
    // The libav objects go first because io_ points at the FILE that dest_ is about to close or
    // abandon.
    release();
    if (ok) return dest_.close();
    dest_.abandon();
    return false;
  }

 private:
  // Writes out every packet the encoder has ready. EAGAIN (it wants another frame) and EOF (it is
  // fully flushed) both end the loop as success.
  bool drain(bool flushing) {
    for (;;) {
      const int r = avcodec_receive_packet(enc_, packet_);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      // avformat_write_header may replace the stream's time base with its own, so timestamps are
      // converted from the encoder's.
      av_packet_rescale_ts(packet_, enc_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      packet_->flags |= AV_PKT_FLAG_KEY;
      const int w = av_interleaved_write_frame(fmt_, packet_);
      av_packet_unref(packet_);
      if (w < 0) return false;
      (void)flushing;
    }
  }

  // Each pointer is null afterwards, so the destructor can run this again after close(). The
  // buffer is freed through io_ because libavformat may have swapped the one allocated in open(),
  // and stream_ is only cleared because fmt_ owns it.
  void release() {
    if (sws_) sws_freeContext(sws_), sws_ = nullptr;
    if (frame_) av_frame_free(&frame_);
    if (packet_) av_packet_free(&packet_);
    if (enc_) avcodec_free_context(&enc_);
    if (fmt_) avformat_free_context(fmt_), fmt_ = nullptr;
    if (io_) {
      av_freep(&io_->buffer);
      avio_context_free(&io_);
    }
    stream_ = nullptr;
  }

  imaging::FileDest dest_;
  int period_;
  AVFormatContext* fmt_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVStream* stream_ = nullptr;
  AVCodecContext* enc_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  bool headerWritten_ = false;
  int64_t frames_ = 0;
};

}  // namespace

std::unique_ptr<AviWriter> open_avi(const char* path, int periodMs) {
  auto avi = std::make_unique<LibavAvi>(periodMs);
  if (!avi->open(path)) return nullptr;
  return avi;
}

}  // namespace tvn::sys
