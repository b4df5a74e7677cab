// The device-resident form of the opencl route, for repeated runs without transfers: upload the
// pictures once, run the operations on them as often as wanted, download once. The operations
// only enqueue (the queue keeps them in order); download() and finish() wait. Private to the
// library, like device.hpp; the benchmark uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "../pixel/view.hpp"
#include "device.hpp"

namespace tessoran::device::opencl {

struct ResidentBuffer;  // the device buffer, opaque here

/// Elements of type T (Pixel or std::uint8_t) held on the device, rows `stride` bytes apart as in
/// the view they came from. Copies share the buffer.
template <typename T>
struct Resident {
  std::shared_ptr<const ResidentBuffer> buffer;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int64_t stride = 0;
};
using ResidentImage = Resident<Pixel>;
using ResidentMask = Resident<std::uint8_t>;

/// Copies a non-empty view to the device. Throws std::runtime_error when the route cannot run.
ResidentImage upload(ConstImageView image);
ResidentMask upload(ConstMaskView mask);
/// Copies the device's elements into a view of the same size and stride (std::invalid_argument
/// otherwise), after every operation enqueued before.
void download(const ResidentImage& from, ImageView to);
void download(const ResidentMask& from, MaskView to);
/// Waits until every operation enqueued so far has completed.
void finish();

// The operations of device.hpp on resident pictures; sizes as the public operations require
// (std::invalid_argument otherwise).
void composite_over(const ResidentImage& source, const ResidentImage& destination);
void gradient_fill(const ResidentImage& image);
void rounded_rect_masks(const ResidentMask& inner_counts, const ResidentMask& outer_counts,
                        const Shape& inner, const Shape& outer);
void box_blur(const ResidentImage& image, const ResidentImage& scratch, std::int32_t radius,
              std::int32_t passes);
void glyph_blit(const ResidentImage& target, const ResidentMask& atlas,
                std::span<const Quad> quads);
void paint_damage_rects(const ResidentImage& image, std::span<const Rect> rects);

}  // namespace tessoran::device::opencl
