// tessoran_compare, run as the real executable: exit status, the figures it prints, the diff
// picture and the explanation of a wrong pixel; a raw buffer read in place; and the README's
// worked example, run line by line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "diff_picture.hpp"
#include "image_io.hpp"
#include "png_file.hpp"
#include "support/image_compare.hpp"
#include "support/process.hpp"
#include "support/tool_files.hpp"

namespace tessoran {
namespace {

using nlohmann::json;
using testing::ProcessResult;

ProcessResult compare(const std::vector<std::string>& args) {
  return testing::run_process(TESSORAN_COMPARE_EXE, args);
}

// The 64 x 48 gradient from its closed form, r = 255x / 63, g = 255y / 47.
Image gradient_64x48() {
  Image image(64, 48);
  for (std::int32_t y = 0; y < 48; ++y) {
    for (std::int32_t x = 0; x < 64; ++x) {
      image.at(x, y) = Pixel{static_cast<std::uint8_t>(255 * x / 63),
                             static_cast<std::uint8_t>(255 * y / 47), 128, 255};
    }
  }
  return image;
}

class CompareToolTest : public testing::ToolTest {
 protected:
  void SetUp() override {
    testing::ToolTest::SetUp();
    ASSERT_EQ(write_png(at("reference.png"), reference_), "");
  }
  // `image` as a raw file with rows 320 bytes apart and the padding filled with 0xee, which
  // would show as a difference if it were read as pixels.
  std::string padded(const Image& image, const std::string& name) {
    testing::write_bytes(at(name), testing::raw_rgba(image, 320, 0xee));
    return at(name);
  }
  std::vector<std::string> with_raw(std::vector<std::string> args) {
    // Before any "--", after which come the render's parameters.
    args.insert(args.begin() + 2, {"--size", "64x48", "--candidate-pitch", "320"});
    return args;
  }
  Image reference_ = gradient_64x48();
};

TEST_F(CompareToolTest, EqualImagesMatch) {
  const std::string raw = padded(reference_, "same.raw");
  for (const std::vector<std::string>& args :
       {with_raw({at("reference.png"), raw}),
        std::vector<std::string>{at("reference.png"), at("reference.png")}}) {
    const ProcessResult run = compare(args);
    ASSERT_TRUE(run.exited());
    EXPECT_EQ(run.exit_code(), 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "64x48, tolerance 0: match, largest channel difference 0\n");
  }
}

// A candidate one pixel off: the red of (17, 5) is 71 where the reference has
// 255 * 17 / 63 = 68.
TEST_F(CompareToolTest, OnePixelOffIsCaughtLocatedDrawnAndExplained) {
  Image candidate = reference_;
  candidate.at(17, 5).r = 71;
  const std::string raw = padded(candidate, "gpu.raw");
  const ProcessResult run = compare(with_raw({at("reference.png"), raw, "--diff", at("d.png")}));
  ASSERT_TRUE(run.exited());
  EXPECT_EQ(run.exit_code(), 1) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "64x48, tolerance 0: 1 pixel differs, largest channel difference 3\n"
            "first differing pixel (17, 5): reference 68,27,128,255, candidate 71,27,128,255\n"
            "differing pixels within columns 17 .. 17, rows 5 .. 5\n");

  // The diff picture: the pixel in red faded by 160 * 3 / 255 = 1 from (255, 160, 160), the
  // frame two pixels out (columns 15 and 19, rows 3 and 7) in black, the rest faint grey.
  const Image diff = testing::decode_png(at("d.png"));
  ASSERT_EQ(diff.width(), 64);
  ASSERT_EQ(diff.height(), 48);
  EXPECT_EQ(diff.at(17, 5), (Pixel{255, 159, 159, 255}));
  for (const auto& [x, y] : {std::pair{15, 3}, {19, 3}, {15, 7}, {19, 7}, {17, 3}, {15, 5}}) {
    EXPECT_EQ(diff.at(x, y), (Pixel{0, 0, 0, 255})) << x << "," << y;
  }
  for (const auto& [x, y] : {std::pair{16, 5}, {18, 4}, {14, 5}, {20, 8}, {0, 0}, {63, 47}}) {
    const Pixel ref = reference_.at(x, y);
    const auto level =
        static_cast<std::uint8_t>(200 + (77 * ref.r + 150 * ref.g + 29 * ref.b) / 256 * 55 / 255);
    EXPECT_EQ(diff.at(x, y), (Pixel{level, level, level, 255})) << x << "," << y;
  }

