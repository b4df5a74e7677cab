// The Python module tessoran: the library's general operations on numpy arrays in place, the
// reference at any parameters as tessoran_render forms it, and comparisons for pytest.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "arrays.hpp"
#include "comparison_report.hpp"
#include "image_io.hpp"
#include "kernels/alpha_over.hpp"
#include "kernels/box_blur.hpp"
#include "kernels/damage_rect.hpp"
#include "kernels/glyph_atlas.hpp"
#include "kernels/gradient.hpp"
#include "kernels/rounded_rect.hpp"
#include "pixel/compare.hpp"
#include "render.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace tessoran::python {

namespace {

// What compare() returns: the comparison and what its report needs.
struct Comparison {
  // Width and height come from the reference view. They are kept because comparison_lines needs
  // the size and the tolerance along with the result.
  std::int32_t width;
  std::int32_t height;
  std::int32_t tolerance;
  ImageComparison result;

  // The report is built afresh from the stored result on every call, so str(), repr() and
  // assert_same share one text.
  std::string report() const {
    std::string text;
    for (const std::string& line : comparison_lines(width, height, tolerance, result)) {
      // The newline goes in front of a line once there is text before it, so the report has no
      // trailing newline.
      text += (text.empty() ? "" : "\n") + line;
    }
    return text;
  }
};

// Views both arrays, compares them, and packs the result with the size and tolerance that the
// report will need later.
Comparison compare(const py::array& reference, const py::array& candidate, std::int32_t tolerance) {
  // Both views are made while the GIL is held, since making them inspects Python objects. They
  // point into the arrays' own memory, which the caller's arguments keep alive for the length of
  // the call.
  const ConstImageView r = image_view(reference, "reference");
  const ConstImageView c = image_view(candidate, "candidate");
  ImageComparison result;
  {
    // The release ends with this block, so the GIL is held again before the result goes back to
    // pybind11. That is why result is declared outside the block.
    const py::gil_scoped_release release;
    result = compare_images(r, c, tolerance);
  }
  return Comparison{r.width(), r.height(), tolerance, result};
}

// ---- render and explain: the tool's request, filled from keywords ----

Kernel kernel_named(const std::string& name) {
  // Collects the names already tried. If the loop ends without a match, the list is complete and
  // goes into the error message.
  std::string names;
  for (const Kernel kernel : {Kernel::alpha_over, Kernel::gradient, Kernel::rounded_rect,
                              Kernel::box_blur, Kernel::glyph_atlas, Kernel::damage_rect}) {
    if (name == kernel_name(kernel)) {
      return kernel;
    }
    names += (names.empty() ? "" : ", ") + std::string(kernel_name(kernel));
  }
  throw std::invalid_argument("kernel: expected one of " + names + ", got '" + name + "'");
}

// The keywords each kernel takes, as its tessoran_render subcommand takes the options.
const std::vector<std::string>& kernel_keywords(Kernel kernel) {
  // The lists are static because the function returns a reference to one of them. They are built
  // on the first call and stay valid afterwards.
  static const std::vector<std::string> alpha{"size", "source", "destination", "source_pitch",
                                              "destination_pitch"};
  static const std::vector<std::string> gradient{"size"};
  static const std::vector<std::string> rounded{"size", "inner", "outer"};
  static const std::vector<std::string> blur{"size", "input", "input_pitch", "radius", "passes"};
  static const std::vector<std::string> glyph{"size",        "fill",  "atlas",      "atlas_size",
                                              "atlas_pitch", "quads", "quads_file", "tint"};
  static const std::vector<std::string> damage{"size", "fill", "rects", "rects_file"};
  switch (kernel) {
    case Kernel::alpha_over:
      return alpha;
    case Kernel::gradient:
      return gradient;
    case Kernel::rounded_rect:
      return rounded;
    case Kernel::box_blur:
      return blur;
    case Kernel::glyph_atlas:
      return glyph;
    // Leaves the switch for the return below it, which gives the function a return on every path.
    // A new kernel needs its own case, or it would take the keywords of this one.
    case Kernel::damage_rect:
      break;
  }
  return damage;
}

// The integers of a tuple joined as the tool's option text, for the tool's parser.
std::string joined(const py::handle& value, std::size_t n, const char* separator, const char* name,
                   const char* form) {
  // A str is a sequence too, so without its own test "12" would pass as a pair. The length is
  // asked for last, once the value is known to have one.
  if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value) ||
      py::len(value) != n) {
    throw std::invalid_argument(std::string(name) + ": expected " + form);
  }
  std::string text;
  const auto sequence = py::reinterpret_borrow<py::sequence>(value);
  for (std::size_t i = 0; i < n; ++i) {
    // int32_of checks that the element is an int of 32 bits, so the text holds plain decimal
    // numbers. With n = 2 and the separator "x", (640, 480) becomes "640x480".
    text += (i == 0 ? "" : separator) + std::to_string(int32_of(sequence[i], name));
  }
  return text;
}

