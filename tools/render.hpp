// One kernel's general operation at any parameters, as the tools run it: the request the
// command line fills, the render, and its results for a person and for a script.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "arguments.hpp"
#include "explain.hpp"
#include "image_io.hpp"
#include "kernels/box_blur.hpp"
#include "kernels/damage_rect.hpp"
#include "kernels/glyph_atlas.hpp"
#include "kernels/rounded_rect.hpp"
#include "kernels/route.hpp"
#include "pixel/image.hpp"

namespace tessoran {

/// The kernels, under the names of their self-test lines and subcommands.
enum class Kernel : std::uint8_t {
  alpha_over,
  gradient,
  rounded_rect,
  box_blur,
  glyph_atlas,
  damage_rect
};

/// "alpha_over", "gradient", ...
const char* kernel_name(Kernel kernel) noexcept;

/// Every parameter of one render; what is not given is the self-test's built-in input.
struct RenderRequest {
  Kernel kernel = Kernel::alpha_over;
  Route route = Route::fast;
  std::optional<Size> size;  ///< the output's size (image, gradient, panel, target, surface)

  std::string source;  ///< alpha_over: the source and destination images, or both empty
  std::optional<std::int64_t> source_pitch;
  std::string destination;
  std::optional<std::int64_t> destination_pitch;

  RoundedRect inner = kPanelInner;  ///< rounded_rect
  RoundedRect outer = kPanelOuter;

  std::string input;  ///< box_blur: the image to blur, or empty for the test pattern
  std::optional<std::int64_t> input_pitch;
  std::int32_t radius = kBoxBlurRadius;
  std::int32_t passes = kBoxBlurPasses;

  std::string atlas;  ///< glyph_atlas: the atlas, or empty for the built-in one
  std::optional<Size> atlas_size;
  std::optional<std::int64_t> atlas_pitch;
  std::optional<Pixel> fill;            ///< glyph_atlas and damage_rect: the starting colour
  std::vector<std::string> quad_texts;  ///< empty for the built-in quads
  std::string quads_file;               ///< a list of quads, after any --quad
  std::optional<Pixel> tint;            ///< the tint of every quad that gives none

  std::vector<DR> rects;  ///< damage_rect
  bool rects_given = false;
  std::string rects_file;  ///< a list of rectangles, after any --rect

  /// In place of the input files: images in the caller's memory (the Python module's arrays),
  /// read where they lie. The source and the destination go together.
  std::optional<ConstImageView> source_view;
  std::optional<ConstImageView> destination_view;
  std::optional<ConstImageView> input_view;
  std::optional<ConstMaskView> atlas_view;

  std::string output;  ///< the file to write, or empty
  std::optional<std::int64_t> output_pitch;
  bool json = false;
  std::optional<Point> explain;
  bool need_image = false;  ///< form the output picture even when nothing is written
};

/// What a render gives.
struct RenderResult {
  std::optional<Image> image;      ///< the output picture, when one was formed
  std::vector<std::string> lines;  ///< the results as the self-test prints them, then any list
  nlohmann::json json;             ///< the same results for scripts
  std::optional<Explanation> explanation;
};

/// A file name for JSON: null when empty, else the name with each backslash written as two and
/// each byte that is not part of valid UTF-8 as \xHH (two upper-case hex digits), so that any
/// name the system allows is carried exactly.
nlohmann::json name_json(const std::string& name);

/// Throws ToolError, before any work, when a render of `size` passes a cap: kMaxToolPixels, or,
/// with an output, what check_output refuses. `what` names the option that gave the size.
void check_render_size(const RenderRequest& request, Size size, const std::string& what);

/// Runs the request: loads its inputs, runs the kernel's general operation on its route, and
/// explains the requested pixel, checking the explanation against the output. Does not write
/// the output file. Throws ToolError for inputs that cannot be had and std::invalid_argument
/// for parameters the kernel refuses.
RenderResult render(const RenderRequest& request);

/// Adds one subcommand per kernel to `app`, each filling `request` when chosen; with `outputs`,
/// also -o/--output, --pitch, --json and --explain.
void add_render_commands(CLI::App& app, RenderRequest& request, bool outputs);

/// The kernel whose subcommand was chosen, once `app` has parsed.
std::optional<Kernel> chosen_kernel(const CLI::App& app);

}  // namespace tessoran
