/*
 * Converts between Python objects and the C++ types that operations take and return. Arrays of
 * pixels or samples become views over numpy's own memory once their dtype, shape and strides pass,
 * so the array must outlive the view. Tuples, sequences and integers are read item by item into
 * values, with each number passing through one 32-bit range test. Results go the other way as
 * newly allocated arrays or tuples. Refusals carry the argument's name: std::invalid_argument for
 * a bad value or layout, and py::type_error where an object is not an integer or sequence at all.
 */
#include "arrays.hpp"

#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace py = pybind11;

namespace tessoran::python {

namespace {

[[noreturn]] void refuse(const char* name, const std::string& why) {
  throw std::invalid_argument(std::string(name) + ": " + why);
}

std::string shape_text(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < array.ndim(); ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(array.shape(i));
  }
  // A one-dimensional shape keeps Python's trailing comma, as in "(5,)".
  return text + (array.ndim() == 1 ? ",)" : ")");
}

std::string strides_text(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < array.ndim(); ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(array.strides(i));
  }
  return text + ")";
}

// Narrows a side to the views' 32-bit size. Without the test a side of 2^31 would turn negative in
// the cast. The axis must exist, which callers ensure by running checked_layout first.
std::int32_t side(const py::array& array, py::ssize_t axis, const char* name) {
  const py::ssize_t n = array.shape(axis);
  if (n > std::numeric_limits<std::int32_t>::max()) {
    refuse(name, "shape " + shape_text(array) + " has a side past 2^31 - 1");
  }
  return static_cast<std::int32_t>(n);
}

// Checks the dtype, the shape and the layout of an image (channels = 4) or a mask (channels =
// 0); returns the row stride in bytes. A stride along a side of one element is never used, so
// any is accepted there.
std::int64_t checked_layout(const py::array& array, const char* name, py::ssize_t channels) {
  if (!array.dtype().is(py::dtype::of<std::uint8_t>())) {
    refuse(name, "expected dtype uint8, got " + std::string(py::str(array.dtype())));
  }
  const py::ssize_t ndim = channels != 0 ? 3 : 2;
  // The dimension count is tested first, so shape(2) is read only when there is a third axis.
  if (array.ndim() != ndim || (channels != 0 && array.shape(2) != channels)) {
    refuse(name, std::string("expected shape ") + (channels != 0 ? "(H, W, 4)" : "(H, W)") +
                     ", got " + shape_text(array));
  }
  const py::ssize_t element = channels != 0 ? channels : 1;
  // The packed width is returned because the view constructor still tests the stride: shape (0, 5,
  // 4) gives 20 bytes, exactly the width of a row.
  if (array.size() == 0) {
    // No element to place: numpy gives an empty array any strides.
    return static_cast<std::int64_t>(array.shape(1) * element);
  }
  // Rows may be any distance apart, but the bytes within a row must be packed. Cropping an image
  // 100 pixels wide to 10 columns keeps strides (400, 4, 1) and passes, while taking every second
  // column makes the middle stride 8 and is refused.
  if ((channels != 0 && array.strides(2) != 1) ||
      (array.shape(1) > 1 && array.strides(1) != element)) {
    refuse(name, std::string(channels != 0 ? "pixels must be 4 bytes apart, channels 1 byte"
                                           : "samples must be 1 byte apart") +
                     " (a slice of rows and columns, no step across columns); strides are " +
                     strides_text(array));
  }
  // A single row's stride may be any number, even one the view constructor would reject, so the
  // packed width stands in for it.
  if (array.shape(0) <= 1) {
    return static_cast<std::int64_t>(array.shape(1) * element);
  }
  // Not tested here: a negative stride, from an array flipped top to bottom, or one smaller than a
  // row is rejected when the view is constructed.
  return static_cast<std::int64_t>(array.strides(0));
}

void check_writable(const py::array& array, const char* name) {
  if (!array.writeable()) {
    refuse(name, "the array is read-only");
  }
}

}  // namespace

ConstImageView image_view(const py::array& array, const char* name) {
  // Must come before the side calls, since it establishes that axes 0 and 1 exist. Shape is (H, W,
  // ...), so axis 1 supplies the width and axis 0 the height.
  const std::int64_t stride = checked_layout(array, name, 4);
  return ConstImageView(static_cast<const Pixel*>(array.data()), side(array, 1, name),
                        side(array, 0, name), stride);
}

