// Animation and document export: AVI files read back with libavformat
// (frame count, size, rate), animated GIFs read back with giflib (frames,
// delays, loop block, exact colours), PDFs by their page count and page
// sizes, and the grid blur.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}
#include <gif_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "file_helpers.h"
#include "fixture.h"
#include "tolvane.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A frame whose colours depend on its number, with fewer than 256 colours.
Bytes Frame(int w, int h, int n) {
  // Colours come in 4 x 4 blocks. A 32 x 24 frame has 8 x 6 = 48 of them, so a GIF palette holds
  // them exactly and the test can compare without tolerance. On wider frames the red value wraps
  // at 256.
  Bytes f(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &f[(size_t(y) * w + x) * 3];
      p[0] = uint8_t((x / 4) * 30 + n * 20);
      p[1] = uint8_t((y / 4) * 40);
      p[2] = uint8_t(n * 60);
    }
  return f;
}

// Fixture with a 32 x 24 page and a folder for the files. The open AVI, the open GIF, the PDF list
// and the codec choice belong to the library and outlive a test, so TearDown closes or resets
// them. That also covers a test which stops at a failed ASSERT or leaves a recording open. It
// happens before the base class tears down, since closing a recording may still write its file.
class IoExport : public tvn::test::FolderPageTest {
 protected:
  IoExport() : FolderPageTest(32, 24) {}
  void TearDown() override {
    TVN_CloseAVI();
    TVN_CloseGIF();
    TVN_I2PDF_Reset();
    TVN_SetAVICodec(nullptr);
    FolderPageTest::TearDown();
  }
  // Tests existence alone, so it answers for folders as well as files.
  bool Exists(const std::string& name) const { return access(Path(name).c_str(), F_OK) == 0; }
};

// ---- AVI ------------------------------------------------------------------------------------

struct VideoInfo {
  // The zeros stay in place when a file cannot be opened, so a missing video reads as one without
  // frames.
  int streams = 0, width = 0, height = 0, frames = 0, keyFrames = 0;
  double fps = 0;
  std::string codec;
};

// Reads the size, rate and codec of the first stream, then counts that stream's packets. Nothing
// is decoded: a video packet in an AVI stands for one frame, and its key flag tells whether it can
// be shown by itself.
VideoInfo ReadVideo(const std::string& path) {
  VideoInfo v;
  AVFormatContext* fmt = nullptr;
  // A failed open has already released the context, so there is nothing to close on this path.
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return v;
  if (avformat_find_stream_info(fmt, nullptr) >= 0 && fmt->nb_streams > 0) {
    v.streams = int(fmt->nb_streams);
    AVStream* s = fmt->streams[0];
    v.width = s->codecpar->width;
    v.height = s->codecpar->height;
    v.fps = av_q2d(s->avg_frame_rate);
    v.codec = avcodec_get_name(s->codecpar->codec_id);
    // Goes back to the start, so the count begins with the first frame whatever the probing above
    // has read.
    av_seek_frame(fmt, 0, 0, AVSEEK_FLAG_BACKWARD);
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == 0) {
        ++v.frames;
        if (pkt->flags & AV_PKT_FLAG_KEY) ++v.keyFrames;
      }
      // Releases the data of this packet before the next read reuses the structure. Packets of
      // other streams need it too, so it stands outside the condition.
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
  }
  avformat_close_input(&fmt);
  return v;
}

