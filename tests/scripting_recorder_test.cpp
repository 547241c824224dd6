// Paint-script recorder: the files a filter's paint_ calls write, compared
// line by line with expected files in tests/data/lua, the header, the nil
// rule and the number formats, and the file's life within a run.
#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "imaging/state.h"
#include "scripting/paint_recorder.h"

namespace {

namespace fs = std::filesystem;

// Drives the recorder from outside: each test runs a Lua filter through TVN_LuaFilterRun, then
// reads back the script file it left under the start directory. The fixture gives every test a
// fresh temporary start directory, a current layer and cleared processing buffers, and collects
// captioned messages in boxes_, so a test can tell a silent drop from a reported error. Expected
// output comes from data files or is built from Header plus records. The last tests run the
// example filters and check properties of their results instead of exact output.
const fs::path kData = fs::path(TVN_TEST_DATA) / "lua";
const fs::path kExamples = fs::path(TVN_TEST_DATA) / ".." / ".." / "examples" / "lua";

// Binary mode keeps CR LF pairs intact for the line-end checks. A missing file reads as an empty
// string, just like an empty one.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of a file whose lines end in `end`; a last line without it is
// kept as it is.
std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Empty lines are kept, but a terminator at the very end adds no extra one: "a\r\n\r\nb\r\n"
  // gives "a", "" and "b".
  for (size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size())
    lines.push_back(text.substr(start, at - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The count includes the descriptor the iteration itself opens, so only the difference between two
// calls means anything.
int OpenDescriptors() {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

class RecorderTest : public PageTest {
 protected:
  fs::path dir_;
  std::vector<std::string> boxes_;

  // Static so that it can serve as a plain callback; the fixture comes back through `user`.
  static void Sink(const char* caption, const char* text, void* user) {
    if (caption) static_cast<RecorderTest*>(user)->boxes_.push_back(text);
  }

  void SetUp() override {
    PageTest::SetUp();
    Prepare();
    TVN_SetMessageSink(&RecorderTest::Sink, this);
    // The process id keeps test processes running at the same time out of each other's
    // directories.
    dir_ = fs::path(::testing::TempDir()) / ("tvnsrp" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "scripts");
    // The recorder appends its file name directly to this string, so the trailing slash is needed
    // to land inside dir_.
    TVN_SetStartDir((dir_.string() + "/").c_str());
  }
  // Slot 2 as the current layer and the two processing buffers, cleared.
  void Prepare() {
    ASSERT_EQ(TVN_CreateLayer(2, width_, height_), 1);
    TVN_SetLayer(2);
    // Sized from the current page at four bytes a pixel, so Prepare has to run again after a test
    // creates another page.
    const int64_t bytes = tvn::PagePixels() * 4;
    for (tvn::SizedBuffer* b : {&tvn::SrcBuffer32, &tvn::DstBuffer32}) {
      *b = {tvn::x_NewCharUndoReduce(bytes), bytes};
      ASSERT_NE(b->data, nullptr);
      std::memset(b->data, 0, size_t(bytes));
    }
  }
  void TearDown() override {
    // The sink holds a pointer to this fixture and must be unhooked before the fixture is
    // destroyed.
    TVN_SetMessageSink(nullptr, nullptr);
    fs::remove_all(dir_);
    PageTest::TearDown();
  }

  fs::path Recorded() const { return dir_ / "scripts" / "luapaint.srp"; }

  void RunFile(const fs::path& script, int32_t slider1 = 0) {
    TVN_LuaFilterRun(script.c_str(), 0, slider1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  }
  void Run(const std::string& code) {
    const fs::path p = dir_ / "filter.lua";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before RunFile opens it.
    std::ofstream(p, std::ios::binary) << code;
    RunFile(p);
  }

  // The recorded lines; every line of the file must end in CR LF.
  std::vector<std::string> RecordedLines() const {
    const std::string text = ReadAll(Recorded());
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at byte " << i;
      }
    }
    // An empty or missing file passes here; the callers' comparison with the expected lines
    // catches it.
    EXPECT_TRUE(text.empty() || (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n"));
    return SplitLines(text, "\r\n");
  }
  static std::vector<std::string> Expected(const std::string& name) {
    return SplitLines(ReadAll(kData / name), "\n");
  }
  // A null seed leaves the seed line out, for scripts whose seed the test does not fix.
  static std::vector<std::string> Header(const char* seed) {
    std::vector<std::string> h = {"1554", "Description", "1", " ", "RandomSeed"};
    if (seed) h.push_back(seed);
    return h;
  }
};

// Compares line by line so that a failure names the first differing line.
void ExpectLines(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  // Only the common length is walked, and the ASSERT leaves at the first mismatch, so one missing
  // line does not report every later one. The size check below catches a file that is merely cut
  // short or too long.
  for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
    ASSERT_EQ(actual[i], expected[i]) << "line " << i + 1;
  EXPECT_EQ(actual.size(), expected.size());
}

TEST_F(RecorderTest, EveryRecordHasItsKeywordAndArguments) {
  RunFile(kData / "records.lua");
  // The message after << is evaluated only when the check fails, so boxes_[0] is not touched while
  // boxes_ is empty.
  EXPECT_TRUE(boxes_.empty()) << boxes_[0];
  ExpectLines(RecordedLines(), Expected("records.srp"));
}

TEST_F(RecorderTest, ValuesFollowLuasTextAndTheNilRule) {
  RunFile(kData / "values.lua");
  EXPECT_TRUE(boxes_.empty()) << boxes_[0];
  ExpectLines(RecordedLines(), Expected("values.srp"));
}

TEST_F(RecorderTest, WithoutAnOpenFileNothingIsWritten) {
  Run("paint_dab(1, 2, 3) paint_brush_color(1, 1, 1) paint_set_color_banks(1) paint_close() "
      "paint_stroke_stop() paint_flip_vertical()");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_FALSE(fs::exists(Recorded()));
}

TEST_F(RecorderTest, AFileThatCannotBeCreatedDropsEveryRecordSilently) {
  // Without the scripts directory the recorder's file cannot be created.
  fs::remove_all(dir_ / "scripts");
  Run("paint_open(1) paint_dab(1, 2, 3) paint_close() set_rgba(0, 0, 1, 1, 1, 1)");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_FALSE(fs::exists(Recorded()));
  EXPECT_EQ(tvn::PaintScriptFile, nullptr);
  EXPECT_EQ(Px(2, 0, 0)[3], 0xFF00);  // the run went on and succeeded
}

TEST_F(RecorderTest, TheRunsEndClosesWithoutTheEndRecord) {
  Run("paint_open(7) paint_dab(1, 2, 3) error('late')");
  ASSERT_EQ(boxes_.size(), 1u);
  std::vector<std::string> expected = Header("7");
  expected.insert(expected.end(), {"Dab", "1", "2", "3"});
  ExpectLines(RecordedLines(), expected);
  EXPECT_EQ(tvn::PaintScriptFile, nullptr);

  Run("paint_open(8) paint_mask_clear()");
  // boxes_ accumulates over both runs, so a count still at 1 means the second run reported
  // nothing.
  EXPECT_EQ(boxes_.size(), 1u);
  expected = Header("8");
  expected.push_back("MaskClear");
  ExpectLines(RecordedLines(), expected);
}

TEST_F(RecorderTest, ASecondOpenStartsAFreshFileAndClosesTheFirst) {
  const int before = OpenDescriptors();
  // The dab after the first paint_close must be dropped, and the second paint_close must not add
  // another ScriptEnd.
  Run("paint_open(1) paint_dab(1, 1, 1) paint_open(2) paint_dab(2, 2, 2) paint_close() "
      "paint_dab(3, 3, 3) paint_close()");
  EXPECT_TRUE(boxes_.empty());
  std::vector<std::string> expected = Header("2");
  expected.insert(expected.end(), {"Dab", "2", "2", "2", "ScriptEnd"});
  ExpectLines(RecordedLines(), expected);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(RecorderTest, AFinaliserCannotKeepAPaintScriptOpen) {
  const int before = OpenDescriptors();
  // newproxy makes a userdata whose __gc can run as late as the closing of the Lua state, after
  // the script body has ended. Its records still reach the file, but the file must be closed
  // afterwards.
  Run("local p = newproxy(true) getmetatable(p).__gc = function() paint_open(9) paint_dab(1, 2, 3) end");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(tvn::PaintScriptFile, nullptr);
  EXPECT_EQ(OpenDescriptors(), before);
  std::vector<std::string> expected = Header("9");
  expected.insert(expected.end(), {"Dab", "1", "2", "3"});
  ExpectLines(RecordedLines(), expected);
}

TEST_F(RecorderTest, TheNameFollowsTheStartDirectoryWithoutASeparator) {
  fs::create_directories(dir_ / "prescripts");
  // The start directory ends in "pre", so appending "scripts/luapaint.srp" gives
  // "prescripts/luapaint.srp".
  TVN_SetStartDir((dir_ / "pre").c_str());
  Run("paint_open('s') paint_close()");
  EXPECT_FALSE(fs::exists(Recorded()));
  const std::string text = ReadAll(dir_ / "prescripts" / "luapaint.srp");
  EXPECT_EQ(text, "1554\r\nDescription\r\n1\r\n \r\nRandomSeed\r\ns\r\nScriptEnd\r\n");
}

TEST_F(RecorderTest, ALongestStartDirectoryIsHandled) {
  // A single name of 1023 characters exceeds the usual Linux limit of 255, so the open fails and
  // the records are dropped without a message.
  const std::string longest(1023, 'd');
  TVN_SetStartDir(longest.c_str());
  Run("paint_open(1) paint_dab(1, 2, 3) paint_close()");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(tvn::PaintScriptFile, nullptr);
}

// ---- The example filters ------------------------------------------------------

TEST_F(RecorderTest, ExampleStrokeRecorderWritesACompleteScript) {
  RunFile(kExamples / "record_strokes.lua", 500);
  EXPECT_TRUE(boxes_.empty()) << boxes_[0];
  const std::vector<std::string> lines = RecordedLines();
  ASSERT_GT(lines.size(), 20u);
  // Only the five fixed lines are compared, as the seed that follows is not known here.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), Header(nullptr));
  EXPECT_EQ(lines.back(), "ScriptEnd");
  int starts = 0, stops = 0;
  for (const std::string& l : lines) {
    starts += l == "DrawStart";
    stops += l == "DrawStop";
  }
  EXPECT_GT(starts, 0);
  // Compares totals only; the order of starts and stops is not checked.
  EXPECT_EQ(starts, stops);
}

TEST_F(RecorderTest, ExampleColourGradeWarmsAGreyPage) {
  for (int64_t i = 0; i < tvn::PagePixels(); ++i) {
    uint8_t* p = tvn::SrcBuffer32.data + i * 4;
    // Equal channels make the input neutral, so any red over blue in the result comes from the
    // filter.
    p[0] = p[1] = p[2] = 128;
    p[3] = 255;
  }
  RunFile(kExamples / "colour_grade.lua", 800);
  EXPECT_TRUE(boxes_.empty()) << boxes_[0];
  const uint16_t* p = Px(2, 3, 3);
  EXPECT_GT(p[0], p[2]);  // warmer: more red than blue
  EXPECT_EQ(p[3], 0xFF00);
}

TEST_F(RecorderTest, ExampleHalftoneLeavesOnlyInkAndPaper) {
  CreatePage(32, 32);
  // The new page needs its own layer and buffers, sized to 32 x 32.
  Prepare();
  for (int64_t i = 0; i < tvn::PagePixels(); ++i) {
    uint8_t* p = tvn::SrcBuffer32.data + i * 4;
    // A ramp from 0 in column 0 to 248 in column 31, the same in every row, so the filter sees
    // both dark and light tones.
    p[0] = p[1] = p[2] = uint8_t(i % 32 * 8);
    p[3] = 255;
  }
  RunFile(kExamples / "halftone.lua", 80);
  EXPECT_TRUE(boxes_.empty()) << boxes_[0];
  int ink = 0, paper = 0;
  for (int64_t i = 0; i < tvn::PagePixels(); ++i) {
    const uint8_t* p = tvn::DstBuffer32.data + i * 4;
    ink += p[0] == 0;
    paper += p[0] == 255;
  }
  // A pixel whose first channel is neither 0 nor 255 is counted in neither sum, so a single
  // in-between tone makes this fail.
  EXPECT_EQ(ink + paper, tvn::PagePixels());
  EXPECT_GT(ink, 0);
  EXPECT_GT(paper, 0);
}

}  // namespace
