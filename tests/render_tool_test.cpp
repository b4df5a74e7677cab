// tessoran_render's kernel subcommands, run as the real executable: the results they print, the
// files they write, the explanations, and the one-line errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kernels/alpha_over.hpp"
#include "kernels/box_blur.hpp"
#include "kernels/fast/isa.hpp"
#include "kernels/glyph_atlas.hpp"
#include "pixel/checksum.hpp"
#include "support/expected_output.hpp"
#include "support/image_compare.hpp"
#include "support/process.hpp"
#include "support/tool_files.hpp"

namespace tessoran {
namespace {

using nlohmann::json;
using testing::ProcessResult;

ProcessResult render(const std::vector<std::string>& args) {
  return testing::run_process(TESSORAN_RENDER_EXE, args);
}

// Exit status 0 and nothing on standard error; the output's lines.
std::vector<std::string> lines_of(const ProcessResult& run) {
  EXPECT_TRUE(run.exited() && run.exit_code() == 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < run.out.size()) {
    const std::size_t end = run.out.find('\n', start);
    lines.push_back(run.out.substr(start, end - start));
    start = end == std::string::npos ? run.out.size() : end + 1;
  }
  return lines;
}

json json_of(const ProcessResult& run) {
  EXPECT_TRUE(run.exited() && run.exit_code() == 0) << run.err;
  return json::parse(run.out, nullptr, false);
}

std::string self_test_line(std::size_t index) {
  std::string line(testing::kSelfTestLines[index]);
  line.pop_back();  // the newline
  return line;
}

class RenderToolTest : public testing::ToolTest {};

// With no parameter each subcommand runs the self-test's built-in input, so it prints the
// self-test's own line, on either route.
TEST_F(RenderToolTest, BuiltInInputsPrintTheSelfTestLines) {
  const struct {
    const char* kernel;
    std::size_t line;
  } cases[] = {{"alpha_over", 2}, {"gradient", 3},     {"rounded_rect", 8},
               {"box_blur", 9},   {"glyph_atlas", 10}, {"damage_rect", 11}};
  for (const auto& c : cases) {
    for (const char* route : {"reference", "fast"}) {
      const std::vector<std::string> lines = lines_of(render({c.kernel, "--route", route}));
      ASSERT_FALSE(lines.empty()) << c.kernel;
      EXPECT_EQ(lines[0], self_test_line(c.line)) << c.kernel << " " << route;
    }
  }
}

// The built-in damage, worked by hand: (-5,-5,20,20) clips to 0,0 15x15, which touches
// (15,0,20,15) along x = 15, so rectangle 0 becomes their bounding box 0,0 35x15 and the last
// one, (90,40,20,20) clipped to 90,40 10x8, moves into place 1; (50,30,10,10) touches neither.
TEST_F(RenderToolTest, DamageListsTheFinalRectangles) {
  const std::vector<std::string> lines = lines_of(render({"damage_rect"}));
  const std::vector<std::string> expected = {self_test_line(11), "rect 0: 0,0 35x15",
                                             "rect 1: 90,40 10x8", "rect 2: 50,30 10x10"};
  EXPECT_EQ(lines, expected);
  const json j = json_of(render({"damage_rect", "--json"}));
  EXPECT_EQ(j["rects"], json::parse(R"([{"x":0,"y":0,"w":35,"h":15},{"x":90,"y":40,"w":10,"h":8},
                                        {"x":50,"y":30,"w":10,"h":10}])"));
  EXPECT_EQ(j["count"], 3);
  EXPECT_EQ(j["area"], 35 * 15 + 10 * 8 + 10 * 10);
  EXPECT_EQ(j["merges"], 1);

  // Two rectangles sharing only a corner touch; one past the surface is dropped.
  const json corner = json_of(render({"damage_rect", "--size", "10x10", "--rect", "0,0,2,2",
                                      "--rect", "2,2,3,3", "--rect", "20,20,5,5", "--json"}));
  EXPECT_EQ(corner["rects"], json::parse(R"([{"x":0,"y":0,"w":5,"h":5}])"));
}

// The gradient's closed form r = 255x / (W - 1), g = 255y / (H - 1), recomputed here, at sizes
// with a single row or column; the checksum line is the sum of pixel_term over it.
TEST_F(RenderToolTest, GradientAtAnySizeIsItsClosedForm) {
  const struct {
    std::int32_t w;
    std::int32_t h;
  } sizes[] = {{64, 48}, {1, 1}, {1, 7}, {300, 2}};
  for (const auto& s : sizes) {
    const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
    const std::vector<std::string> lines =
        lines_of(render({"gradient", "--size", size, "-o", at("g.png")}));
    const Image image = testing::decode_png(at("g.png"));
    ASSERT_EQ(image.width(), s.w);
    ASSERT_EQ(image.height(), s.h);
    std::uint32_t sum = 0;
    for (std::int32_t y = 0; y < s.h; ++y) {
      for (std::int32_t x = 0; x < s.w; ++x) {
        const auto r = static_cast<std::uint8_t>(s.w > 1 ? 255 * x / (s.w - 1) : 0);
        const auto g = static_cast<std::uint8_t>(s.h > 1 ? 255 * y / (s.h - 1) : 0);
        ASSERT_EQ(image.at(x, y), (Pixel{r, g, 128, 255})) << size << " at " << x << "," << y;
        sum += 3u * r + 5u * g + 7u * 128u + 11u * 255u;
      }
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "gradient CPU reference: " + size + ", checksum " +
                            std::to_string(static_cast<std::int32_t>(sum)));
    // Without -o no image is formed; the checksum is the same.
    EXPECT_EQ(lines_of(render({"gradient", "--size", size})), lines);
  }
}

// A per-sample count with its own inside test: the distance from the core rectangle, squared.
std::uint32_t coverage_checksum(std::int32_t w, std::int32_t h, const std::int64_t (&in)[5],
                                const std::int64_t (&out)[5]) {
  const auto inside = [](const std::int64_t(&s)[5], std::int64_t X, std::int64_t Y) {
    const std::int64_t l = 8 * s[0], t = 8 * s[1], r = 8 * (s[0] + s[2]), b = 8 * (s[1] + s[3]);
    // A radius acts as at most half the smaller side, as documented.
    const std::int64_t rad = std::clamp(8 * s[4], std::int64_t{0}, 4 * std::min(s[2], s[3]));
    if (X < l || X >= r || Y < t || Y >= b) {
      return false;
    }
    const std::int64_t dx = X < l + rad ? l + rad - X : (X > r - rad ? X - (r - rad) : 0);
    const std::int64_t dy = Y < t + rad ? t + rad - Y : (Y > b - rad ? Y - (b - rad) : 0);
    return dx * dx + dy * dy <= rad * rad;
  };
  std::uint32_t sum = 0;
  for (std::int32_t py = 0; py < h; ++py) {
    for (std::int32_t px = 0; px < w; ++px) {
      for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
          const std::int64_t X = 8 * px + 2 * i + 1;
          const std::int64_t Y = 8 * py + 2 * j + 1;
          sum += (inside(out, X, Y) ? 8u : 0u) - (inside(in, X, Y) ? 5u : 0u);
        }
      }
    }
  }
  return sum;
}