ImageView writable_image_view(const py::array& array, const char* name) {
  const std::int64_t stride = checked_layout(array, name, 4);
  // The const_cast below removes the constness that array.data() adds, so this test is what keeps
  // writes out of read-only arrays.
  check_writable(array, name);
  // The array stays writable and alive for the call: the caller holds it.
  auto* data = static_cast<Pixel*>(const_cast<void*>(array.data()));
  return ImageView(data, side(array, 1, name), side(array, 0, name), stride);
}

ConstMaskView mask_view(const py::array& array, const char* name) {
  const std::int64_t stride = checked_layout(array, name, 0);
  return ConstMaskView(static_cast<const std::uint8_t*>(array.data()), side(array, 1, name),
                       side(array, 0, name), stride);
}

MaskView writable_mask_view(const py::array& array, const char* name) {
  const std::int64_t stride = checked_layout(array, name, 0);
  check_writable(array, name);
  auto* data = static_cast<std::uint8_t*>(const_cast<void*>(array.data()));
  return MaskView(data, side(array, 1, name), side(array, 0, name), stride);
}

// The pixels are copied, so the array does not depend on the image's lifetime. One memcpy is
// enough because both sides are packed and row-major.
py::array_t<std::uint8_t> image_array(const Image& image) {
  py::array_t<std::uint8_t> array({static_cast<py::ssize_t>(image.height()),
                                   static_cast<py::ssize_t>(image.width()), py::ssize_t{4}});
  // An empty image may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!image.pixels().empty()) {
    std::memcpy(array.mutable_data(), image.pixels().data(), image.pixels().size_bytes());
  }
  return array;
}

Route route_named(const std::string& name) {
  if (const std::optional<Route> route = parse_route(name)) {
    return *route;
  }
  // The list in the message is built from kRoutes, so it follows that table when routes change.
  std::string names;
  for (const Route route : kRoutes) {
    names += (names.empty() ? "" : ", ") + std::string(route_name(route));
  }
  throw std::invalid_argument("route: expected one of " + names + ", got '" + name + "'");
}

Threads threads_of(std::int32_t count, const char* operation) {
  const Threads threads{count};
  check_threads(threads, operation);
  return threads;
}

std::int32_t int32_of(const py::handle& value, const char* name) {
  // Python ints and numpy integers; not bools, which are ints to Python but no coordinate.
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
    throw py::type_error(std::string(name) + ": expected an int, got " +
                         std::string(py::str(py::type::handle_of(value).attr("__name__"))));
  }
  // PyNumber_Index returns a new reference, which the object takes over and releases. On failure
  // it returns null with a Python exception set, and that exception is passed on unchanged.
  const auto number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!number) {
    throw py::error_already_set();
  }
  int overflow = 0;
  const long long wide = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  // The overflow flag has to be tested too: for 2**70 the call returns -1, which would pass the
  // range test alone.
  if (overflow != 0 || wide < std::numeric_limits<std::int32_t>::min() ||
      wide > std::numeric_limits<std::int32_t>::max()) {
    refuse(name, std::string(py::str(number)) + " does not fit 32 bits");
  }
  return static_cast<std::int32_t>(wide);
}

namespace {

// The items of `value`, a sequence (a tuple, a list, a 1-d array) of exactly `n` items.
std::vector<py::object> items(const py::handle& value, std::size_t n, const char* name,
                              const char* form) {
  // A str is a sequence to Python, so it is excluded by name; otherwise "abcd" would count as four
  // items.
  if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value)) {
    throw py::type_error(std::string(name) + ": expected " + form);
  }
  const auto sequence = py::reinterpret_borrow<py::sequence>(value);
  if (sequence.size() != n) {
    refuse(name,
           std::string("expected ") + form + ", got " + std::to_string(sequence.size()) + " items");
  }
  // Objects, not handles: the items of an array are made on the fly.
  std::vector<py::object> out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(sequence[i]);
  }
  return out;
}

}  // namespace

