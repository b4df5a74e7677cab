// Compares a candidate image (a GPU kernel's output) with the reference: exit status 0 when they
// match within the tolerance, 1 when they differ, 2 on an error. Optionally draws where they
// differ and explains how the reference formed one pixel.
#include <sys/stat.h>
#include <CLI/CLI.hpp>

#include <algorithm>

#include <cstdio>
#include <iostream>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli.hpp"
#include "comparison_report.hpp"
#include "diff_picture.hpp"
#include "explain.hpp"
#include "image_io.hpp"
#include "pixel/compare.hpp"
#include "render.hpp"

namespace {

using nlohmann::json;
using tessoran::Pixel;
using tessoran::pixel_text;

std::string size_text(tessoran::ConstImageView v) {
  return std::to_string(v.width()) + "x" + std::to_string(v.height());
}

std::string point_text(std::int32_t x, std::int32_t y) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// The parsed command line. `explain` stays text because "first" can be turned into a point only
// once the images have been compared.
struct Options {
  std::string reference;
  std::string candidate;
  std::optional<tessoran::Size> size;
  std::optional<std::int64_t> reference_pitch;
  std::optional<std::int64_t> candidate_pitch;
  std::int32_t tolerance = 0;
  std::string diff;
  bool json = false;
  std::string explain;  // "X,Y", "first" or empty
  std::vector<std::string> render_args;
};

// Refuses a --diff that names one of the inputs (the same device and inode, however spelt or
// linked), which writing the picture would destroy.
void refuse_diff_over_input(const Options& options) {
  // stat follows symbolic links and hard links share an inode, so comparing device and inode
  // catches an input under another name, which comparing the names would not.
  struct stat diff {};
  if (stat(options.diff.c_str(), &diff) != 0) {
    return;  // nothing there yet
  }
  for (const std::string* input : {&options.reference, &options.candidate}) {
    struct stat status {};
    if (stat(input->c_str(), &status) == 0 && status.st_dev == diff.st_dev &&
        status.st_ino == diff.st_ino) {
      throw tessoran::ToolError("--diff " + options.diff + " is the same file as the input " +
                                *input + "; it would be overwritten");
    }
  }
}

// Adds the comparison of one band of rows, starting at row `y`, to the whole one.
void add_band(tessoran::ImageComparison& whole, const tessoran::ImageComparison& band,
              std::int32_t y) {
  // A band's rows count from its own top, so `y` is added to turn them into rows of the whole
  // image. Bands must be added from top to bottom: both the first difference and the top of the
  // box rely on it.
  whole.differing += band.differing;
  whole.max_difference = std::max(whole.max_difference, band.max_difference);
  // Without a box the band has no extent to merge; its count and its largest difference are
  // already in.
  if (!band.box) {
    return;
  }
  if (!whole.first) {
    whole.first = band.first;
    whole.first->y += y;
  }
  tessoran::DifferenceBox b = *band.box;
  b.y += y;
  if (whole.box) {
    // The union of the two boxes. With x 10, y 2, w 5, h 3 so far and a band at row 8 whose box is
    // x 4, y 1, w 8, h 2, the band's y becomes 9, left is 4, right is 15, and the result is x 4, y
    // 2, w 11, h 9.
    const tessoran::DifferenceBox& a = *whole.box;
    // Summed in 64 bits so that x + w cannot overflow before the maximum is taken.
    const std::int64_t right = std::max(std::int64_t{a.x} + a.w, std::int64_t{b.x} + b.w);
    const std::int32_t left = std::min(a.x, b.x);
    // The top stays a.y, as earlier bands lie higher, and the bottom comes from b for the same
    // reason.
    b = tessoran::DifferenceBox{left, a.y, static_cast<std::int32_t>(right - left),
                                b.y + b.h - a.y};
  }
  whole.box = b;
}

// The pixel at (x, y) of `image`, reading its row alone.
Pixel pixel_at(const tessoran::ImageSource& image, std::int32_t x, std::int32_t y) {
  // The view from rows may lie in `buffer`, so the pixel is copied out before the buffer goes. Row
  // y of the image is row 0 of that view.
  tessoran::Image buffer(0, 0);
  return image.rows(y, 1, buffer).at(x, 0);
}

// The two images, opened and checked against each other (and --diff against them) before any
// pixel is read.
struct Inputs {
  tessoran::ImageSource reference;
  tessoran::ImageSource candidate;
  tessoran::Size size;
  std::string size_name;
};

Inputs load(const Options& options) {
  if (!options.diff.empty()) {
    refuse_diff_over_input(options);
  }
  Inputs in{tessoran::open_image(options.reference, options.size, options.reference_pitch,
                                 "--reference-pitch"),
            tessoran::open_image(options.candidate, options.size, options.candidate_pitch,
                                 "--candidate-pitch"),
            {},
            {}};
  in.size = in.reference.size;
  in.size_name = std::to_string(in.size.width) + "x" + std::to_string(in.size.height);
  // Equal sizes are required from here on: compare walks both images with one band height and one
  // width.
  if (in.candidate.size != in.size) {
    throw tessoran::ToolError("sizes differ: " + options.reference + " is " + in.size_name + ", " +
                              options.candidate + " " + std::to_string(in.candidate.size.width) +
                              "x" + std::to_string(in.candidate.size.height));
  }
  if (!options.diff.empty()) {
    tessoran::check_output(options.diff, in.size, std::nullopt);
  }
  return in;
}

// What the run prints: its lines, or the same as JSON.
struct Report {
  std::vector<std::string> lines;
  json document;
};

Report report(const Options& options, tessoran::Size size,
              const tessoran::ImageComparison& result) {
  // first and box start as null, so a script finds the same keys whether or not a pixel differs.
  Report out{tessoran::comparison_lines(size.width, size.height, options.tolerance, result),
             json{{"width", size.width},
                  {"height", size.height},
                  {"tolerance", options.tolerance},
                  {"matches", result.matches()},
                  {"differing", result.differing},
                  {"max_difference", result.max_difference},
                  {"first", nullptr},
                  {"box", nullptr},
                  {"diff", tessoran::name_json(options.diff)}}};
  // add_band sets first and box in the same call, so box can be read without a test of its own.
  if (result.first) {
    const tessoran::PixelDifference& f = *result.first;
    const tessoran::DifferenceBox& b = *result.box;
    out.document["first"] = json{{"x", f.x},
                                 {"y", f.y},
                                 {"reference", tessoran::pixel_json(f.reference)},
                                 {"candidate", tessoran::pixel_json(f.candidate)}};
    out.document["box"] = json{{"x", b.x}, {"y", b.y}, {"w", b.w}, {"h", b.h}};
  }
  return out;
}

// Adds to `out` how the reference formed the pixel --explain names, once the render's
// parameters are shown to give the reference file, every pixel of it.
void explain(const Options& options, const Inputs& in, const tessoran::ImageComparison& result,
             tessoran::RenderRequest& request, Report& out) {
  const tessoran::Size size = in.size;
  std::optional<tessoran::Point> point;
  // When no pixel differs, "first" leaves the point empty, which is a normal outcome and not an
  // error: the run still ends with its report.
  if (options.explain == "first") {
    if (result.first) {
      point = tessoran::Point{result.first->x, result.first->y};
    }
  } else {
    point = tessoran::parse_point(options.explain);
  }
  if (!point) {
    out.lines.push_back("no pixel differs: none to explain");
    out.document["explain"] = nullptr;
    return;
  }
  // Valid coordinates run from 0 to the size less one, so 639,479 is the last pixel of a 640x480
  // image. Tested before the render so that a bad point costs no rendering.
  if (point->x >= size.width || point->y >= size.height) {
    throw tessoran::ToolError("--explain " + std::to_string(point->x) + "," +
                              std::to_string(point->y) + " lies outside the " + in.size_name +
                              " images");
  }
  // Both fields must be set before render: the code below dereferences rendered.image and
  // rendered.explanation without a test.
  request.explain = point;
  request.need_image = true;
  const tessoran::RenderResult rendered = tessoran::render(request);
  // The explanation is of the render; it holds for the reference file only if the file is that
  // render, every pixel of it.
  const tessoran::ConstImageView image = *rendered.image;
  // The sizes must agree before the loop, as it cuts views of the reference's width and height out
  // of the render.
  if (image.width() != size.width || image.height() != size.height) {
    throw tessoran::ToolError(options.reference + " is " + in.size_name +
                              " but the render's parameters give " + size_text(image));
  }
  tessoran::Image reference_rows(0, 0);
  const std::int32_t band = tessoran::band_rows(size.width);
  tessoran::ImageComparison same;
  // Stops after the first band with a mismatch, as one pixel is enough to refuse. No tolerance is
  // passed, so --tolerance does not loosen this check.
  for (std::int32_t y = 0; y < size.height && same.matches(); y += band) {
    const std::int32_t n = std::min(band, size.height - y);
    // The file goes in as the reference and the render as the candidate; the message below reads
    // the two pixels by those roles.
    add_band(same,
             tessoran::compare_images(in.reference.rows(y, n, reference_rows),
                                      image.subview(0, y, size.width, n)),
             y);
  }
  if (!same.matches()) {
    throw tessoran::ToolError(
        options.reference + " is not what the render's parameters give: pixel " +
        point_text(same.first->x, same.first->y) + " is " + pixel_text(same.first->reference) +
        " there and " + pixel_text(same.first->candidate) + " in the render");
  }
  const Pixel ref = pixel_at(in.reference, point->x, point->y);
  const Pixel cand = pixel_at(in.candidate, point->x, point->y);
  out.lines.push_back("pixel " + point_text(point->x, point->y) + ": reference " + pixel_text(ref) +
                      ", candidate " + pixel_text(cand) + "; the reference's " +
                      rendered.json["kernel"].get<std::string>() + ":");
  for (const std::string& line : rendered.explanation->lines) {
    out.lines.push_back("  " + line);
  }
  // This assignment replaces the whole value, so it has to come before the two keys added to it.
  out.document["explain"] = rendered.explanation->json;
  out.document["explain"]["candidate"] = tessoran::pixel_json(cand);
  out.document["explain"]["kernel"] = rendered.json["kernel"];
}

// `request` is null when no explanation is asked for. The return value is the exit status for a
// match or a difference; errors leave as exceptions.
int compare(const Options& options, tessoran::RenderRequest* request) {
  const Inputs in = load(options);
  const tessoran::Size size = in.size;
  // Band by band: a raw file is read at its pitch a band at a time, never whole.
  tessoran::ImageComparison result;
  std::optional<tessoran::Image> diff;
  if (!options.diff.empty()) {
    // Unlike the inputs, the picture is held whole, because its frame is drawn after the last
    // band.
    diff.emplace(size.width, size.height);
  }
  tessoran::Image reference_rows(0, 0);
  tessoran::Image candidate_rows(0, 0);
  const std::int32_t band = tessoran::band_rows(size.width);
  for (std::int32_t y = 0; y < size.height; y += band) {
    // The last band takes what is left: with bands of 64 rows, 100 rows are read as 64 and then
    // 36.
    const std::int32_t n = std::min(band, size.height - y);
    const tessoran::ConstImageView r = in.reference.rows(y, n, reference_rows);
    const tessoran::ConstImageView c = in.candidate.rows(y, n, candidate_rows);
    add_band(result, tessoran::compare_images(r, c, options.tolerance), y);
    if (diff) {
      tessoran::paint_diff_band(r, c, options.tolerance, diff->view().subview(0, y, size.width, n));
    }
  }
  // The box is complete only after every band has been added; without a difference there is
  // nothing to frame.
  if (diff && result.box) {
    tessoran::frame_differences(*diff, *result.box);
  }

  Report out = report(options, size, result);
  if (request != nullptr) {
    // An exception here leaves before anything is printed and before the picture is written.
    explain(options, in, result, *request, out);
  }
  if (options.json) {
    std::cout << out.document.dump(2) << '\n';
  } else {
    for (const std::string& line : out.lines) {
      std::cout << line << '\n';
    }
  }
  // Written after the report, so that a failed write loses nothing but the picture.
  if (diff) {
    std::cout.flush();
    tessoran::write_image(options.diff, *diff, std::nullopt);
  }
  return result.matches() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // What follows "--" are the render's parameters, parsed as tessoran_render parses them.
  std::vector<std::string> own;
  std::vector<std::string> render_args;
  bool after = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Only the first "--" divides the words; a later one goes to the render's parser as it is. So
    // a.png b.png --explain first -- box_blur --radius 8 gives four words to the first list and
    // three to the second.
    if (!after && arg == "--") {
      after = true;
    } else {
      (after ? render_args : own).push_back(arg);
    }
  }

