// OpenCV: cv::blur over the image's own bytes (CV_8UC4; which byte is which channel does not
// matter to a blur that treats all four alike, as ours does). Each pass reads one image and
// writes another, so the input is never overwritten and needs no restoring.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "anchors.hpp"
#include "kernels/box_blur.hpp"
#include "timing.hpp"

namespace tessoran::anchors {

namespace {

cv::Mat mat_of(const Image& image) {
  cv::Mat mat(image.height(), image.width(), CV_8UC4);
  std::memcpy(mat.data, image.pixels().data(), image.pixels().size_bytes());
  return mat;
}

// `passes` blurs from `input`, ending in `a` (or `b` for an even count): a, b, a, ...
const cv::Mat& blur_passes(const cv::Mat& input, cv::Mat& a, cv::Mat& b, std::int32_t radius,
                           std::int32_t passes) {
  const cv::Size size(2 * radius + 1, 2 * radius + 1);
  const cv::Mat* from = &input;
  cv::Mat* to = &a;
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    cv::blur(*from, *to, size, cv::Point(-1, -1), cv::BORDER_REPLICATE);
    from = to;
    to = to == &a ? &b : &a;
  }
  return *from;
}

}  // namespace

void opencv_blur(benchmark::State& state, const BlurWork& work) {
  cv::setNumThreads(1);
  const cv::Mat input = mat_of(work.image);
  cv::Mat a(input.size(), input.type());
  cv::Mat b(input.size(), input.type());
  timed_loop(
      state, [] {},
      [&] { benchmark::DoNotOptimize(blur_passes(input, a, b, work.radius, work.passes).data); });
}

std::string opencv_blur_note(const BlurWork& work) {
  cv::setNumThreads(1);
  const cv::Mat input = mat_of(work.image);
  cv::Mat a;
  cv::Mat b;
  const cv::Mat& theirs = blur_passes(input, a, b, work.radius, work.passes);
  Image ours = work.image;
  Image scratch(ours.width(), ours.height());
  box_blur(ours, scratch, work.radius, work.passes);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(ours.pixels().data());
  std::int32_t most = 0;
  std::int64_t differing = 0;
  const auto total = static_cast<std::size_t>(theirs.total() * theirs.elemSize());
  for (std::size_t i = 0; i < total; ++i) {
    const std::int32_t d = std::abs(std::int32_t{bytes[i]} - std::int32_t{theirs.data[i]});
    most = std::max(most, d);
    differing += d != 0 ? 1 : 0;
  }
  char text[128];
  std::snprintf(text, sizeof text,
                "rounds once per pass, ours once per sweep; channels differ by at most %d (%.1f%% "
                "of them)",
                most, 100.0 * static_cast<double>(differing) / static_cast<double>(total));
  return text;
}

}  // namespace tessoran::anchors
