// Renders a kernel's output at any parameters with the CPU reference, or, given only a
// directory, writes every kernel's built-in picture into it as a PNG, so that a GPU kernel's
// output can be compared with the reference pixel by pixel.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cli.hpp"
#include "device/device.hpp"
#include "pictures.hpp"
#include "png_file.hpp"
#include "render.hpp"

namespace {

void error_line(const std::string& message) {
  tessoran::error_line("tessoran_render", message);
}

// Stops at the first picture that fails and returns 2, leaving the files already written in place.
int write_pictures(const std::string& directory, tessoran::Route route) {
  const std::filesystem::path out = directory;
  for (const tessoran::NamedPicture& picture : tessoran::kernel_pictures(route)) {
    const std::filesystem::path path = out / picture.file;
    const std::string reason = tessoran::write_png(path, picture.image);
    if (!reason.empty()) {
      error_line("cannot write " + path.string() + ": " + reason);
      return 2;
    }
  }
  return 0;
}

// The edit distance between two words, for suggesting the subcommand meant.
std::size_t distance(const std::string& a, const std::string& b) {
  // A single row stands in for the full table. Before pass i, row[j] holds the distance from the
  // first i - 1 letters of a to the first j letters of b; at the start that is j insertions.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] is saved before it is overwritten, because it is the diagonal neighbour of
      // the next column. For a = "ab" and b = "b" the row goes from 0 1 to 1 1 to 2 1, so the
      // distance is 1.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// A word given where a directory or a subcommand goes that is neither: refused, with the
// subcommand it is closest to when one lies within two edits.
void refuse_unknown_word(const std::string& word) {
  std::error_code error;
  // An empty word is let through here and main reports it later, or it means that only
  // --list-devices was given. The error_code overload makes a failed lookup count as not a
  // directory instead of throwing.
  if (word.empty() || std::filesystem::is_directory(word, error)) {
    return;
  }
  std::string best;
  // One more than the largest distance accepted: the strict comparison below admits 0 to 2, and on
  // a tie the earlier name stays.
  std::size_t best_distance = 3;
  for (const char* name :
       {"alpha_over", "gradient", "rounded_rect", "box_blur", "glyph_atlas", "damage_rect"}) {
    const std::size_t d = distance(word, name);
    if (d < best_distance) {
      best = name;
      best_distance = d;
    }
  }
  if (!best.empty()) {
    throw CLI::ValidationError("unknown subcommand '" + word + "' (did you mean '" + best + "'?)");
  }
  // A word with a slash reads as a path, so it passes here, and a failure to write into it is
  // reported by write_pictures.
  if (word.find('/') == std::string::npos) {
    throw CLI::ValidationError("'" + word + "' is neither a subcommand nor a directory");
  }
}

// One line per device of each device route, or the route's reason for having none.
int list_devices() {
  for (const auto& [name, api] : {std::pair{"opencl", tessoran::device::Api::opencl},
                                  std::pair{"cuda", tessoran::device::Api::cuda}}) {
    // The try sits inside the loop so that a route that throws still leaves the other one to be
    // listed.
    try {
      const std::vector<std::string> lines = tessoran::device::list_devices(api);
      if (lines.empty()) {
        std::cout << name << ": no device\n";
      }
      for (const std::string& line : lines) {
        std::cout << name << " " << line << '\n';
      }
    } catch (const std::runtime_error& e) {
      std::cout << name << ": no device (" << e.what() << ")\n";
    }
  }
  return 0;
}

int run_kernel(tessoran::RenderRequest& request) {
  const tessoran::RenderResult result = tessoran::render(request);
  // The image is dereferenced only when an output is named, the same condition under which main
  // sets need_image. The file is written before anything is printed, so --json output gets it too.
  if (!request.output.empty()) {
    tessoran::write_image(request.output, *result.image, request.output_pitch);
  }
  if (request.json) {
    std::cout << result.json.dump(2) << '\n';
    return 0;
  }
  for (const std::string& line : result.lines) {
    std::cout << line << '\n';
  }
  // Reading request.explain here relies on render giving an explanation only when a pixel was
  // asked for.
  if (result.explanation) {
    std::cout << "pixel (" << request.explain->x << ", " << request.explain->y << "):\n";
    for (const std::string& line : result.explanation->lines) {
      std::cout << "  " << line << '\n';
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Renders a kernel's output at any parameters (one subcommand per kernel; see SUBCOMMAND "
      "--help), on the fast route unless --route reference, or, given only a directory, writes "
      "the eight built-in pictures into it as PNG files. A render holds at most 2^28 pixels; a "
      "PNG output at most 1000000 a side; a raw output at most 2^32 bytes.",
      "tessoran_render"};
  std::string directory;
  // Kept apart from the string so that an empty argument can be told from no argument at all.
  bool directory_given = false;
  tessoran::RenderRequest request;
  bool list = false;
  app.add_flag("--list-devices", list,
               "list the devices of the opencl and cuda routes; TESSORAN_DEVICE chooses one, by "
               "its index or part of its name");
  app.add_option_function<std::string>(
      "OUTPUT_DIRECTORY",
      [&](const std::string& d) {
        directory = d;
        directory_given = true;
      },
      "an existing directory to write the eight pictures into");
  tessoran::add_route_option(app, request.route,
                             "fast (the default), reference (the formulas as written), opencl or "
                             "cuda; all give the same files");
  // No subcommand is allowed because a directory or --list-devices can stand alone; the lambda
  // below rejects a command line with none of the three.
  app.require_subcommand(0, 1);
  tessoran::add_render_commands(app, request, true);
  // These checks run inside the callable given to parse_or_exit, so their errors take the same way
  // out as those of app.parse.
  const auto parse = [&] {
    app.parse(argc, argv);
    const std::optional<tessoran::Kernel> kernel = tessoran::chosen_kernel(app);
    if (kernel && directory_given) {
      throw CLI::ValidationError("an output directory goes with no subcommand; use -o FILE");
    }
    if (!kernel && !directory_given && !list) {
      throw CLI::RequiredError("OUTPUT_DIRECTORY or a subcommand");
    }
    if (!kernel) {
      refuse_unknown_word(directory);
    }
    if (kernel) {
      request.kernel = *kernel;
      request.need_image = !request.output.empty();
    }
  };
  if (const auto status =
          tessoran::parse_or_exit("tessoran_render", app, parse, "", "(see --help)")) {
    return *status;
  }
  return tessoran::run_or_report("tessoran_render", [&] {
    // A subcommand takes precedence over --list-devices, and so does a directory: the list is
    // printed only when neither is given.
    if (tessoran::chosen_kernel(app)) {
      return run_kernel(request);
    }
    if (list && !directory_given) {
      return list_devices();
    }
    if (directory.empty()) {
      error_line("the output directory is an empty path");
      return 2;
    }
    return write_pictures(directory, request.route);
  });
}