// Runs a tool parser on `text`, its message prefixed with the keyword.
template <typename Parse>
auto parsed(Parse parse, const std::string& text, const char* name) {
  // A ToolError leaves as std::invalid_argument, which pybind11 raises as ValueError. The module's
  // own translator would raise the same type, but without the keyword that tells the caller which
  // argument was wrong.
  try {
    return parse(text);
  } catch (const ToolError& e) {
    throw std::invalid_argument(std::string(name) + ": " + e.what());
  }
}

// os.fspath takes a str or an os.PathLike object such as pathlib.Path. Other values, an int or a
// list for instance, raise TypeError here instead of being turned into a file name by str().
std::string path_of(const py::handle& value) {
  return py::str(py::module_::import("os").attr("fspath")(value));
}

// Shared by render and explain. It checks and converts every keyword while the GIL is held, and
// the request it returns may hold views into the caller's arrays, so params must outlive the run.
RenderRequest render_request(const std::string& kernel_text, const py::kwargs& params) {
  RenderRequest request;
  request.kernel = kernel_named(kernel_text);
  request.route = Route::reference;
  // render dereferences result.image without a test, so it depends on this flag.
  request.need_image = true;
  const std::vector<std::string>& keywords = kernel_keywords(request.kernel);
  for (const auto& [key_handle, value] : params) {
    const auto key = key_handle.cast<std::string>();
    // route is handled before the keyword check because it belongs to every kernel and is in none
    // of the lists.
    if (key == "route") {
      if (!py::isinstance<py::str>(value)) {
        throw py::type_error("route: expected a str");
      }
      request.route = route_named(value.cast<std::string>());
      continue;
    }
    // Refuses a keyword that belongs to another kernel as well as an unknown one, such as radius
    // for the gradient. The branches below can therefore go by the key alone, without asking which
    // kernel it is for.
    if (std::find(keywords.begin(), keywords.end(), key) == keywords.end()) {
      // Starts with route, which the lists leave out, so the message names everything the kernel
      // accepts. For the gradient that is "route, size".
      std::string names = "route";
      for (const std::string& k : keywords) {
        names += ", " + k;
      }
      throw py::type_error(std::string(kernel_name(request.kernel)) + " takes no parameter '" +
                           key + "' (it takes " + names + ")");
    }
    // Points into key, so it is valid for this pass of the loop, which is as long as the
    // converters need it.
    const char* name = key.c_str();
    if (key == "size") {
      // The pair goes through text so that parse_size applies the same limits here as on the
      // command line.
      request.size = parsed(parse_size, joined(value, 2, "x", name, "(width, height)"), name);
    } else if (key == "atlas_size") {
      request.atlas_size = parsed(parse_size, joined(value, 2, "x", name, "(width, height)"), name);
    } else if (key == "inner" || key == "outer") {
      (key == "inner" ? request.inner : request.outer) = rounded_rect_of(value, name);
    } else if (key == "fill" || key == "tint") {
      (key == "fill" ? request.fill : request.tint) = pixel_of(value, name);
    } else if (key == "radius") {
      // int32_of makes sure that the number fits 32 bits. The range a blur accepts is not tested
      // here.
      request.radius = int32_of(value, name);
    } else if (key == "passes") {
      request.passes = int32_of(value, name);
    } else if (key == "source" || key == "destination" || key == "input") {
      // An array is read where it lies; anything else names a file.
      if (py::isinstance<py::array>(value)) {
        (key == "source"        ? request.source_view
         : key == "destination" ? request.destination_view
                                : request.input_view) =
            image_view(py::reinterpret_borrow<py::array>(value), name);
      } else {
        (key == "source"        ? request.source
         : key == "destination" ? request.destination
                                : request.input) = path_of(value);
      }
    } else if (key == "atlas") {
      // A list of rows is not converted to an array. It falls to path_of, which raises TypeError.
      if (py::isinstance<py::array>(value)) {
        request.atlas_view = mask_view(py::reinterpret_borrow<py::array>(value), name);
      } else {
        request.atlas = path_of(value);
      }
    } else if (key == "quads_file") {
      request.quads_file = path_of(value);
    } else if (key == "rects_file") {
      request.rects_file = path_of(value);
    } else if (key == "quads") {
      // Six integers take the tint keyword's colour, as --quad does; seven add their own.
      for (const py::handle quad : py::iter(value)) {
        // A quad of any length but seven goes whole to joined, which wants exactly six integers,
        // so five or eight elements get the message with the expected form. The sequence test
        // comes first because len() would fail on a plain number.
        const bool tinted = py::isinstance<py::sequence>(quad) && py::len(quad) == 7;
        std::string text = joined(tinted ? quad[py::slice(0, 6, 1)] : quad, 6, ",", name,
                                  "(dst_x, dst_y, src_x, src_y, w, h[, (r, g, b, a)]) per quad");
        if (tinted) {
          // Appends the colour as four more numbers: (0, 0, 8, 0, 8, 16, (255, 0, 0, 255)) becomes
          // "0,0,8,0,8,16,255,0,0,255". The nested tuple has its own form text, so a bad colour is
          // reported as a tint.
          text += "," + joined(quad[py::int_(6)], 4, ",", name, "a tint (r, g, b, a)");
        }
        request.quad_texts.push_back(text);
      }
    } else if (key == "rects") {
      request.rects = rects_of(value, name);
      // Records that the keyword was passed, which holds for an empty list too.
      request.rects_given = true;
    } else {
      // The pitches of raw input files.
      if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
        throw py::type_error(key + ": expected an int");
      }
      // The keyword check leaves four keys for this branch, the last of them atlas_pitch, which
      // the selection below takes without a test. A keyword added to the lists needs its own
      // branch above, or it would be parsed as a pitch and stored as the atlas's.
      const std::int64_t pitch = parsed(parse_pitch, std::string(py::str(value)), name);
      (key == "source_pitch"        ? request.source_pitch
       : key == "destination_pitch" ? request.destination_pitch
       : key == "input_pitch"       ? request.input_pitch
                                    : request.atlas_pitch) = pitch;
    }
  }
  // These checks wait until the loop is done because keywords arrive in the caller's order, and
  // either image may come first. An image counts as given whether it is a path or a view.
  const bool source = !request.source.empty() || request.source_view;
  const bool destination = !request.destination.empty() || request.destination_view;
  // Kernels that take neither keyword have false on both sides and pass.
  if (source != destination) {
    throw std::invalid_argument("alpha_over: source and destination go together");
  }
  // By now both images are given or neither is, so a mismatch here means one array and one file.
  if (request.source_view.has_value() != request.destination_view.has_value()) {
    throw std::invalid_argument("alpha_over: source and destination are both arrays or both files");
  }
  return request;
}

