// The cuda route's device, in a build with nvcc: where the route can run, one device serves the
// whole process; where it cannot (no driver, no device), every call says why in one message.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device/cuda/runtime.hpp"

namespace tessoran::device {
namespace {

TEST(CudaRuntime, SaysWhyItCannotRunTheSameWayEachTime) {
  const std::string why = cuda::unavailable_reason();
  if (why.empty()) {
    GTEST_SKIP() << "a CUDA device is here (" << cuda::device_name() << "): the route can run";
  }
  // The runtime's error by its name, after the route's prefix.
  EXPECT_EQ(why.rfind("cuda route: ", 0), 0u) << why;
  EXPECT_NE(why.find("(cudaError"), std::string::npos) << why;
  // The first attempt settles it for the process, whichever thread asks.
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (auto& s : seen) {
    threads.emplace_back([&s] {
      try {
        (void)cuda::device();
      } catch (const std::runtime_error& e) {
        s = e.what();
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (const std::string& s : seen) {
    EXPECT_EQ(s, why);
  }
}

TEST(CudaRuntime, OpensOneDeviceForEveryThread) {
  if (const std::string why = cuda::unavailable_reason(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const cuda::Device* first = &cuda::device();
  std::vector<const cuda::Device*> seen(8);
  std::vector<std::thread> threads;
  for (auto& s : seen) {
    threads.emplace_back([&s] { s = &cuda::device(); });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (const cuda::Device* s : seen) {
    EXPECT_EQ(s, first);
  }
  EXPECT_EQ(cuda::list_devices().at(static_cast<std::size_t>(first->index)), first->line);
}

}  // namespace
}  // namespace tessoran::device