  // Explained from the render's parameters: the gradient's two divisions.
  const ProcessResult explained = compare(with_raw(
      {at("reference.png"), raw, "--explain", "first", "--", "gradient", "--size", "64x48"}));
  EXPECT_EQ(explained.exit_code(), 1) << explained.err;
  EXPECT_NE(explained.out.find("pixel (17, 5): reference 68,27,128,255, candidate "
                               "71,27,128,255; the reference's gradient:\n"
                               "  r = 255 * 17 / (64 - 1) = 4335 / 63 = 68 remainder 51\n"
                               "  g = 255 * 5 / (48 - 1) = 1275 / 47 = 27 remainder 6\n"),
            std::string::npos)
      << explained.out;

  const ProcessResult as_json = compare(with_raw({at("reference.png"), raw, "--json", "--explain",
                                                  "first", "--", "gradient", "--size", "64x48"}));
  EXPECT_EQ(as_json.exit_code(), 1) << as_json.err;
  const json j = json::parse(as_json.out, nullptr, false);
  EXPECT_EQ(j["matches"], false);
  EXPECT_EQ(j["differing"], 1);
  EXPECT_EQ(j["max_difference"], 3);
  EXPECT_EQ(j["first"], json::parse(R"({"x":17,"y":5,"reference":[68,27,128,255],
                                        "candidate":[71,27,128,255]})"));
  EXPECT_EQ(j["box"], json::parse(R"({"x":17,"y":5,"w":1,"h":1})"));
  EXPECT_EQ(j["explain"]["r"]["value"], 68);
  EXPECT_EQ(j["explain"]["candidate"], json::parse("[71,27,128,255]"));
}

TEST_F(CompareToolTest, SeveralDifferencesGiveTheFirstInRowOrderAndTheirBox) {
  Image candidate = reference_;
  candidate.at(3, 40).a = 0;    // alpha alone, by 255
  candidate.at(60, 2).b = 100;  // row 2 comes first
  candidate.at(30, 20).g += 1;  // within a tolerance of 1
  const std::string raw = padded(candidate, "gpu.raw");
  const ProcessResult run =
      compare(with_raw({at("reference.png"), raw, "--diff", at("d.png"), "--tolerance", "1"}));
  EXPECT_EQ(run.exit_code(), 1) << run.err;
  EXPECT_EQ(run.out,
            "64x48, tolerance 1: 2 pixels differ, largest channel difference 255\n"
            "first differing pixel (60, 2): reference 242,10,128,255, candidate 242,10,100,255\n"
            "differing pixels within columns 3 .. 60, rows 2 .. 40\n");
  const Image diff = testing::decode_png(at("d.png"));
  EXPECT_EQ(diff.at(3, 40), (Pixel{255, 0, 0, 255}));      // 255 apart: pure red
  EXPECT_EQ(diff.at(60, 2), (Pixel{255, 143, 143, 255}));  // 28 apart: 160 - 160 * 28 / 255
  EXPECT_EQ(diff.at(30, 20), kToleratedColour);
  EXPECT_EQ(diff.at(1, 0), (Pixel{0, 0, 0, 255}));  // the frame's top row, y = 2 - 2
}

TEST_F(CompareToolTest, ToleranceDecidesTheStatus) {
  Image candidate = reference_;
  candidate.at(0, 47).g -= 3;
  const std::string raw = padded(candidate, "gpu.raw");
  const struct {
    const char* tolerance;
    int status;
  } cases[] = {{"0", 1}, {"2", 1}, {"3", 0}, {"255", 0}};
  for (const auto& c : cases) {
    const ProcessResult run =
        compare(with_raw({at("reference.png"), raw, "--tolerance", c.tolerance}));
    EXPECT_EQ(run.exit_code(), c.status) << c.tolerance << ": " << run.err;
  }
}

void expect_refused(const std::vector<std::string>& args, const std::string& fragment) {
  testing::expect_refused_in_one_line(
      testing::run_process(TESSORAN_COMPARE_EXE, args, testing::bounded()), args, fragment);
}

TEST_F(CompareToolTest, ErrorsExitTwoInOneLine) {
  const std::string raw = padded(reference_, "gpu.raw");
  Image small(64, 47);
  ASSERT_EQ(write_png(at("small.png"), small), "");
  Image wrong = reference_;
  wrong.at(9, 9).r ^= 1;
  ASSERT_EQ(write_png(at("wrong.png"), wrong), "");
  const std::string ref = at("reference.png");
  ASSERT_EQ(mkfifo(at("fifo.raw").c_str(), 0600), 0);
  // 1000001 x 1, one pixel past the widest PNG.
  testing::write_bytes(at("wide.raw"), std::vector<std::uint8_t>(4000004, 0));
  const struct {
    std::vector<std::string> args;
    std::string fragment;
  } cases[] = {
      {{ref}, "CANDIDATE"},
      {{ref, ref, "--bogus"}, "--bogus"},
      {{ref, ref, "--tolerance", "256"}, "--tolerance"},
      {{ref, ref, "--tolerance", "-1"}, "--tolerance"},
      {{ref, at("missing.png")}, "No such file or directory"},
      {{ref, at("small.png")}, "sizes differ"},
      {{ref, raw}, "--size WxH"},
      {{ref, raw, "--size", "64x48"}, "15360 bytes"},
      {{ref, raw, "--size", "64x48", "--candidate-pitch", "100"}, "shorter than a row"},
      {{ref, ref, "--candidate-pitch", "320"}, "pitch applies to raw"},
      {{ref, ref, "--explain", "first"}, "render's parameters after --"},
      {{ref, ref, "--explain", "1,x", "--", "gradient"}, "--explain"},
      {{ref, ref, "--", "gradient", "--size", "64x48"}, "serve --explain"},
      {{ref, ref, "--explain", "0,0", "--", "gradient", "--bogus"}, "--bogus"},
      {{ref, ref, "--explain", "0,0", "--"}, "subcommand"},
      {{ref, ref, "--explain", "64,0", "--", "gradient", "--size", "64x48"}, "outside"},
      {{ref, ref, "--explain", "0,0", "--", "gradient"}, "640x480"},
      {{at("wrong.png"), ref, "--explain", "0,0", "--", "gradient", "--size", "64x48"},
       "pixel (9, 9) is 37,48,128,255 there and 36,48,128,255 in the render"},
      {{ref, ref, "--tolerance", "010"}, "--tolerance"},
      {{ref, ref, "--diff", ""}, "--diff: an empty file name"},
      {{ref, ""}, "CANDIDATE: an empty file name"},
      {{ref, ref, "--tolerance", "0x1"}, "--tolerance"},
      {{ref, at("fifo.raw"), "--size", "64x48"}, "not a regular file"},
      {{at("wide.raw"), at("wide.raw"), "--size", "1000001x1", "--diff", at("d.png")},
       "1000000 pixels a PNG"},
  };
  for (const auto& c : cases) {
    expect_refused(c.args, c.fragment);
  }
}

// --diff never overwrites an input, however the same file is named: the same path, another
// spelling of it, a hard link or a symbolic link.
TEST_F(CompareToolTest, DiffThatIsAnInputIsRefused) {
  Image candidate = reference_;
  candidate.at(17, 5).r = 71;
  const std::string raw = padded(candidate, "gpu.raw");
  std::filesystem::create_hard_link(raw, at("hard.raw"));
  std::filesystem::create_symlink(at("reference.png"), at("soft.png"));
  const std::vector<std::uint8_t> reference_bytes = testing::file_bytes(at("reference.png"));
  const std::vector<std::uint8_t> raw_bytes = testing::file_bytes(raw);
  for (const std::string& diff :
       {at("reference.png"), raw, dir_.string() + "/./gpu.raw", at("hard.raw"), at("soft.png")}) {
    expect_refused(with_raw({at("reference.png"), raw, "--diff", diff}), "same file as the input");
    EXPECT_EQ(testing::file_bytes(at("reference.png")), reference_bytes) << diff;
    EXPECT_EQ(testing::file_bytes(raw), raw_bytes) << diff;
  }
}

// A diff that cannot be written loses only the picture: the report is printed, then one line
// says why, and the status is 2.
TEST_F(CompareToolTest, FailedDiffStillReports) {
  Image candidate = reference_;
  candidate.at(17, 5).r = 71;
  const std::string raw = padded(candidate, "gpu.raw");
  const ProcessResult run =
      compare(with_raw({at("reference.png"), raw, "--diff", at("missing/d.png")}));
  ASSERT_TRUE(run.exited());
  EXPECT_EQ(run.exit_code(), 2);
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
            "64x48, tolerance 0: 1 pixel differs, largest channel difference 3");
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;
}