TEST_F(RenderToolTest, RoundedRectTakesAnyPanelAndShapes) {
  // The built-in shapes given explicitly are the built-in run.
  EXPECT_EQ(lines_of(render({"rounded_rect", "--size", "320x200", "--inner", "12,12,296,176,22",
                             "--outer", "10,10,300,180,24"}))[0],
            self_test_line(8));
  // Shapes that reach outside the panel, and a pill.
  const std::int64_t inner[5] = {-3, 5, 40, 9, 100};
  const std::int64_t outer[5] = {-5, 3, 44, 13, 6};
  const std::vector<std::string> lines = lines_of(render(
      {"rounded_rect", "--size", "37x21", "--inner", "-3,5,40,9,100", "--outer", "-5,3,44,13,6"}));
  EXPECT_EQ(lines[0],
            "rounded_rect CPU reference: 37x21 panel, coverage checksum " +
                std::to_string(static_cast<std::int32_t>(coverage_checksum(37, 21, inner, outer))));
}

// Inputs read from files give what the built-in inputs give, whether PNG or raw with padded
// rows (the padding filled with a value no pixel reads).
TEST_F(RenderToolTest, InputFilesInPngAndPaddedRaw) {
  Image pattern(kBoxBlurWidth, kBoxBlurHeight);
  fill_box_blur_pattern(pattern);
  ASSERT_EQ(lines_of(render({"box_blur", "--passes", "0", "-o", at("pattern.png")})).size(), 1u);
  EXPECT_TRUE(testing::same_pixels(testing::decode_png(at("pattern.png")), pattern));
  testing::write_bytes(at("pattern.raw"), testing::raw_rgba(pattern, 300, 0xee));
  EXPECT_EQ(lines_of(render({"box_blur", "--input", at("pattern.png")}))[0], self_test_line(9));
  EXPECT_EQ(lines_of(render({"box_blur", "--input", at("pattern.raw"), "--size", "64x48",
                             "--input-pitch", "300"}))[0],
            self_test_line(9));
  // Any pitch of at least a row, a multiple of 4 bytes or not: the rows are read where they lie.
  testing::write_bytes(at("odd.raw"), testing::raw_rgba(pattern, 261, 0xee));
  EXPECT_EQ(lines_of(render({"box_blur", "--input", at("odd.raw"), "--size", "64x48",
                             "--input-pitch", "261"}))[0],
            self_test_line(9));

  Image source(32, 32);
  Image destination(32, 32);
  for (std::int32_t i = 0; i < 1024; ++i) {
    const AlphaOverPair pair = alpha_over_pair(static_cast<std::uint32_t>(i));
    source.at(i % 32, i / 32) = pair.source;
    destination.at(i % 32, i / 32) = pair.destination;
  }
  testing::write_bytes(at("source.raw"), testing::raw_rgba(source, 128, 0));
  testing::write_bytes(at("destination.raw"), testing::raw_rgba(destination, 200, 0x5a));
  EXPECT_EQ(
      lines_of(render({"alpha_over", "--source", at("source.raw"), "--destination",
                       at("destination.raw"), "--size", "32x32", "--destination-pitch", "200"}))[0],
      self_test_line(2));

  // The built-in atlas as a grey PNG and as raw bytes with rows 19 bytes apart.
  const std::array<std::uint8_t, 256> texels = glyph_atlas_texels();
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = 16;
  png.height = 16;
  png.format = PNG_FORMAT_GRAY;
  ASSERT_NE(png_image_write_to_file(&png, at("atlas.png").c_str(), 0, texels.data(), 16, nullptr),
            0);
  std::vector<std::uint8_t> raw(19 * 16, 0xff);
  for (std::size_t v = 0; v < 16; ++v) {
    std::copy_n(texels.begin() + static_cast<std::ptrdiff_t>(16 * v), 16,
                raw.begin() + static_cast<std::ptrdiff_t>(19 * v));
  }
  testing::write_bytes(at("atlas.raw"), raw);
  EXPECT_EQ(lines_of(render({"glyph_atlas", "--atlas", at("atlas.png")}))[0], self_test_line(10));
  EXPECT_EQ(lines_of(render({"glyph_atlas", "--atlas", at("atlas.raw"), "--atlas-size", "16x16",
                             "--atlas-pitch", "19"}))[0],
            self_test_line(10));
}