  CLI::App app{
      "Compares a candidate image (a GPU kernel's output) with the reference, pixel by pixel. "
      "Exit status 0 when they match within the tolerance, 1 when they differ, 2 on an error. "
      "A .png file is read as PNG, any other as raw RGBA of --size. To explain a pixel, give "
      "the render's parameters after --, as tessoran_render takes them: -- KERNEL [OPTIONS].",
      "tessoran_compare"};
  Options options;
  app.add_option("REFERENCE", options.reference, "the reference image (PNG or raw)")
      ->required()
      ->check(tessoran::non_empty_name());
  app.add_option("CANDIDATE", options.candidate, "the image to check (PNG or raw)")
      ->required()
      ->check(tessoran::non_empty_name());
  tessoran::add_parsed(app, "--size", options.size, tessoran::parse_size,
                       "the size of raw images (at most 2^28 pixels)")
      ->type_name("WxH");
  tessoran::add_parsed(app, "--reference-pitch", options.reference_pitch, tessoran::parse_pitch,
                       "a raw reference's row pitch in bytes (default 4 * width)")
      ->type_name("BYTES");
  tessoran::add_parsed(app, "--candidate-pitch", options.candidate_pitch, tessoran::parse_pitch,
                       "a raw candidate's row pitch in bytes (default 4 * width)")
      ->type_name("BYTES");
  tessoran::add_parsed(
      app, "--tolerance", options.tolerance,
      [](const std::string& text) {
        return static_cast<std::int32_t>(tessoran::parse_decimal(text, 0, 255));
      },
      "largest channel difference still counted a match (default 0)")
      ->type_name("INT");
  app.add_option("--diff", options.diff,
                 "write a picture of the differences: the reference in faint grey, differing "
                 "pixels in red that deepens with the difference, framed in black; never one of "
                 "the inputs, and at most 1000000 pixels a side as PNG")
      ->check(tessoran::non_empty_name());
  app.add_flag("--json", options.json, "print the results as JSON");
  // Either validator may accept the text: the word first or a point. The point is parsed again in
  // explain, where it is used.
  app.add_option("--explain", options.explain,
                 "explain how the reference formed pixel X,Y, or the first differing pixel; "
                 "needs the render's parameters after --")
      ->type_name("X,Y|first")
      ->check(CLI::IsMember({"first"}) | tessoran::parsed_by(tessoran::parse_point));