// Any pitch of at least a row is read where the rows lie; the JSON carries a diff name that
// is not UTF-8 escaped.
TEST_F(CompareToolTest, OddPitchAndOddNames) {
  Image candidate = reference_;
  candidate.at(17, 5).r = 71;
  testing::write_bytes(at("odd.raw"), testing::raw_rgba(candidate, 261, 0xee));
  const ProcessResult run =
      compare({at("reference.png"), at("odd.raw"), "--size", "64x48", "--candidate-pitch", "261",
               "--diff", at("\xff.png"), "--json"});
  EXPECT_EQ(run.exit_code(), 1) << run.err;
  const json j = json::parse(run.out, nullptr, false);
  EXPECT_EQ(j["differing"], 1);
  EXPECT_EQ(j["first"]["x"], 17);
  EXPECT_EQ(j["diff"], dir_.string() + "/\\xFF.png");
  EXPECT_EQ(testing::decode_png(at("\xff.png")).at(17, 5), (Pixel{255, 159, 159, 255}));
}

TEST_F(CompareToolTest, HelpSucceeds) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"},
        std::vector<std::string>{"a", "b", "--explain", "first", "--", "box_blur", "--help"}}) {
    const ProcessResult run = compare(args);
    EXPECT_EQ(run.exit_code(), 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("Usage:"), std::string::npos) << run.out;
  }
}