// Both routes write byte-identical files and print the same results, for parameters away from
// the built-in ones.
TEST_F(RenderToolTest, RoutesGiveByteIdenticalFiles) {
  const std::vector<std::vector<std::string>> commands = {
      {"alpha_over", "--size", "33x7"},
      {"gradient", "--size", "131x17"},
      {"rounded_rect", "--size", "50x31", "--inner", "3,4,40,20,7", "--outer", "1,2,44,24,9"},
      {"box_blur", "--size", "37x23", "--radius", "6", "--passes", "2"},
      {"glyph_atlas", "--size", "40x30", "--fill", "1,2,3,200", "--quad", "-2,3,0,0,16,16",
       "--quad", "5,5,4,4,12,12,255,0,0,90", "--tint", "10,200,30,140"},
      {"damage_rect", "--size", "64x40", "--rect", "-3,-3,10,10", "--rect", "7,7,5,5", "--rect",
       "30,20,50,50"},
  };
  for (const std::vector<std::string>& command : commands) {
    std::vector<std::string> outputs;
    std::vector<std::vector<std::uint8_t>> files;
    for (const char* route : {"reference", "fast"}) {
      for (const char* file : {"out.png", "out.raw"}) {
        std::vector<std::string> args = command;
        args.insert(args.end(), {"--route", route, "-o", at(file)});
        outputs.push_back(render(args).out);
        files.push_back(testing::file_bytes(at(file)));
      }
    }
    EXPECT_FALSE(files[0].empty()) << command[0];
    EXPECT_EQ(files[0], files[2]) << command[0] << ": PNG";
    EXPECT_EQ(files[1], files[3]) << command[0] << ": raw";
    EXPECT_EQ(outputs[0], outputs[2]) << command[0];
    // The raw file holds the PNG's pixels, rows packed.
    const Image png = testing::decode_png(at("out.png"));
    ASSERT_EQ(files[1].size(), png.pixels().size() * sizeof(Pixel)) << command[0];
    EXPECT_TRUE(testing::same_pixels(
        png, ConstImageView(reinterpret_cast<const Pixel*>(files[1].data()), png.width(),
                            png.height(), 4 * std::int64_t{png.width()})))
        << command[0];
  }
}

TEST_F(RenderToolTest, RawOutputRowsLieAtThePitch) {
  ASSERT_EQ(
      lines_of(render({"gradient", "--size", "5x3", "--pitch", "24", "-o", at("g.raw")})).size(),
      1u);
  const std::vector<std::uint8_t> bytes = testing::file_bytes(at("g.raw"));
  ASSERT_EQ(bytes.size(), 24u * 3u);
  for (std::size_t y = 0; y < 3; ++y) {
    for (std::size_t x = 0; x < 5; ++x) {
      const std::uint8_t* p = bytes.data() + 24 * y + 4 * x;
      EXPECT_EQ(p[0], 255 * x / 4);
      EXPECT_EQ(p[1], 255 * y / 2);
      EXPECT_EQ(p[2], 128);
      EXPECT_EQ(p[3], 255);
    }
    EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(24 * y + 20),
                            bytes.begin() + static_cast<std::ptrdiff_t>(24 * y + 24),
                            [](std::uint8_t b) { return b == 0; }));
  }
}

TEST_F(RenderToolTest, JsonCarriesTheResults) {
  const json j = json_of(
      render({"box_blur", "--size", "20x10", "--radius", "2", "--json", "-o", at("b.png")}));
  ASSERT_TRUE(j.is_object()) << j;
  EXPECT_EQ(j["kernel"], "box_blur");
  EXPECT_EQ(j["route"], "fast");  // the default, as in the library
  EXPECT_EQ(j["width"], 20);
  EXPECT_EQ(j["height"], 10);
  EXPECT_EQ(j["radius"], 2);
  EXPECT_EQ(j["passes"], 3);
  EXPECT_EQ(j["output"], at("b.png"));
  EXPECT_EQ(j["checksum_u32"], image_checksum(testing::decode_png(at("b.png"))));
  // A checksum past 2^31 is printed as the self-test prints it, as a signed 32-bit value:
  // 700 x 700 gradient pixels sum to more than 2^31 and less than 2^32.
  std::uint32_t sum = 0;
  for (std::uint32_t y = 0; y < 700; ++y) {
    for (std::uint32_t x = 0; x < 700; ++x) {
      sum += 3u * (255u * x / 699u) + 5u * (255u * y / 699u) + 7u * 128u + 11u * 255u;
    }
  }
  ASSERT_GT(sum, 0x7fffffffu);
  const json big = json_of(render({"gradient", "--size", "700x700", "--json"}));
  EXPECT_EQ(big["checksum_u32"], sum);
  EXPECT_EQ(big["checksum"], std::int64_t{sum} - (std::int64_t{1} << 32));
}

// Worked examples of --explain, one per kernel, each checked against the picture written.
class ExplainTest : public testing::ToolTest {
 protected:
  // Runs the render with --json and --explain X,Y and -o; the explanation, after checking that
  // it arrives at the written pixel.
  json explain(std::vector<std::string> args, std::int32_t x, std::int32_t y) {
    args.insert(args.end(), {"--json", "-o", at("out.png"), "--explain",
                             std::to_string(x) + "," + std::to_string(y)});
    const json j = json_of(render(args));
    const Image image = testing::decode_png(at("out.png"));
    const Pixel p = image.at(x, y);
    EXPECT_EQ(j["explain"]["pixel"], json::array({p.r, p.g, p.b, p.a}));
    EXPECT_EQ(j["explain"]["x"], x);
    EXPECT_EQ(j["explain"]["y"], y);
    args.erase(std::find(args.begin(), args.end(), "--json"));
    text_ = render(args).out;
    return j["explain"];
  }
  std::string text_;  // the same explanation for a person
};