Pixel pixel_of(const py::handle& value, const char* name) {
  std::uint8_t c[4] = {};
  int i = 0;
  // items has already enforced exactly four entries, so c[i++] stays within the array. The same
  // holds for the fixed arrays in rounded_rect_of and rect_of.
  for (const py::object& item : items(value, 4, name, "(r, g, b, a)")) {
    const std::int32_t channel = int32_of(item, name);
    if (channel < 0 || channel > 255) {
      refuse(name, "channel " + std::to_string(channel) + " lies outside 0..255");
    }
    c[i++] = static_cast<std::uint8_t>(channel);
  }
  return Pixel{c[0], c[1], c[2], c[3]};
}

py::tuple pixel_tuple(Pixel p) {
  return py::make_tuple(p.r, p.g, p.b, p.a);
}

// Only the item count and the 32-bit range are tested here; a negative size or radius passes
// through to the caller.
RoundedRect rounded_rect_of(const py::handle& value, const char* name) {
  std::int32_t f[5] = {};
  int i = 0;
  for (const py::object& item : items(value, 5, name, "(x, y, w, h, radius)")) {
    f[i++] = int32_of(item, name);
  }
  return RoundedRect{f[0], f[1], f[2], f[3], f[4]};
}

std::vector<GlyphQuad> glyph_quads_of(const py::handle& value, const char* name) {
  if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value)) {
    throw py::type_error(std::string(name) +
                         ": expected a sequence of (dst_x, dst_y, src_x, src_y, w, h, tint)");
  }
  std::vector<GlyphQuad> quads;
  // The outer sequence may have any length, and an empty one gives no quads. One bad quad throws,
  // and the quads read so far are discarded.
  for (const py::handle quad : py::iter(value)) {
    const std::vector<py::object> f =
        items(quad, 7, name, "(dst_x, dst_y, src_x, src_y, w, h, (r, g, b, a)) for each quad");
    quads.push_back(GlyphQuad{int32_of(f[0], name), int32_of(f[1], name), int32_of(f[2], name),
                              int32_of(f[3], name), int32_of(f[4], name), int32_of(f[5], name),
                              pixel_of(f[6], name)});
  }
  return quads;
}

DR rect_of(const py::handle& value, const char* name) {
  std::int32_t f[4] = {};
  int i = 0;
  for (const py::object& item : items(value, 4, name, "(x, y, w, h)")) {
    f[i++] = int32_of(item, name);
  }
  return DR{f[0], f[1], f[2], f[3]};
}

// An int32 array is read directly, without making a Python object for each number; other sequences
// go through rect_of. An int64 array is refused rather than narrowed, though a list of tuples
// holding the same values is accepted if they fit.
std::vector<DR> rects_of(const py::handle& value, const char* name) {
  std::vector<DR> rects;
  if (py::isinstance<py::array>(value)) {
    const auto array = py::reinterpret_borrow<py::array>(value);
    // The number of axes is tested before shape(1) is read, since a 1-d array has no such axis.
    if (!array.dtype().is(py::dtype::of<std::int32_t>()) || array.ndim() != 2 ||
        array.shape(1) != 4) {
      refuse(name, "expected an (N, 4) int32 array, got shape " + shape_text(array) + " of dtype " +
                       std::string(py::str(array.dtype())));
    }
    const auto r = array.unchecked<std::int32_t, 2>();  // any strides
    rects.reserve(static_cast<std::size_t>(r.shape(0)));
    for (py::ssize_t i = 0; i < r.shape(0); ++i) {
      rects.push_back(DR{r(i, 0), r(i, 1), r(i, 2), r(i, 3)});
    }
    return rects;
  }
  if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value)) {
    throw py::type_error(std::string(name) +
                         ": expected a sequence of (x, y, w, h) or an (N, 4) int32 array");
  }
  for (const py::handle rect : py::iter(value)) {
    rects.push_back(rect_of(rect, name));
  }
  return rects;
}

// An empty list gives shape (0, 4), not (0,), so the result always has the form that rects_of
// accepts.
py::array_t<std::int32_t> rects_array(const std::vector<DR>& rects) {
  py::array_t<std::int32_t> array({static_cast<py::ssize_t>(rects.size()), py::ssize_t{4}});
  auto a = array.mutable_unchecked<2>();
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const auto row = static_cast<py::ssize_t>(i);
    a(row, 0) = rects[i].x;
    a(row, 1) = rects[i].y;
    a(row, 2) = rects[i].w;
    a(row, 3) = rects[i].h;
  }
  return array;
}

}  // namespace tessoran::python