  tessoran::RenderRequest request;
  CLI::App render_app{"The render whose pixel --explain explains.", "tessoran_compare ... --"};
  render_app.require_subcommand(1);
  // Passes false, so the render's parser takes no --explain or --json of its own; those belong
  // before the "--".
  tessoran::add_render_commands(render_app, request, false);
  const auto parse_own = [&] {
    std::vector<std::string> reversed(own.rbegin(), own.rend());  // CLI11 takes them reversed
    app.parse(reversed);
    // These two checks look at both halves of the command line, which no single option can do, and
    // run inside the callback so that parse_or_exit handles their exceptions like the parser's
    // own.
    if (!options.explain.empty() && !after) {
      throw CLI::ValidationError("--explain",
                                 "needs the render's parameters after --, e.g. -- box_blur");
    }
    if (after && options.explain.empty()) {
      throw CLI::ValidationError("the render's parameters after -- serve --explain only");
    }
  };
  if (const auto status =
          tessoran::parse_or_exit("tessoran_compare", app, parse_own, "", "(see --help)")) {
    return *status;
  }
  const auto parse_render = [&] {
    std::vector<std::string> reversed(render_args.rbegin(), render_args.rend());
    render_app.parse(reversed);
    // require_subcommand(1) makes the parse throw unless one kernel was named, so the optional
    // holds a value here.
    request.kernel = *tessoran::chosen_kernel(render_app);
  };
  // Skipped without "--", because the required subcommand would make an empty parameter list an
  // error.
  if (after) {
    if (const auto status = tessoran::parse_or_exit("tessoran_compare", render_app, parse_render,
                                                    "after --: ", "(see -- KERNEL --help)")) {
      return *status;
    }
  }
  return tessoran::run_or_report("tessoran_compare",
                                 [&] { return compare(options, after ? &request : nullptr); });
}