TEST_F(ExplainTest, Composite) {
  // Half-transparent white over opaque black: dw = (255 * 127 + 127) / 255 = 127, oa = 255,
  // q_r = ((0 + 127) / 255 + 255 * 128) / 255 = 128.
  // White at alpha 2 over white at alpha 64: dw = (64 * 253 + 127) / 255 = 63, oa = 65,
  // q_r = ((255 * 64 * 253 + 127) / 255 + 255 * 2) / 65 = (16192 + 510) / 65 = 256, saturated.
  Image source(2, 1);
  Image destination(2, 1);
  source.at(0, 0) = Pixel{255, 255, 255, 128};
  destination.at(0, 0) = Pixel{0, 0, 0, 255};
  source.at(1, 0) = Pixel{255, 255, 255, 2};
  destination.at(1, 0) = Pixel{255, 255, 255, 64};
  testing::write_bytes(at("s.raw"), testing::raw_rgba(source, 8, 0));
  testing::write_bytes(at("d.raw"), testing::raw_rgba(destination, 8, 0));
  const std::vector<std::string> args = {"alpha_over", "--source", at("s.raw"), "--destination",
                                         at("d.raw"),  "--size",   "2x1"};
  json e = explain(args, 0, 0);
  EXPECT_EQ(e["sa"], 128);
  EXPECT_EQ(e["da"], 255);
  EXPECT_EQ(e["inv"], 127);
  EXPECT_EQ(e["dw"], 127);
  EXPECT_EQ(e["oa"], 255);
  EXPECT_EQ(e["channels"]["r"]["q"], 128);
  EXPECT_EQ(e["pixel"], json::parse("[128,128,128,255]"));
  EXPECT_NE(text_.find("dw = (da * inv + 127) / 255 = (32385 + 127) / 255 = 127"),
            std::string::npos)
      << text_;

  e = explain(args, 1, 0);
  EXPECT_EQ(e["dw"], 63);
  EXPECT_EQ(e["oa"], 65);
  EXPECT_EQ(e["channels"]["g"]["dw_c"], 16192);
  EXPECT_EQ(e["channels"]["g"]["q"], 256);
  EXPECT_EQ(e["channels"]["g"]["value"], 255);
  EXPECT_EQ(e["pixel"], json::parse("[255,255,255,65]"));
  EXPECT_NE(text_.find("= 256, saturated to 255"), std::string::npos) << text_;
}

TEST_F(ExplainTest, Gradient) {
  // 255 * 17 / 63 = 4335 / 63 = 68 remainder 51; 255 * 5 / 47 = 1275 / 47 = 27 remainder 6.
  const json e = explain({"gradient", "--size", "64x48"}, 17, 5);
  EXPECT_EQ(e["r"], json::parse(R"({"numerator":4335,"divisor":63,"value":68})"));
  EXPECT_EQ(e["g"], json::parse(R"({"numerator":1275,"divisor":47,"value":27})"));
  EXPECT_NE(text_.find("r = 255 * 17 / (64 - 1) = 4335 / 63 = 68 remainder 51"), std::string::npos)
      << text_;
  // A single column has no division.
  EXPECT_EQ(explain({"gradient", "--size", "1x5"}, 0, 4)["r"], json::parse(R"({"value":0})"));
}

TEST_F(ExplainTest, Coverage) {
  // Inner: a 4 x 4 circle of radius 2 about sample (16, 16). Pixel (0, 0)'s samples at
  // 1, 3, 5, 7 lie inside where (16 - X)^2 + (16 - Y)^2 <= 256: (7,7) 162, (5,7) and (7,5)
  // 202, (3,7) and (7,3) 250, (5,5) 242 are in; (3,5) 290 and every other is out, so t = 6.
  // Outer: a 6 x 6 box from -1 of radius 3, core the point (16, 16), 24^2 = 576 >= every
  // sample's 15^2 + 15^2 = 450, so u = 16. Term 8 * 16 - 5 * 6 = 98; picture
  // r = 10 * 255 / 16 = 159, g = 6 * 255 / 16 = 95.
  const json e = explain(
      {"rounded_rect", "--size", "4x4", "--inner", "0,0,4,4,2", "--outer", "-1,-1,6,6,3"}, 0, 0);
  EXPECT_EQ(e["t"], 6);
  EXPECT_EQ(e["u"], 16);
  EXPECT_EQ(e["term"], 98);
  EXPECT_EQ(e["pixel"], json::parse("[159,95,0,255]"));
  std::vector<std::pair<int, int>> inner_in;
  for (const json& s : e["samples"]) {
    if (s["shape"] == "inner" && s["inside"] == true) {
      inner_in.emplace_back(s["X"].get<int>(), s["Y"].get<int>());
    }
  }
  std::sort(inner_in.begin(), inner_in.end());
  const std::vector<std::pair<int, int>> expected = {{3, 7}, {5, 5}, {5, 7},
                                                     {7, 3}, {7, 5}, {7, 7}};
  EXPECT_EQ(inner_in, expected);
  EXPECT_EQ(e["samples"].size(), 32u);
  EXPECT_NE(text_.find("Y=7: . # # #"), std::string::npos) << text_;
}

TEST_F(ExplainTest, Blur) {
  // One column r = 0, 90, 180 (g, b 0, a 255), radius 1, one pass. The horizontal sweep of a
  // one-pixel row reads that pixel three times, so it changes nothing; the vertical sweep at
  // row 0 reads rows -1, 0, 1 = row 0 twice and row 1: (0 + 0 + 90 + 1) / 3 = 30; at row 2,
  // rows 1, 2, 3: (90 + 180 + 180 + 1) / 3 = 150.
  Image column(1, 3);
  column.at(0, 0) = Pixel{0, 0, 0, 255};
  column.at(0, 1) = Pixel{90, 0, 0, 255};
  column.at(0, 2) = Pixel{180, 0, 0, 255};
  testing::write_bytes(at("c.raw"), testing::raw_rgba(column, 4, 0));
  const std::vector<std::string> args = {"box_blur", "--input", at("c.raw"), "--size", "1x3",
                                         "--radius", "1",       "--passes",  "1"};
  json e = explain(args, 0, 0);
  EXPECT_EQ(e["taps"], json::parse(R"([{"row":0,"taps":2,"pixel":[0,0,0,255]},
                                       {"row":1,"taps":1,"pixel":[90,0,0,255]}])"));
  EXPECT_EQ(e["channels"]["r"], json::parse(R"({"sum":90,"value":30})"));
  EXPECT_EQ(e["channels"]["a"], json::parse(R"({"sum":765,"value":255})"));
  EXPECT_NE(text_.find("row 0: 0,0,0,255 (2 taps, rows -1 .. 0)"), std::string::npos) << text_;
  e = explain(args, 0, 2);
  EXPECT_EQ(e["channels"]["r"], json::parse(R"({"sum":450,"value":150})"));
  // No pass: the input is the answer.
  const Pixel p = box_blur_pattern_pixel(3, 2);
  EXPECT_EQ(explain({"box_blur", "--passes", "0"}, 3, 2)["pixel"],
            json::array({p.r, p.g, p.b, p.a}));
}