TEST_F(IoExport, AviHasThePeriodsRateThePageSizeAndOnlyMatchingFrames) {
  // The second argument is the time per frame in milliseconds: 100 gives the 1000 / 100 = 10
  // frames per second expected below.
  TVN_CreateAVI(Path("clip.avi").c_str(), 100);
  for (int n = 0; n < 3; ++n) TVN_WriteAVI_RGB24(Frame(32, 24, n).data(), 32, 24);
  TVN_WriteAVI_RGB24(Frame(30, 24, 0).data(), 30, 24);  // wrong size: ignored
  TVN_WriteAVI_RGB24(nullptr, 32, 24);
  EXPECT_FALSE(Exists("clip.avi")) << "the file appears when it is complete";
  // The close completes the file, so the video can be read back from here on.
  TVN_CloseAVI();
  const VideoInfo v = ReadVideo(Path("clip.avi"));
  EXPECT_EQ(v.streams, 1);
  EXPECT_EQ(v.width, 32);
  EXPECT_EQ(v.height, 24);
  EXPECT_EQ(v.frames, 3);
  // As many key frames as frames: a player can start at any of them.
  EXPECT_EQ(v.keyFrames, 3);
  EXPECT_DOUBLE_EQ(v.fps, 10.0);
  EXPECT_EQ(v.codec, "mjpeg");
}

TEST_F(IoExport, AviFromBitmapFilesAndTheCodecSetting) {
  const Bytes f0 = Frame(32, 24, 0), f1 = Frame(32, 24, 1);
  ASSERT_NE(TVN_WriteToFileRGB24(f0.data(), 32, 24, Path("f0.bmp").c_str(), ".bmp", 0), 0);
  ASSERT_NE(TVN_WriteToFileRGB24(f1.data(), 32, 24, Path("f1.png").c_str(), ".png", 0), 0);
  // The codec is chosen before the AVI is created.
  TVN_SetAVICodec("mpeg4");
  TVN_CreateAVI(Path("bmp.avi").c_str(), 40);
  TVN_WriteAVI(Path("f0.bmp").c_str());
  TVN_WriteAVI(Path("f1.png").c_str());  // not a bitmap file: nothing
  TVN_WriteAVI(Path("missing.bmp").c_str());
  // The same bitmap goes in a second time. With the PNG and the missing file ignored, two frames
  // remain.
  TVN_WriteAVI(Path("f0.bmp").c_str());
  TVN_CloseAVI();
  const VideoInfo v = ReadVideo(Path("bmp.avi"));
  EXPECT_EQ(v.frames, 2);
  // MPEG-4 could store the second frame as a difference from the first; both must be key frames
  // here.
  EXPECT_EQ(v.keyFrames, 2);
  EXPECT_DOUBLE_EQ(v.fps, 25.0);
  EXPECT_EQ(v.codec, "mpeg4");

  // An encoder that does not exist fails the recording: nothing is written.
  TVN_SetAVICodec("no-such-codec");
  TVN_CreateAVI(Path("none.avi").c_str(), 100);
  TVN_WriteAVI_RGB24(f0.data(), 32, 24);
  TVN_CloseAVI();
  EXPECT_FALSE(Exists("none.avi"));
  // Nor does an AVI without frames, or one in a folder that does not exist.
  TVN_SetAVICodec(nullptr);
  TVN_CreateAVI(Path("empty.avi").c_str(), 100);
  TVN_CloseAVI();
  EXPECT_FALSE(Exists("empty.avi"));
  // The folder is missing, so nothing can be written. The calls just have to come through without
  // a crash.
  TVN_CreateAVI(Path("no/such/x.avi").c_str(), 100);
  TVN_WriteAVI_RGB24(f0.data(), 32, 24);
  TVN_CloseAVI();
  // Creating over an open AVI finishes the first.
  TVN_CreateAVI(Path("first.avi").c_str(), 100);
  TVN_WriteAVI_RGB24(f0.data(), 32, 24);
  // No close comes before the read below, so a complete first file shows that this call finished
  // it. The second AVI stays open until TearDown.
  TVN_CreateAVI(Path("second.avi").c_str(), 100);
  EXPECT_EQ(ReadVideo(Path("first.avi")).frames, 1);
}

// ---- Animated GIF ---------------------------------------------------------------------------

