// tessoran_compare, run as the real executable: exit status, the figures it prints, the diff
// picture and the explanation of a wrong pixel; a raw buffer read in place; and the README's
// worked example, run line by line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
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
  testing::expect_refused_in_one_line(compare(args), args, fragment);
}

TEST_F(CompareToolTest, ErrorsExitTwoInOneLine) {
  const std::string raw = padded(reference_, "gpu.raw");
  Image small(64, 47);
  ASSERT_EQ(write_png(at("small.png"), small), "");
  Image wrong = reference_;
  wrong.at(9, 9).r ^= 1;
  ASSERT_EQ(write_png(at("wrong.png"), wrong), "");
  const std::string ref = at("reference.png");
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
  };
  for (const auto& c : cases) {
    expect_refused(c.args, c.fragment);
  }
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

// The view over a raw file shows the file's own bytes at its pitch: nothing is repacked.
TEST(RawInput, IsViewedInPlaceAtItsPitch) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("tessoran_raw_in_place_" + std::to_string(getpid()) + ".raw");
  const Image image = gradient_64x48();
  const std::vector<std::uint8_t> bytes = testing::raw_rgba(image, 320, 0xee);
  testing::write_bytes(path, bytes);
  // The last row's padding may be left out of the file.
  for (const std::size_t size : {bytes.size(), bytes.size() - 64}) {
    std::filesystem::resize_file(path, size);
    const InputImage input = load_image(path, Size{64, 48}, 320);
    ASSERT_TRUE(input.mapped.has_value());
    EXPECT_FALSE(input.decoded.has_value());
    EXPECT_EQ(static_cast<const void*>(input.view.data()),
              static_cast<const void*>(input.mapped->bytes().data()));
    EXPECT_EQ(input.view.stride(), 320);
    EXPECT_EQ(input.mapped->bytes().size(), size);
    EXPECT_TRUE(testing::same_pixels(input.view, image));
  }
  std::filesystem::remove(path);
}

// The README's worked example, its command lines taken from the README itself and run in one
// shell with the tools on PATH; what they print must be what the README shows.
TEST_F(CompareToolTest, ReadmeExampleRunsAsShown) {
  std::ifstream readme(TESSORAN_README);
  ASSERT_TRUE(readme.good());
  std::string line;
  while (std::getline(readme, line) && line != "## Checking a GPU kernel") {
  }
  while (std::getline(readme, line) && line != "```console") {
  }
  std::string script;
  std::string expected;
  while (std::getline(readme, line) && line != "```") {
    if (line.rfind("$ ", 0) == 0) {
      script += line.substr(2) + "\n";
    } else {
      expected += line + "\n";
    }
  }
  ASSERT_FALSE(script.empty()) << "no example in the README's section";
  const std::string old_path = std::getenv("PATH");
  ASSERT_EQ(setenv("PATH", (std::string(TESSORAN_TOOLS_DIR) + ":" + old_path).c_str(), 1), 0);
  testing::ProcessOptions options;
  options.working_directory = dir_.string();
  const ProcessResult run = testing::run_process("/bin/sh", {"-c", script}, options);
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, expected);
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