TEST_F(ExplainTest, Glyph) {
  // Atlas 2 x 2 (rows 3 bytes apart): 0, 255 / 128, 7. Quad 0 lays it at (1, 1) in white;
  // quad 1 lays texel (1, 1) at (2, 2) in red at alpha 18.
  // (2, 1): texel (1, 0), coverage 255, alpha 255: white.
  // (1, 1): texel (0, 0), coverage 0: skipped, the fill stays.
  // (2, 2): texel (1, 1), coverage 7, alpha (7 * 255 + 127) / 255 = 7; over black,
  //   dw = (255 * 248 + 127) / 255 = 248, q = (0 + 255 * 7) / 255 = 7. Quad 1: alpha
  //   (7 * 18 + 127) / 255 = 0: skipped.
  testing::write_bytes(at("atlas.raw"), {0, 255, 0xcc, 128, 7});
  const std::vector<std::string> args = {
      "glyph_atlas", "--size",        "4x4",          "--fill", "0,0,0,255",
      "--atlas",     at("atlas.raw"), "--atlas-size", "2x2",    "--atlas-pitch",
      "3",           "--quad",        "1,1,0,0,2,2",  "--quad", "2,2,1,1,1,1,255,0,0,18"};
  json e = explain(args, 2, 1);
  ASSERT_EQ(e["quads"].size(), 1u);
  EXPECT_EQ(e["quads"][0]["texel"], json::parse("[1,0]"));
  EXPECT_EQ(e["quads"][0]["coverage"], 255);
  EXPECT_EQ(e["quads"][0]["alpha"], 255);
  EXPECT_EQ(e["pixel"], json::parse("[255,255,255,255]"));
  e = explain(args, 1, 1);
  EXPECT_EQ(e["quads"][0]["coverage"], 0);
  EXPECT_EQ(e["quads"][0]["skipped"], true);
  EXPECT_EQ(e["pixel"], json::parse("[0,0,0,255]"));
  e = explain(args, 2, 2);
  ASSERT_EQ(e["quads"].size(), 2u);
  EXPECT_EQ(e["quads"][0]["alpha"], 7);
  EXPECT_EQ(e["quads"][0]["composite"]["dw"], 248);
  EXPECT_EQ(e["quads"][1]["coverage"], 7);
  EXPECT_EQ(e["quads"][1]["alpha"], 0);
  EXPECT_EQ(e["quads"][1]["skipped"], true);
  EXPECT_EQ(e["pixel"], json::parse("[7,7,7,255]"));
  e = explain(args, 0, 3);
  EXPECT_TRUE(e["quads"].empty());
  EXPECT_NE(text_.find("no quad covers the pixel"), std::string::npos) << text_;
}

TEST_F(ExplainTest, Damage) {
  // (20, 3) lies in input rectangle 1 (15,0 20x15) and in final rectangle 0 (0,0 35x15):
  // painted (3 * 20, 5 * 3, 77, 255). (40, 3) lies in none: the fill 9,9,9,255.
  json e = explain({"damage_rect"}, 20, 3);
  EXPECT_EQ(e["inputs"], json::parse("[1]"));
  EXPECT_EQ(e["painted_by"], json::parse("[0]"));
  EXPECT_EQ(e["pixel"], json::parse("[60,15,77,255]"));
  EXPECT_NE(text_.find("final rectangle 0 (0,0 35x15) painted it"), std::string::npos) << text_;
  e = explain({"damage_rect"}, 40, 3);
  EXPECT_TRUE(e["painted_by"].empty());
  EXPECT_EQ(e["pixel"], json::parse("[9,9,9,255]"));
  EXPECT_NE(text_.find("no final rectangle covers it"), std::string::npos) << text_;
}

void expect_refused(const std::vector<std::string>& args, const std::string& fragment) {
  testing::expect_refused_in_one_line(
      testing::run_process(TESSORAN_RENDER_EXE, args, testing::bounded()), args, fragment);
}

