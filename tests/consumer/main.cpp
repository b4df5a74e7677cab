// Links the installed kernels and checks that a fixed kernel, a general operation on both routes
// over a view of its own memory, and the comparison agree.
#include <tessoran_cpu_ref/kernels/alpha_over.hpp>
#include <tessoran_cpu_ref/kernels/kernels.hpp>
#include <tessoran_cpu_ref/kernels/rounded_rect.hpp>
#include <tessoran_cpu_ref/pixel/compare.hpp>
#include <tessoran_cpu_ref/pixel/over.hpp>

#include <array>
#include <cstdio>

int main() {
  using namespace tessoran;
  const bool coverage_agrees = rounded_rect_coverage(kPanelWidth, kPanelHeight, kPanelInner,
                                                     kPanelOuter) == cpu_rounded_rect_coverage();
  // Two pixels in rows of three: the third pixel of each row is padding.
  std::array<Pixel, 6> reference{};
  reference.fill(Pixel{255, 0, 0, 255});
  std::array<Pixel, 6> fast = reference;
  const std::array<Pixel, 2> source{Pixel{0, 0, 0, 64}, Pixel{0, 0, 0, 64}};
  composite_over(ConstImageView(source.data(), 1, 2, 4), ImageView(reference.data(), 1, 2, 12),
                 Route::reference);
  composite_over(ConstImageView(source.data(), 1, 2, 4), ImageView(fast.data(), 1, 2, 12));
  const bool routes_agree = compare_images(ConstImageView(reference.data(), 1, 2, 12),
                                           ConstImageView(fast.data(), 1, 2, 12))
                                .matches();
  const bool composite = reference[0] == Pixel{191, 0, 0, 255} && reference[3] == reference[0];
  std::printf("alpha_over %u\n", cpu_alpha_over_sweep());
  return coverage_agrees && routes_agree && composite && cpu_alpha_over_sweep() == 4'860'864u ? 0
                                                                                              : 1;
}
