// The cuda route where it cannot run (no nvcc at build time, no driver, no device): every call
// says why, in one message, and touches nothing. Where it can, one device serves every thread.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device/device.hpp"
#include "kernels/box_blur.hpp"
#include "kernels/gradient.hpp"
#include "pixel/image.hpp"

namespace tessoran {
namespace {

constexpr device::Api kCuda = device::Api::cuda;

TEST(CudaRoute, SaysWhyItCannotRunAndTouchesNothing) {
  const std::string why = device::unavailable_reason(kCuda);
  if (why.empty()) {
    GTEST_SKIP() << "a CUDA device is here (" << device::device_name(kCuda)
                 << "): the route can run";
  }
  EXPECT_EQ(why.rfind("cuda route: ", 0), 0u) << why;
#ifdef TESSORAN_HAVE_CUDA
  // The runtime's error, by its name.
  EXPECT_NE(why.find("(cudaError"), std::string::npos) << why;
#else
  EXPECT_NE(why.find("this build has no CUDA ("), std::string::npos) << why;
#endif
  // An operation throws that very message, before it writes a pixel: nothing runs on the CPU
  // instead.
  const Pixel fill{1, 2, 3, 4};
  Image image(5, 3, fill);
  Image scratch(5, 3, fill);
  try {
    gradient_fill(image, Route::cuda);
    ADD_FAILURE() << "gradient_fill ran on a route that cannot run";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), why);
  }
  EXPECT_THROW(box_blur(image, scratch, 2, 1, Route::cuda), std::runtime_error);
  EXPECT_TRUE(image == Image(5, 3, fill));
  EXPECT_TRUE(scratch == Image(5, 3, fill));
}

TEST(CudaRoute, EveryThreadGetsTheSameAnswer) {
  // The device is opened once for the process, whichever thread asks first; a device that
  // cannot be opened gives every thread the same reason.
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (auto& s : seen) {
    threads.emplace_back([&s] {
      try {
        s = "device " + device::device_name(kCuda);
      } catch (const std::runtime_error& e) {
        s = e.what();
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (const std::string& s : seen) {
    EXPECT_EQ(s, seen.front());
  }
  const std::string why = device::unavailable_reason(kCuda);
  EXPECT_EQ(seen.front(), why.empty() ? "device " + device::device_name(kCuda) : why);
}

}  // namespace
}  // namespace tessoran