// Runs the library without the GIL, which is possible because render_request has already read
// everything it needs from Python. If the library throws, the GIL is taken back while the stack
// unwinds, before pybind11 turns the exception into a Python one.
RenderResult run(const RenderRequest& request) {
  const py::gil_scoped_release release;
  return tessoran::render(request);
}

// params keeps the caller's arrays alive until the run is over. The returned array is new and
// shares nothing with them.
py::array render(const std::string& kernel, const py::kwargs& params) {
  const RenderResult result = run(render_request(kernel, params));
  return image_array(*result.image);
}

std::string explain(const std::string& kernel, std::int32_t x, std::int32_t y,
                    const py::kwargs& params) {
  // The request is built before the coordinates are tested, so a bad keyword is reported ahead of
  // a negative x or y.
  RenderRequest request = render_request(kernel, params);
  // Tests the lower bound alone, without comparing x and y with the size in the request.
  if (x < 0 || y < 0) {
    throw std::invalid_argument("explain: pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") has a negative coordinate");
  }
  // Asks the run for an explanation of this pixel, which is what fills the result.explanation read
  // below.
  request.explain = Point{x, y};
  const RenderResult result = run(request);
  std::string text;
  for (const std::string& line : result.explanation->lines) {
    text += (text.empty() ? "" : "\n") + line;
  }
  return text;
}

}  // namespace

}  // namespace tessoran::python