TEST_F(IoExport, AnimatedGifFramesDelaysLoopAndColours) {
  // GIF delays count hundredths of a second, so 95 milliseconds become 9, cut off and not rounded.
  // The call returns the delay it will use.
  EXPECT_EQ(TVN_CreateGIF(Path("anim.gif").c_str(), 95, nullptr), 9);
  std::vector<Bytes> frames;
  for (int n = 0; n < 3; ++n) {
    frames.push_back(Frame(32, 24, n));
    TVN_WriteGIF_RGB24(frames.back().data(), 32, 24);
    // 24 x 32 needs just as many bytes as 32 x 24, so the size arguments are what gives the wrong
    // frame away.
    TVN_WriteGIF_RGB24(Frame(24, 32, n).data(), 24, 32);  // wrong size: nothing added
  }
  TVN_CloseGIF();
  int error = 0;
  GifFileType* gif = DGifOpenFileName(Path("anim.gif").c_str(), &error);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  EXPECT_EQ(gif->SWidth, 32);
  EXPECT_EQ(gif->SHeight, 24);
  ASSERT_EQ(gif->ImageCount, 3);
  // The loop block is an application extension with an 11-byte name. giflib keeps extensions with
  // the image that follows them and leaves those after the last image in the file's own list, so
  // both places are searched.
  bool loops = false;
  for (int i = 0; i < gif->ExtensionBlockCount; ++i) {
    const ExtensionBlock& e = gif->ExtensionBlocks[i];
    if (e.Function == APPLICATION_EXT_FUNC_CODE && e.ByteCount == 11 && std::memcmp(e.Bytes, "NETSCAPE2.0", 11) == 0)
      loops = true;
  }
  if (!loops && gif->ImageCount > 0)
    for (int i = 0; i < gif->SavedImages[0].ExtensionBlockCount; ++i) {
      const ExtensionBlock& e = gif->SavedImages[0].ExtensionBlocks[i];
      if (e.Function == APPLICATION_EXT_FUNC_CODE && e.ByteCount == 11 &&
          std::memcmp(e.Bytes, "NETSCAPE2.0", 11) == 0)
        loops = true;
    }
  EXPECT_TRUE(loops);
  for (int n = 0; n < 3; ++n) {
    GraphicsControlBlock gcb;
    // Fails when a frame has no control block, so this also checks that each frame carries its own
    // delay.
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, n, &gcb), GIF_OK);
    EXPECT_EQ(gcb.DelayTime, 9);
    EXPECT_EQ(gcb.TransparentColor, NO_TRANSPARENT_COLOR);
    const SavedImage& im = gif->SavedImages[n];
    ASSERT_EQ(im.ImageDesc.Width, 32);
    ASSERT_EQ(im.ImageDesc.Height, 24);
    // A frame's own colour table takes precedence over the one shared by the file.
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
    ASSERT_NE(map, nullptr);
    for (int i = 0; i < 32 * 24; ++i) {
      const GifColorType& c = map->Colors[im.RasterBits[i]];
      ASSERT_EQ(c.Red, frames[size_t(n)][size_t(i) * 3]) << n << " " << i;
      ASSERT_EQ(c.Green, frames[size_t(n)][size_t(i) * 3 + 1]);
      ASSERT_EQ(c.Blue, frames[size_t(n)][size_t(i) * 3 + 2]);
    }
  }
  DGifCloseFile(gif, &error);

  // Frames after a close, and a GIF in a folder that does not exist, do
  // nothing; the delay is still returned.
  TVN_WriteGIF_RGB24(frames[0].data(), 32, 24);
  EXPECT_EQ(TVN_CreateGIF(Path("no/such/a.gif").c_str(), 200, nullptr), 20);
  TVN_WriteGIF_RGB24(frames[0].data(), 32, 24);
  TVN_CloseGIF();
  // The missing folder must not be created on the way either.
  EXPECT_FALSE(Exists("no"));
}