// A raw file is read a band of rows at a time at its pitch, never whole; a file cut short after
// it was opened (a dump still being written, or truncated meanwhile) is an error, not a crash.
TEST(RawInput, IsReadInBandsAtItsPitch) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("tessoran_raw_in_bands_" + std::to_string(getpid()) + ".raw");
  const Image image = gradient_64x48();
  const std::vector<std::uint8_t> bytes = testing::raw_rgba(image, 320, 0xee);
  testing::write_bytes(path, bytes);
  // The last row's padding may be left out of the file.
  for (const std::size_t size : {bytes.size(), bytes.size() - 64}) {
    std::filesystem::resize_file(path, size);
    const ImageSource source = open_image(path, Size{64, 48}, 320, "--candidate-pitch");
    EXPECT_FALSE(source.decoded.has_value());
    Image buffer(0, 0);
    for (std::int32_t y = 0; y < 48; y += 7) {
      const std::int32_t n = std::min(7, 48 - y);
      const ConstImageView rows = source.rows(y, n, buffer);
      ASSERT_EQ(rows.height(), n);
      EXPECT_TRUE(testing::same_pixels(rows, image.view().subview(0, y, 64, n))) << y;
    }
    EXPECT_LE(buffer.height(), 7);  // one band's rows, not the image's
  }
  const ImageSource source = open_image(path, Size{64, 48}, 320, "--candidate-pitch");
  std::filesystem::resize_file(path, 320 * 20);
  Image buffer(0, 0);
  EXPECT_NO_THROW(source.rows(0, 20, buffer));
  try {
    source.rows(20, 1, buffer);
    ADD_FAILURE() << "a row past the cut was read";
  } catch (const ToolError& e) {
    EXPECT_NE(std::string(e.what()).find("became shorter"), std::string::npos) << e.what();
  }
  std::filesystem::remove(path);
}

// The README's worked example, its command lines taken from the README itself and run in one
// shell with the tools on PATH; what they print must be what the README shows.
TEST_F(CompareToolTest, ReadmeExampleRunsAsShown) {
  const testing::ConsoleExample example =
      testing::readme_console_example(TESSORAN_README, "## Checking a GPU kernel");
  ASSERT_FALSE(example.script.empty()) << "no example in the README's section";
  const ProcessResult run = testing::run_shell_script(example.script, TESSORAN_TOOLS_DIR, dir_);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, example.expected);
  // "diff.png is grey but for one light red pixel at (17, 5) in a black frame."
  const Image diff = testing::decode_png(dir_ / "diff.png");
  ASSERT_EQ(diff.width(), 64);
  std::int32_t red = 0;
  for (std::int32_t y = 0; y < diff.height(); ++y) {
    for (std::int32_t x = 0; x < diff.width(); ++x) {
      red += diff.at(x, y).r > diff.at(x, y).g ? 1 : 0;
    }
  }
  EXPECT_EQ(red, 1);
  EXPECT_GT(diff.at(17, 5).r, diff.at(17, 5).g);
}

}  // namespace
}  // namespace tessoran
