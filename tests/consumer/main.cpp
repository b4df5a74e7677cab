// Links the installed kernels and checks that a fixed kernel and a general operation agree.
#include <tessoran_cpu_ref/kernels/kernels.hpp>
#include <tessoran_cpu_ref/kernels/rounded_rect.hpp>
#include <tessoran_cpu_ref/pixel/over.hpp>

#include <cstdio>

int main() {
  using namespace tessoran;
  const bool coverage_agrees = rounded_rect_coverage(kPanelWidth, kPanelHeight, kPanelInner,
                                                     kPanelOuter) == cpu_rounded_rect_coverage();
  const bool composite =
      cpu_over(Pixel{0, 0, 0, 64}, Pixel{255, 0, 0, 255}) == Pixel{191, 0, 0, 255};
  std::printf("alpha_over %u\n", cpu_alpha_over_sweep());
  return coverage_agrees && composite && cpu_alpha_over_sweep() == 4'860'864u ? 0 : 1;
}