TEST_F(IoExport, GifWriterFailureRecordsItsText) {
  TVN_CreateGIF(Path("x.gif").c_str(), 100, nullptr);
  TVN_SetLastError("");
  // Armed after the GIF has been created, so the exception strikes while the frame is written. It
  // is disarmed right after the call, so that later code does not run into it.
  tvn::fault::ArmThrow(1);
  TVN_WriteGIF_RGB24(Frame(32, 24, 0).data(), 32, 24);
  tvn::fault::ArmThrow(0);
  EXPECT_STREQ(TVN_GetLastError(), "WriteGIF_RGB24 Excpt");
}

// ---- PDF ------------------------------------------------------------------------------------

// Page sizes from the MediaBox entries, in order.
std::vector<std::pair<double, double>> PdfPages(const std::string& pdf) {
  // Finds the boxes by searching the raw text of the file, so it works as long as page objects are
  // stored uncompressed and the box starts at 0 0. The two captured numbers are then the width and
  // height in points.
  std::vector<std::pair<double, double>> pages;
  static const std::regex box(R"(/MediaBox\s*\[\s*0\s+0\s+([0-9.]+)\s+([0-9.]+)\s*\])");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), box); it != std::sregex_iterator(); ++it)
    pages.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
  return pages;
}

// Counts matches that do not overlap.
int Count(const std::string& s, const std::regex& re) {
  return int(std::distance(std::sregex_iterator(s.begin(), s.end(), re), std::sregex_iterator()));
}

TEST_F(IoExport, PdfPagesAreTheImagesAtNinetySixDpiInsideBorders) {
  const Bytes a = Frame(96, 48, 0), b = Frame(32, 64, 1);
  ASSERT_NE(TVN_WriteToFileRGB24(a.data(), 96, 48, Path("a.jpg").c_str(), ".jpg", 0), 0);
  ASSERT_NE(TVN_WriteToFileRGB24(b.data(), 32, 64, Path("b.png").c_str(), ".png", 0), 0);
  EXPECT_EQ(TVN_I2PDF_AddImage(Path("a.jpg").c_str()), 1);
  EXPECT_EQ(TVN_I2PDF_AddImage(Path("b.png").c_str()), 1);
  // A missing file and a folder are turned away when added, so they do not reach the list or spoil
  // the build.
  EXPECT_EQ(TVN_I2PDF_AddImage(Path("missing.png").c_str()), 0);
  EXPECT_EQ(TVN_I2PDF_AddImage(dir_.c_str()), 0);
  EXPECT_EQ(TVN_I2PDF_MakePDF(Path("doc.pdf").c_str()), 1);
  const Bytes raw = tvn::test::LoadFile(Path("doc.pdf"));
  const std::string pdf(raw.begin(), raw.end());
  // Searching backwards from position 0 can match at the very start alone, which makes this a test
  // of the prefix.
  ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
  // The [^s] keeps the /Pages tree node out of the count.
  EXPECT_EQ(Count(pdf, std::regex(R"(/Type\s*/Page[^s])")), 2);
  const auto pages = PdfPages(pdf);
  ASSERT_EQ(pages.size(), 2u);
  // At 96 dpi a pixel is 72 / 96 = 0.75 points, and a border of 20 points on both sides adds 40.
  // The first page is 112 x 76 points, the second 64 x 88.
  EXPECT_NEAR(pages[0].first, 96 * 0.75 + 40, 0.01);
  EXPECT_NEAR(pages[0].second, 48 * 0.75 + 40, 0.01);
  EXPECT_NEAR(pages[1].first, 32 * 0.75 + 40, 0.01);
  EXPECT_NEAR(pages[1].second, 64 * 0.75 + 40, 0.01);
  // Transitions belong to the slide show; a plain document has none.
  EXPECT_EQ(pdf.find("/Trans"), std::string::npos);
  // The conversion consumed the added files and reset the list.
  EXPECT_FALSE(Exists("a.jpg"));
  EXPECT_FALSE(Exists("b.png"));
  EXPECT_EQ(TVN_I2PDF_MakePDF(Path("empty.pdf").c_str()), 0);
  EXPECT_FALSE(Exists("empty.pdf"));
}

