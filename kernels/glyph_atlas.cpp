/*
 * Routes a quad blit to the reference, device or fast implementation, once the thread count and
 * the separation of atlas and target have been checked. The built-in picture is drawn through that
 * same blit, and so is its checksum, except on the fast route, which has a checksum kernel of its
 * own.
 */
#include "glyph_atlas.hpp"

#include <stdexcept>
#include <vector>

#include "../pixel/checksum.hpp"
#include "device_route.hpp"
#include "fast/fast.hpp"
#include "kernels.hpp"
#include "reference/reference.hpp"

namespace tessoran {

namespace {
constexpr std::array<std::uint8_t, 256> kBuiltInTexels = glyph_atlas_texels();
}  // namespace

std::uint8_t atlas_coverage(ConstMaskView atlas, std::int64_t u, std::int64_t v) noexcept {
  // Tested in 64 bits before the casts below: u = 2^32 would otherwise narrow to 0 and read a
  // texel inside the atlas.
  if (u < 0 || v < 0 || u >= atlas.width() || v >= atlas.height()) {
    return 0;
  }
  return atlas.at(static_cast<std::int32_t>(u), static_cast<std::int32_t>(v));
}

void glyph_blit(ImageView target, ConstMaskView atlas, std::span<const GlyphQuad> quads,
                Route route, Threads threads) {
  check_threads(threads, "glyph_blit");
  if (views_overlap(target, atlas)) {
    throw std::invalid_argument("glyph_blit: the atlas and the target share memory");
  }
  if (route == Route::reference) {
    reference::glyph_blit(target, atlas, quads);
  } else if (on_device(route)) {
    // Copied in the caller's order, which matters where quads overlap: a later one is composited
    // over an earlier one.
    std::vector<device::Quad> device_quads;
    device_quads.reserve(quads.size());
    for (const GlyphQuad& q : quads) {
      device_quads.push_back(device::Quad{q.dst_x, q.dst_y, q.src_x, q.src_y, q.w, q.h, q.tint});
    }
    device::glyph_blit(device_api(route), target, atlas, device_quads);
  } else {
    fast::glyph_blit(target, atlas, quads, threads);
  }
}

ConstMaskView glyph_atlas_view() noexcept {
  return ConstMaskView(kBuiltInTexels, kGlyphAtlasSide, kGlyphAtlasSide);
}

Image glyph_atlas_picture(Route route) {
  // The fill comes first because the quads blend with what the target already holds.
  Image target(kGlyphTargetWidth, kGlyphTargetHeight, kGlyphTargetFill);
  glyph_blit(target, glyph_atlas_view(), kGlyphQuads, route);
  return target;
}

std::uint32_t glyph_atlas_checksum(Route route) {
  // The device routes draw the picture on the device and sum it on the host.
  return route == Route::fast ? fast::glyph_atlas_checksum()
                              : image_checksum(glyph_atlas_picture(route));
}

std::uint32_t cpu_glyph_atlas() {
  return glyph_atlas_checksum();
}

}  // namespace tessoran