TEST_F(RenderToolTest, RefusesBadArgumentsInOneLine) {
  testing::write_bytes(at("short.raw"), std::vector<std::uint8_t>(100, 0));
  std::filesystem::create_directory(at("dir"));
  ASSERT_EQ(mkfifo(at("fifo.raw").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(at("fifo.png").c_str(), 0600), 0);
  const int socket_fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(socket_fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = at("socket.raw");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(bind(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const struct {
    std::vector<std::string> args;
    std::string fragment;
  } cases[] = {
      {{"box_blur", "--bogus"}, "--bogus"},
      {{"no_such_kernel", "--size", "3x3"}, "--size"},
      {{"box_blur", "--radius", "-1"}, "--radius"},
      {{"box_blur", "--radius", "1048577"}, "--radius"},
      {{"box_blur", "--radius", "four"}, "--radius"},
      {{"box_blur", "--passes", "65"}, "--passes"},
      {{"box_blur", "--size", "0x4"}, "WxH"},
      {{"gradient", "--size", "64"}, "WxH"},
      {{"gradient", "--size", "64x48x2"}, "WxH"},
      {{"gradient", "--route", "slow"}, "--route"},
      {{"gradient", "--size", "64x48", "--explain", "64,0"}, "outside the 64x48"},
      {{"gradient", "--explain", "-1,0"}, "--explain"},
      {{"gradient", "-o", at("g.png"), "--pitch", "300"}, "pitch applies to raw"},
      {{"gradient", "--size", "8x1", "--pitch", "31", "-o", at("g.raw")}, "shorter than a row"},
      {{"rounded_rect", "--inner", "1,2,3,4"}, "--inner"},
      {{"damage_rect", "--rect", "1,2,3"}, "--rect"},
      {{"damage_rect", "--fill", "1,2,3,256"}, "--fill"},
      {{"glyph_atlas", "--tint", "1,2,3,4"}, "--tint requires --quad"},
      {{"glyph_atlas", "--quad", "1,2,3,4,5,6,7"}, "--quad"},
      {{"glyph_atlas", "--atlas", at("short.raw")}, "--atlas-size"},
      {{"alpha_over", "--source", at("a.png")}, "--destination"},
      {{"box_blur", "--input", at("missing.png")}, "No such file or directory"},
      {{"box_blur", "--input", at("short.raw"), "--size", "4x4"}, "100 bytes"},
      {{"box_blur", "--input", at("short.raw")}, "--size WxH"},
      {{"box_blur", "--input", at("short.raw"), "--size", "4x4", "--input-pitch", "0"}, "pitch"},
      {{"gradient", "extra"}, "extra"},
      {{"box_blur", "--size", "16385x16384"}, "2^28 pixels"},
      {{"gradient", "--size", "65536x65536", "-o", at("huge.png")}, "2^28 pixels"},
      {{"gradient", at("dir")}, at("dir")},
      // Caps checked before any work, and a checksum-only run capped as an output is.
      {{"rounded_rect", "--size", "65536x65536", "-o", at("x.png")}, "2^28 pixels"},
      {{"gradient", "--size", "2147483647x2147483647"}, "2^28 pixels"},
      {{"gradient", "--size", "2147483647x1"}, "2^28 pixels"},
      {{"rounded_rect", "--size", "100000x100000"}, "2^28 pixels"},
      {{"gradient", "--size", "1000001x1", "-o", at("w.png")}, "1000000 pixels a PNG"},
      {{"gradient", "--size", "1x1", "--pitch", "1099511627776", "-o", at("p.raw")}, "2^32 bytes"},
      // Decimal only: no octal, no hexadecimal, no leading zero.
      {{"box_blur", "--passes", "010"}, "--passes"},
      {{"box_blur", "--passes", "0x10"}, "--passes"},
      {{"box_blur", "--radius", "010"}, "--radius"},
      {{"gradient", "--size", "010x4"}, "--size"},
      // FIFOs with no writer, as inputs, are no files to wait on.
      {{"box_blur", "--input", at("fifo.raw"), "--size", "64x48"}, "not a regular file"},
      {{"box_blur", "--input", at("fifo.png")}, "not a regular file"},
      {{"damage_rect", "--rects", at("fifo.raw")}, "not a regular file"},
      // Outputs that are nothing to write.
      {{"gradient", "-o", ""}, "empty file name"},
      {{"box_blur", "--input", ""}, "--input: an empty file name"},
      {{"damage_rect", "--rects", ""}, "--rects: an empty file name"},
      {{"gradient", "--pitch", "8"}, "--pitch requires --output"},
      {{"gradient", "-o", at("dir")}, "a directory"},
      {{"gradient", "-o", at("fifo.raw")}, "no process reads it"},
      {{"gradient", "-o", at("socket.raw")}, "a socket"},
      // A mistyped subcommand is not taken for the output directory.
      {{"gradiant"}, "unknown subcommand 'gradiant' (did you mean 'gradient'?)"},
  };
  for (const auto& c : cases) {
    expect_refused(c.args, c.fragment);
    EXPECT_EQ(testing::hidden_entries(dir_), std::vector<std::string>{}) << c.args[0];
  }
  // What a refusal leaves stands as it stood.
  EXPECT_TRUE(std::filesystem::is_fifo(at("fifo.raw")));
  EXPECT_TRUE(std::filesystem::is_directory(at("dir")));
  EXPECT_TRUE(std::filesystem::is_socket(at("socket.raw")));
  close(socket_fd);
  EXPECT_FALSE(std::filesystem::exists(at("x.png")));
  // A file that is not a PNG, named .png.
  testing::write_bytes(at("fake.png"), {1, 2, 3, 4});
  expect_refused({"box_blur", "--input", at("fake.png")}, "not a readable PNG");
}

// Where -o leads: a regular file, whether named or reached through links, is replaced in its
// own directory; anything else that can be written is written into and left standing.
TEST_F(RenderToolTest, OutputsThatAreNotPlainNames) {
  // The 2 x 1 gradient as raw RGBA: (0, 0, 128, 255) and (255, 0, 128, 255).
  const std::vector<std::uint8_t> expected = {0, 0, 128, 255, 255, 0, 128, 255};
  const auto is_link = [](const std::string& p) { return std::filesystem::is_symlink(p); };
  std::filesystem::create_directory(at("a"));
  std::filesystem::create_directory(at("b"));
  testing::write_bytes(at("b/old.raw"), {1, 2, 3});
  std::filesystem::create_symlink("../b/old.raw", at("a/link.raw"));
  std::filesystem::create_symlink("../b/new.raw", at("a/dangling.raw"));
  std::filesystem::create_symlink("/proc/self/fd/1", at("stdout.raw"));
  const std::string long_name = at(std::string(251, 'n') + ".raw");  // 255 bytes, the most
  ASSERT_EQ(mkfifo(at("fifo.raw").c_str(), 0600), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(mknod(at("null.raw").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  }
  // The FIFO's reader is open before the render, so the render need not wait for one; the
  // pipe holds the 8 bytes until they are read.
  const int reader = open(at("fifo.raw").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  const struct {
    std::string output;
    std::string written;  // the file that must then hold the pixels, or "" for none
    std::function<bool()> still;
  } cases[] = {
      {at("a/link.raw"), at("b/old.raw"), [&] { return is_link(at("a/link.raw")); }},
      {at("a/dangling.raw"), at("b/new.raw"), [&] { return is_link(at("a/dangling.raw")); }},
      {long_name, long_name, [] { return true; }},
      {at("fifo.raw"), "", [&] { return std::filesystem::is_fifo(at("fifo.raw")); }},
      {at("null.raw"), "",
       [&] { return !root || std::filesystem::is_character_file(at("null.raw")); }},
  };
  for (const auto& c : cases) {
    if (c.output == at("null.raw") && !root) {
      continue;  // only root makes a device node; the FIFO stands for it
    }
    const ProcessResult run = testing::run_process(
        TESSORAN_RENDER_EXE, {"gradient", "--size", "2x1", "-o", c.output}, testing::bounded());
    EXPECT_TRUE(run.exited() && run.exit_code() == 0) << c.output << ": " << run.err;
    EXPECT_TRUE(c.still()) << c.output << " was replaced";
    if (!c.written.empty()) {
      EXPECT_EQ(testing::file_bytes(c.written), expected) << c.output;
    }
  }
  std::array<std::uint8_t, 64> got{};
  EXPECT_EQ(read(reader, got.data(), got.size()), 8);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin()));
  close(reader);
  // A link to standard output writes the pixels there, before the result line.
  const ProcessResult piped = testing::run_process(
      TESSORAN_RENDER_EXE, {"gradient", "--size", "2x1", "-o", at("stdout.raw")},
      testing::bounded());
  EXPECT_EQ(piped.out.substr(0, 8), std::string(expected.begin(), expected.end()));
  EXPECT_TRUE(is_link(at("stdout.raw")));
  for (const char* d : {"", "a", "b"}) {
    EXPECT_EQ(testing::hidden_entries(dir_ / d), std::vector<std::string>{}) << d;
  }
}

// File names that are not UTF-8 reach the JSON escaped, \xHH a byte and a backslash doubled,
// instead of aborting after the file was written.
TEST_F(RenderToolTest, JsonCarriesAnyFileName) {
  const struct {
    std::string name;
    std::string in_json;
  } cases[] = {
      {"\xff.raw", "\\xFF.raw"},
      {"caf\xc3\xa9.raw", "caf\xc3\xa9.raw"},       // UTF-8 as it is
      {"a\\b\xc3.raw", "a\\\\b\\xC3.raw"},          // a cut sequence
      {"\xed\xa0\x80.raw", "\\xED\\xA0\\x80.raw"},  // a surrogate is not UTF-8
      {"\xc0\xae.raw", "\\xC0\\xAE.raw"},           // nor an overlong form
  };
  for (const auto& c : cases) {
    const json j = json_of(render({"gradient", "--size", "2x1", "-o", at(c.name), "--json"}));
    ASSERT_TRUE(j.is_object()) << c.in_json;
    EXPECT_EQ(j["output"], dir_.string() + "/" + c.in_json);
    EXPECT_EQ(testing::file_bytes(at(c.name)).size(), 8u) << c.in_json;
    const json blurred =
        json_of(render({"box_blur", "--input", at(c.name), "--size", "2x1", "--json"}));
    EXPECT_EQ(blurred["input"], dir_.string() + "/" + c.in_json);
  }
}

// Rectangles and quads by the thousand come from a file, one a line or as the JSON --json
// prints; a fault is named with its line.
TEST_F(RenderToolTest, ListFilesOfRectanglesAndQuads) {
  const std::vector<std::string> rects = {"damage_rect", "--rect", "-3,-3,10,10", "--rect",
                                          "7,7,5,5",     "--rect", "30,20,50,50"};
  std::ofstream(at("rects.txt")) << "# the three\n-3,-3,10,10\n\n  7,7,5,5\r\n30,20,50,50\n";
  const std::vector<std::string> by_options = lines_of(render(rects));
  EXPECT_EQ(lines_of(render({"damage_rect", "--rects", at("rects.txt")})), by_options);
  std::ofstream(at("rects.json"))
      << R"([{"x":-3,"y":-3,"w":10,"h":10},{"x":7,"y":7,"w":5,"h":5},{"x":30,"y":20,"w":50,"h":50}])";
  EXPECT_EQ(lines_of(render({"damage_rect", "--rects", at("rects.json")})), by_options);
  // --rect first, then the file's.
  std::ofstream(at("two.txt")) << "7,7,5,5\n30,20,50,50\n";
  EXPECT_EQ(lines_of(render({"damage_rect", "--rect", "-3,-3,10,10", "--rects", at("two.txt")})),
            by_options);

  // 100000 rectangles, far past what a command line takes: every pixel of the 100 x 48
  // surface, each many times over, coalescing to the surface's 4800 pixels.
  {
    std::ofstream many(at("many.txt"));
    for (int i = 0; i < 100000; ++i) {
      many << i % 100 << "," << i / 100 % 48 << ",1,1\n";
    }
  }
  const json all = json_of(render({"damage_rect", "--rects", at("many.txt"), "--json"}));
  EXPECT_EQ(all["area"], 4800);

  // The cap: 1,000,000 entries a render, options and file together; the JSON form is counted
  // before it is parsed into a document, even when one element holds the values.
  const auto write_lines = [&](const std::string& name, const std::string& line, int count) {
    std::ofstream out(at(name));
    for (int i = 0; i < count; ++i) {
      out << line;
    }
  };
  write_lines("million.txt", "0,0,1,1\n", 1'000'000);
  write_lines("million_and_one.txt", "0,0,1,1\n", 1'000'001);
  write_lines("quads_million_and_one.txt", "0,0,0,0,1,1\n", 1'000'001);
  {
    std::ofstream out(at("million_and_one.json"));
    out << "[";
    for (int i = 0; i <= 1'000'000; ++i) {
      out << (i == 0 ? "" : ",") << R"({"x":0,"y":0,"w":1,"h":1})";
    }
    out << "]";
    std::ofstream padded(at("padded.json"));
    padded << R"([{"x":0,"y":0,"w":1,"h":1,"pad":[)";
    for (int i = 0; i < 33'000'000; ++i) {
      padded << "0,";
    }
    padded << "0]}]";
  }
  EXPECT_EQ(json_of(render({"damage_rect", "--rects", at("million.txt"), "--json"}))["area"], 1);
  const std::string over = ": more than the 1,000,000 rectangles a render takes";
  for (const auto& [args, fragment] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"damage_rect", "--rects", at("million_and_one.txt")},
            at("million_and_one.txt") + over},
           {{"damage_rect", "--rect", "1,1,1,1", "--rects", at("million.txt")},
            at("million.txt") + over},
           {{"damage_rect", "--rects", at("million_and_one.json")},
            at("million_and_one.json") + over},
           {{"damage_rect", "--rects", at("padded.json")}, at("padded.json") + over},
           {{"glyph_atlas", "--quads", at("quads_million_and_one.txt")},
            at("quads_million_and_one.txt") + ": more than the 1,000,000 quads a render takes"},
       }) {
    expect_refused(args, fragment);
  }

  std::ofstream(at("quads.txt")) << "-2,3,0,0,16,16\n5,5,4,4,12,12,255,0,0,90\n";
  const std::vector<std::string> quads = {
      "glyph_atlas", "--quad",       "-2,3,0,0,16,16", "--quad", "5,5,4,4,12,12,255,0,0,90",
      "--tint",      "10,200,30,140"};
  const std::vector<std::string> quads_by_options = lines_of(render(quads));
  EXPECT_EQ(
      lines_of(render({"glyph_atlas", "--quads", at("quads.txt"), "--tint", "10,200,30,140"})),
      quads_by_options);
  // The quads --json printed, read back.
  json printed = json_of(render(
      {"glyph_atlas", "--quads", at("quads.txt"), "--tint", "10,200,30,140", "--json"}))["quads"];
  std::ofstream(at("quads.json")) << printed.dump();
  EXPECT_EQ(lines_of(render({"glyph_atlas", "--quads", at("quads.json")})), quads_by_options);

  std::ofstream(at("bad.txt")) << "1,2,3,4\n\n5,6,7\n";
  std::ofstream(at("bad.json")) << R"([{"x":1,"y":2,"w":3,"h":4},{"x":1,"y":2,"h":4}])";
  std::ofstream(at("broken.json")) << "[{\"x\":1,\n\"y\"";
  std::ofstream(at("bad_quads.txt")) << "1,2,3,4,5,6\n1,2,3,4,5,6,7,8,9,300\n";
  const struct {
    std::vector<std::string> args;
    std::string fragment;
  } cases[] = {
      {{"damage_rect", "--rects", at("bad.txt")}, at("bad.txt") + ":3: expected X,Y,W,H"},
      {{"damage_rect", "--rects", at("bad.json")}, "element 1 needs \"w\""},
      {{"damage_rect", "--rects", at("broken.json")}, "line 2"},
      {{"damage_rect", "--rects", at("missing.txt")}, "No such file or directory"},
      {{"glyph_atlas", "--quads", at("bad_quads.txt")},
       at("bad_quads.txt") + ":2: expected a tint"},
  };
  for (const auto& c : cases) {
    expect_refused(c.args, c.fragment);
  }
}

TEST_F(RenderToolTest, EverySubcommandHasHelp) {
  for (const char* kernel :
       {"alpha_over", "gradient", "rounded_rect", "box_blur", "glyph_atlas", "damage_rect"}) {
    const ProcessResult run = render({kernel, "--help"});
    ASSERT_TRUE(run.exited());
    EXPECT_EQ(run.exit_code(), 0) << kernel;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find(std::string("Usage: tessoran_render ") + kernel), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("--explain"), std::string::npos) << run.out;
  }
  // The general help names every subcommand.
  const ProcessResult run = render({"--help"});
  for (const char* kernel :
       {"alpha_over", "gradient", "rounded_rect", "box_blur", "glyph_atlas", "damage_rect"}) {
    EXPECT_NE(run.out.find(kernel), std::string::npos) << kernel;
  }
}

// TESSORAN_ISA forces the fast route's instruction set in a process: each level this machine runs
// gives the same line with nothing on stderr, and a name that is no level is reported once, the
// best level used instead.
TEST(RenderTool, InstructionSetForcedFromTheEnvironment) {
  const std::vector<std::string> args = {"box_blur", "--size", "67x45", "--radius", "3"};
  const ProcessResult plain = render(args);
  ASSERT_TRUE(plain.exited() && plain.exit_code() == 0) << plain.err;
  for (const fast::Isa isa : fast::supported_isas()) {
    ::setenv("TESSORAN_ISA", fast::isa_name(isa), 1);
    const ProcessResult forced = render(args);
    ::unsetenv("TESSORAN_ISA");
    EXPECT_EQ(lines_of(forced), lines_of(plain)) << fast::isa_name(isa);
  }
  ::setenv("TESSORAN_ISA", "avx9", 1);
  const ProcessResult unknown = render(args);
  ::unsetenv("TESSORAN_ISA");
  EXPECT_TRUE(unknown.exited() && unknown.exit_code() == 0) << unknown.err;
  EXPECT_EQ(unknown.out, plain.out);
  EXPECT_EQ(unknown.err,
            std::string("TESSORAN_ISA=avx9: not one of baseline, avx2, avx512; using ") +
                fast::isa_name(fast::supported_isas().back()) + "\n");
}

}  // namespace
}  // namespace tessoran