TEST_F(IoExport, PdfSlideShowAndFailedBuildsKeepTheirFiles) {
  const Bytes a = Frame(40, 40, 2);
  for (const char* n : {"s1.png", "s2.png", "s3.png"})
    ASSERT_NE(TVN_WriteToFileRGB24(a.data(), 40, 40, Path(n).c_str(), ".png", 0), 0);
  for (const char* n : {"s1.png", "s2.png", "s3.png"}) TVN_I2PDF_AddImage(Path(n).c_str());
  EXPECT_EQ(TVN_I2PDF_MakePDFSlideshow(Path("show.pdf").c_str()), 1);
  const Bytes raw = tvn::test::LoadFile(Path("show.pdf"));
  const std::string pdf(raw.begin(), raw.end());
  EXPECT_EQ(PdfPages(pdf).size(), 3u);
  // Every page has its own box transition and, on the next line, its own display time of 4
  // seconds.
  EXPECT_EQ(Count(pdf, std::regex(R"(/S\s*/Box)")), 3);
  EXPECT_EQ(Count(pdf, std::regex(R"(/Dur\s+4)")), 3);

  // A file that is no picture fails the build: nothing is deleted or written.
  ASSERT_NE(TVN_WriteToFileRGB24(a.data(), 40, 40, Path("ok.png").c_str(), ".png", 0), 0);
  // The name says PNG but the content is four letters. The error shows up in the build, which has
  // to name this file.
  tvn::test::SaveFile(Path("bad.png"), Bytes{'n', 'o', 'p', 'e'});
  TVN_I2PDF_AddImage(Path("ok.png").c_str());
  TVN_I2PDF_AddImage(Path("bad.png").c_str());
  // Cleared first, so the text found afterwards must come from the failed build.
  TVN_SetLastError("");
  EXPECT_EQ(TVN_I2PDF_MakePDF(Path("bad.pdf").c_str()), 0);
  EXPECT_NE(std::string(TVN_GetLastError()).find("bad.png"), std::string::npos);
  // The good picture was on the list before the bad one, so it must survive as well: sources are
  // deleted after a complete build and not one by one.
  EXPECT_TRUE(Exists("ok.png"));
  EXPECT_TRUE(Exists("bad.png"));
  EXPECT_FALSE(Exists("bad.pdf"));
  // The list was reset by the failed build too.
  EXPECT_EQ(TVN_I2PDF_MakePDF(Path("bad.pdf").c_str()), 0);
}

// ---- Grid blur ------------------------------------------------------------------------------

TEST_F(IoExport, SetGridSoftensTheCurrentLayer) {
  ASSERT_TRUE(TVN_CreateLayer(2, width_, height_));
  TVN_SetLayer(2);
  Bytes rgba(size_t(width_) * height_ * 4, 255);
  // Blackens the left half. Three bytes per pixel are cleared and alpha stays 255, so both halves
  // are opaque.
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_ / 2; ++x) std::memset(&rgba[(size_t(y) * width_ + x) * 4], 0, 3);
  TVN_LoadRGBA32Into(rgba.data(), width_ * 4, 2, 0, 0, width_, height_);
  // Column 15 of 32 is the last black one, right beside the white half. The value is copied before
  // the blur changes the layer.
  const uint16_t before = Px(2, width_ / 2 - 1, height_ / 2)[0];
  TVN_SetGrid(0);
  const uint16_t after = Px(2, width_ / 2 - 1, height_ / 2)[0];
  EXPECT_EQ(before, 0);
  // 0x1000 is about 6 percent of the 16-bit range, enough to tell a real blur from a rounding
  // difference.
  EXPECT_GT(after, 0x1000) << "the black side of the edge takes up some white";
}

}  // namespace