// The operations on pixels share one order: convert the arrays and shapes, check threads and
// route, release the GIL, then call the library. Conversions need the GIL and may throw, so they
// must stay ahead of the release. The bindings that take route default to "fast", whereas render
// and explain start from the reference.
PYBIND11_MODULE(tessoran, m) {
  using namespace tessoran;
  using namespace tessoran::python;

  m.doc() =
      "The CPU reference of the GUI rendering kernels on numpy arrays.\n\n"
      "Images are (H, W, 4) uint8 arrays of straight-alpha RGBA, masks (H, W) uint8 arrays. Any "
      "row stride is used in place, with no copy, so a slice of rows and columns of a bigger "
      "array is a view; the pixels of a row must be 4 bytes apart and the channels 1 byte. "
      "Every operation takes route= ('reference', 'fast', 'opencl' or 'cuda', bit-identical; a "
      "route that cannot run here raises RuntimeError saying why) and threads= (how many "
      "threads the fast route may use). Bad arguments raise ValueError before anything is "
      "touched.";

  // A file the tools cannot read, a size they refuse: a bad value, as for the operations.
  py::register_exception_translator([](std::exception_ptr p) {
    // pybind11 tries translators from the newest to the oldest. An exception other than ToolError
    // leaves this one uncaught, which passes it on to the next, so the standard mappings still
    // apply.
    try {
      if (p) {
        std::rethrow_exception(p);
      }
    } catch (const ToolError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    }
  });

  m.def(
      "composite_over",
      [](const py::array& source, const py::array& destination, const std::string& route,
         std::int32_t threads) {
        const ConstImageView s = image_view(source, "source");
        const ImageView d = writable_image_view(destination, "destination");
        // In these bindings t is the thread count and r the route, not the sample count t or the
        // radius r of the docstrings.
        const Threads t = threads_of(threads, "composite_over");
        const Route r = route_named(route);
        const py::gil_scoped_release release;
        composite_over(s, d, r, t);
      },
      "source"_a, "destination"_a, py::kw_only(), "route"_a = "fast", "threads"_a = 1,
      "Replaces every destination pixel d by cpu_over(s, d), s the source pixel at the same "
      "place, in place. The two arrays may show the very same pixels but must not otherwise "
      "overlap; sizes must match.");

  m.def(
      "gradient_fill",
      [](const py::array& image, const std::string& route, std::int32_t threads) {
        const ImageView v = writable_image_view(image, "image");
        const Threads t = threads_of(threads, "gradient_fill");
        const Route r = route_named(route);
        const py::gil_scoped_release release;
        // In a row 5 pixels wide the red values are 0, 63, 127, 191 and 255: x = 1 gives 255 / 4 =
        // 63.75, which is truncated.
        gradient_fill(v, r, t);
      },
      "image"_a, py::kw_only(), "route"_a = "fast", "threads"_a = 1,
      "Writes the gradient of the array's size into every pixel: r = 255x / (width - 1) and "
      "g = 255y / (height - 1), truncated, b = 128, a = 255.");

  m.def(
      "rounded_rect_masks",
      [](const py::array& inner_counts, const py::array& outer_counts, const py::object& inner,
         const py::object& outer, const std::string& route, std::int32_t threads) {
        // The view names follow the counts in the docstring, t for inner and u for outer. The
        // argument order of the call below must match them.
        const MaskView t_view = writable_mask_view(inner_counts, "inner_counts");
        const MaskView u_view = writable_mask_view(outer_counts, "outer_counts");
        const RoundedRect in = rounded_rect_of(inner, "inner");
        const RoundedRect out = rounded_rect_of(outer, "outer");
        const Threads t = threads_of(threads, "rounded_rect_masks");
        const Route r = route_named(route);
        const py::gil_scoped_release release;
        rounded_rect_masks(t_view, u_view, in, out, r, t);
      },
      "inner_counts"_a, "outer_counts"_a, "inner"_a, "outer"_a, py::kw_only(), "route"_a = "fast",
      "threads"_a = 1,
      "Writes every pixel's sample counts of a panel the size of the masks: t, the samples "
      "inside `inner`, into inner_counts and u, inside `outer`, into outer_counts, each 0..16. "
      "Shapes are (x, y, w, h, radius) in whole pixels. The masks must have one size and not "
      "overlap.");

  m.def(
      "rounded_rect_coverage",
      [](std::int32_t width, std::int32_t height, const py::object& inner, const py::object& outer,
         const std::string& route, std::int32_t threads) {
        const RoundedRect in = rounded_rect_of(inner, "inner");
        const RoundedRect out = rounded_rect_of(outer, "outer");
        const Threads t = threads_of(threads, "rounded_rect_coverage");
        const Route r = route_named(route);
        const py::gil_scoped_release release;
        // The sum is computed before release is destroyed, and pybind11 makes the Python int after
        // that, with the GIL held again. By the formula, a pixel with u = 16 and t = 0 adds 128,
        // and one with u = t = 16 adds 48.
        return rounded_rect_coverage(width, height, in, out, r, t);
      },
      "width"_a, "height"_a, "inner"_a, "outer"_a, py::kw_only(), "route"_a = "fast",
      "threads"_a = 1,
      "Sum of the coverage term 8u - 5t over every pixel of a width x height panel, wrapping "
      "modulo 2**32. Sides <= 0 give an empty panel.");

  m.def(
      "box_blur",
      [](const py::array& image, std::int32_t radius, std::int32_t passes,
         const std::optional<py::array>& scratch, const std::string& route, std::int32_t threads) {
        const ImageView v = writable_image_view(image, "image");
        // Declared ahead of release and outside the if, because s may point into this image and it
        // must live until box_blur returns.
        std::optional<Image> own_scratch;
        ImageView s;
        if (scratch) {
          // A scratch from the caller must be writable, since the horizontal sweeps write to it.
          // It is converted here, while the GIL is still held.
          s = writable_image_view(*scratch, "scratch");
        }
        const Threads t = threads_of(threads, "box_blur");
        const Route r = route_named(route);
        const py::gil_scoped_release release;
        // Allocating the scratch touches no Python object, so it can wait until the GIL is
        // released and other Python threads can run meanwhile.
        if (!scratch) {
          own_scratch.emplace(v.width(), v.height());
          s = own_scratch->view();
        }
        // With radius 1, a row starting 10, 20 reads 10, 10, 20 for its first pixel, because the
        // tap past the edge repeats the edge. The sum 40 over 3 taps gives 13.
        box_blur(v, s, radius, passes, r, t);
      },
      "image"_a, "radius"_a, "passes"_a, py::kw_only(), "scratch"_a = py::none(),
      "route"_a = "fast", "threads"_a = 1,
      "Blurs `image` in place: `passes` times a horizontal sweep into scratch and a vertical "
      "sweep back, each output channel the sum of its 2r + 1 taps (a tap past an edge reading "
      "the edge pixel) rounded to nearest. `scratch`, when given, has the image's size, shares "
      "no byte with it and ends holding the last horizontal sweep; otherwise one is allocated. "
      "0 <= radius <= 2**20, passes <= 64; passes <= 0 change nothing.");

  m.def(
      "glyph_blit",
      [](const py::array& target, const py::array& atlas, const py::object& quads,
         const std::string& route, std::int32_t threads) {
        const ImageView v = writable_image_view(target, "target");
        const ConstMaskView a = mask_view(atlas, "atlas");
        // The quads are copied into a C++ vector, so drawing reads no Python object once the GIL
        // is released.
        const std::vector<GlyphQuad> q = glyph_quads_of(quads, "quads");
        const Threads t = threads_of(threads, "glyph_blit");
        const Route r = route_named(route);
        const py::gil_scoped_release release;
        // For a texel of coverage 128 and a tint alpha of 200, the alpha used is (25600 + 127) /
        // 255 = 100.
        glyph_blit(v, a, q, r, t);
      },
      "target"_a, "atlas"_a, "quads"_a, py::kw_only(), "route"_a = "fast", "threads"_a = 1,
      "Draws `quads`, each (dst_x, dst_y, src_x, src_y, w, h, (r, g, b, a)), in order onto "
      "`target`: the w x h atlas texels from (src_x, src_y) land from (dst_x, dst_y), each "
      "texel's coverage c giving the tint alpha (c * tint.a + 127) / 255, composited with "
      "cpu_over where it is not 0. Pixels outside the target are skipped, texels outside the "
      "atlas read 0. The atlas must not share memory with the target.");

  m.def(
      "clip_damage_rects",
      [](const py::object& rects, std::int32_t width, std::int32_t height) {
        // The caller's rectangles stay as they were, since the result is a new array. On a 100 x
        // 100 surface (-5, 10, 20, 20) becomes (0, 10, 15, 20).
        return rects_array(clip_damage_rects(rects_of(rects, "rects"), width, height));
      },
      "rects"_a, "width"_a, "height"_a,
      "The parts of `rects` ((x, y, w, h) each, or an (N, 4) int32 array) that lie on a width x "
      "height surface, in input order, as an (M, 4) int32 array; rectangles that clip to "
      "nothing are dropped.");

  m.def(
      "damage_rects_touch",
      [](const py::object& a, const py::object& b) {
        // (0, 0, 10, 10) and (10, 10, 5, 5) share just a corner and touch. With the second moved
        // to x = 11 there is a gap and they do not.
        return damage_rects_touch(rect_of(a, "a"), rect_of(b, "b"));
      },
      "a"_a, "b"_a,
      "Whether two rectangles touch: both cover something and their closed extents overlap on "
      "both axes, so sharing only an edge or a corner counts.");

  m.def(
      "coalesce_damage_rects",
      [](const py::object& rects, const std::string& route) {
        // A copy that the merge changes in place, so the caller's own list or array is left alone.
        std::vector<DR> list = rects_of(rects, "rects");
        const Route r = route_named(route);
        {
          // The inner block takes the GIL back before rects_array, which creates a numpy array and
          // must not run without it.
          const py::gil_scoped_release release;
          // For (0, 0, 10, 10), (10, 0, 10, 10), (50, 50, 5, 5) the first two merge into (0, 0,
          // 20, 10) and the third moves into position 1. Two rectangles remain after one merge.
          // Because of such moves the output need not keep the input order.
          coalesce_damage_rects(list, r);
        }
        return rects_array(list);
      },
      "rects"_a, py::kw_only(), "route"_a = "fast",
      "Coalesces a clipped list until no two rectangles touch, as an (M, 4) int32 array: scans "
      "i from 0; at the first later j that touches rects[i], rects[i] becomes their bounding "
      "rectangle, the last rectangle moves into position j and the scan restarts. N - M merges "
      "were made.");

  // Overlaps are not taken out: the same 10 x 10 rectangle given twice counts 200. Coalesce the
  // list first to get a number of pixels.
  m.def(
      "damage_area", [](const py::object& rects) { return damage_area(rects_of(rects, "rects")); },
      "rects"_a,
      "Sum of w * h over `rects`, rectangles that cover nothing counting 0; for a coalesced list "
      "the number of pixels they cover. Saturates at 2**63 - 1.");

  m.def(
      "paint_damage_rects",
      [](const py::array& image, const py::object& rects, const std::string& route,
         std::int32_t threads) {
        const ImageView v = writable_image_view(image, "image");
        const std::vector<DR> list = rects_of(rects, "rects");
        const Threads t = threads_of(threads, "paint_damage_rects");
        const Route r = route_named(route);
        const py::gil_scoped_release release;
        // The colour depends on the pixel's position alone, so overlapping rectangles agree and
        // their order does not matter. Pixel (100, 60) becomes (44, 44, 77, 255), as 300 mod 256
        // is 44 for both.
        paint_damage_rects(v, list, r, t);
      },
      "image"_a, "rects"_a, py::kw_only(), "route"_a = "fast", "threads"_a = 1,
      "Paints every pixel of `image` that one of `rects` covers with ((3x) mod 256, (5y) mod "
      "256, 77, 255); the parts of a rectangle outside the image are ignored.");

  // Registered so that a difference found in C++ has a Python type when it is returned. No
  // constructor is bound, so Python code can read one but not make one.
  py::class_<PixelDifference>(m, "PixelDifference",
                              "One pixel where the two images differ, with both values.")
      .def_readonly("x", &PixelDifference::x)
      .def_readonly("y", &PixelDifference::y)
      .def_property_readonly("reference",
                             [](const PixelDifference& d) { return pixel_tuple(d.reference); })
      .def_property_readonly("candidate",
                             [](const PixelDifference& d) { return pixel_tuple(d.candidate); })
      .def("__repr__", [](const PixelDifference& d) {
        return "PixelDifference(x=" + std::to_string(d.x) + ", y=" + std::to_string(d.y) +
               ", reference=" + std::string(py::repr(pixel_tuple(d.reference))) +
               ", candidate=" + std::string(py::repr(pixel_tuple(d.candidate))) + ")";
      });

  // Has no bound constructor either, so instances come from compare. max_difference ignores the
  // tolerance: images at most 1 apart compared with tolerance 2 match, yet report a max_difference
  // of 1.
  py::class_<Comparison>(m, "Comparison",
                         "What compare found; str() is the report tessoran_compare prints.")
      .def_property_readonly(
          "differing", [](const Comparison& c) { return c.result.differing; },
          "pixels with a channel more than the tolerance apart")
      .def_property_readonly(
          "max_difference", [](const Comparison& c) { return c.result.max_difference; },
          "largest channel difference over all pixels, 0 to 255")
      .def_property_readonly(
          "first", [](const Comparison& c) { return c.result.first; },
          "the first differing pixel in row-major order, or None")
      .def_property_readonly(
          "box",
          [](const Comparison& c) -> py::object {
            // None and a tuple are different C++ types, which is why the lambda states py::object
            // as its return type.
            if (!c.result.box) {
              return py::none();
            }
            const DifferenceBox& b = *c.result.box;
            return py::make_tuple(b.x, b.y, b.w, b.h);
          },
          "(x, y, w, h), the smallest rectangle holding every differing pixel, or None")
      .def_property_readonly(
          "matches", [](const Comparison& c) { return c.result.matches(); },
          "True when no pixel differs by more than the tolerance")
      .def_readonly("tolerance", &Comparison::tolerance)
      .def("__bool__", [](const Comparison& c) { return c.result.matches(); })
      .def("__str__", &Comparison::report)
      .def("__repr__", [](const Comparison& c) { return "<Comparison: " + c.report() + ">"; });

  m.def("compare", &tessoran::python::compare, "reference"_a, "candidate"_a, "tolerance"_a = 0,
        "Compares `candidate` with `reference` channel by channel: a pixel differs when any of "
        "its four channels is more than `tolerance` (0..255) apart. The sizes must match.");

  m.def(
      "assert_same",
      [](const py::array& reference, const py::array& candidate, std::int32_t tolerance) {
        // Calls the C++ function directly, so the check and compare() apply the same rule and the
        // same report. When the images match, the function returns None.
        const Comparison c = tessoran::python::compare(reference, candidate, tolerance);
        if (!c.result.matches()) {
          // The Python error must be set before the throw, because error_already_set picks up the
          // pending error when it is constructed and carries it through the C++ frames.
          PyErr_SetString(PyExc_AssertionError, c.report().c_str());
          throw py::error_already_set();
        }
      },
      "reference"_a, "candidate"_a, "tolerance"_a = 0,
      "Raises AssertionError, its message the comparison's report, unless every channel of "
      "`candidate` lies within `tolerance` of `reference`.");

  // The name is qualified because tessoran::render is visible here as well, through the using
  // directives above. Arguments other than kernel are collected in params and checked by
  // render_request.
  m.def("render", &tessoran::python::render, "kernel"_a,
        "The reference's output at the parameters given, as tessoran_render forms it, as a new "
        "(H, W, 4) uint8 array; every parameter not given is the self-test's built-in input. "
        "Each kernel takes the parameters of its tessoran_render subcommand: alpha_over size, "
        "source and destination (arrays, or PNG or raw files with source_pitch and "
        "destination_pitch); gradient size; rounded_rect size, inner, outer (the picture's red "
        "the ring's share of each pixel's samples, green the inner shape's); box_blur size, "
        "input (an array, or a file with input_pitch), radius, passes; glyph_atlas size, fill, "
        "atlas (a mask, or a file with atlas_size and atlas_pitch), quads, quads_file, tint; "
        "damage_rect size, fill, rects, rects_file.");

  // x and y are named parameters of the binding, so they never reach params, where render_request
  // would refuse them as unknown keywords.
  m.def("explain", &tessoran::python::explain, "kernel"_a, "x"_a, "y"_a,
        "How the reference forms output pixel (x, y) of render(kernel, **params), step by step "
        "in the kernel's own terms, as the lines tessoran_render --explain prints.");
}
