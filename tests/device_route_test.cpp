// What the device route adds beyond the equivalence cases (built again into this program on the
// route): several threads on the device at once, and the reasons it gives when it cannot run.
// Every test is skipped, with the reason, where the route cannot run here, unless
// TESSORAN_REQUIRE_OPENCL is set for the opencl route (CI sets it), which makes that a failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device/device.hpp"
#include "device/resident.hpp"
#include "kernels/alpha_over.hpp"
#include "kernels/box_blur.hpp"
#include "kernels/damage_rect.hpp"
#include "kernels/glyph_atlas.hpp"
#include "pixel/image.hpp"
#include "support/image_compare.hpp"
#include "support/process.hpp"
#include "support/random_cases.hpp"

namespace tessoran {

namespace {

constexpr Route kTested = Route::TESSORAN_ROUTE_UNDER_TEST;

device::Api api() {
  return kTested == Route::cuda ? device::Api::cuda : device::Api::opencl;
}

class DeviceAvailable : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string why = device::unavailable_reason(api());
    if (why.empty()) {
      return;
    }
    const char* required =
        kTested == Route::opencl ? std::getenv("TESSORAN_REQUIRE_OPENCL") : nullptr;
    if (required != nullptr && *required != '\0' && std::string(required) != "0") {
      // Not skipped: every test then runs, and fails on the route's error.
      ADD_FAILURE() << "TESSORAN_REQUIRE_OPENCL is set, and " << why;
      return;
    }
    GTEST_SKIP() << why;
  }
};

[[maybe_unused]] ::testing::Environment* const kAvailable =
    ::testing::AddGlobalTestEnvironment(new DeviceAvailable);

// Eight threads composite and blur their own images on the device at the same time; each result
// must be the reference's.
TEST(DeviceRoute, SeveralThreadsAtOnceGetTheReferenceBits) {
  constexpr int kThreads = 8;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      testing::XorShift rng{static_cast<std::uint64_t>(1000 + t)};
      for (int round = 0; round < 20; ++round) {
        const std::int32_t w = rng.between(1, 90);
        const std::int32_t h = rng.between(1, 60);
        Image source(w, h);
        Image expected(w, h);
        testing::random_pixels(rng, source);
        testing::random_pixels(rng, expected);
        Image got = expected;
        composite_over(source, expected, Route::reference);
        composite_over(source, got, kTested);
        Image scratch(w, h);
        Image expected_scratch(w, h);
        const std::int32_t radius = rng.between(0, 30);
        const std::int32_t passes = rng.between(1, 4);
        box_blur(expected, expected_scratch, radius, passes, Route::reference);
        box_blur(got, scratch, radius, passes, kTested);
        if (!(got == expected) || !(scratch == expected_scratch)) {
          failures[static_cast<std::size_t>(t)] =
              "thread " + std::to_string(t) + ", round " + std::to_string(round);
          return;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const std::string& failure : failures) {
    EXPECT_TRUE(failure.empty()) << failure;
  }
}

TEST(DeviceRoute, NamesTheDeviceItOpened) {
  EXPECT_FALSE(device::device_name(api()).empty());
  EXPECT_FALSE(device::list_devices(api()).empty());
}

// Upload once, run many, download once: the same bits as the operations run one by one.
TEST(DeviceRoute, ResidentPicturesGiveTheReferenceBits) {
  if (kTested != Route::opencl) {
    GTEST_SKIP() << "the resident form belongs to the opencl route";
  }
  testing::XorShift rng{77};
  Image source(37, 23);
  Image expected(37, 23);
  testing::random_pixels(rng, source);
  testing::random_pixels(rng, expected, 128);
  Image expected_scratch(37, 23);
  const device::opencl::ResidentImage s = device::opencl::upload(source);
  const device::opencl::ResidentImage d = device::opencl::upload(expected);
  const device::opencl::ResidentImage scratch = device::opencl::upload(expected_scratch);
  for (int round = 0; round < 3; ++round) {
    composite_over(source, expected, Route::reference);
    box_blur(expected, expected_scratch, 2 + round, 1, Route::reference);
    device::opencl::composite_over(s, d);
    device::opencl::box_blur(d, scratch, 2 + round, 1);
  }
  paint_damage_rects(expected, std::vector<DR>{{-3, 4, 10, 5}, {30, 20, 50, 50}}, Route::reference);
  const std::vector<device::Rect> rects{{-3, 4, 10, 5}, {30, 20, 50, 50}};
  device::opencl::paint_damage_rects(d, rects);
  Image got(37, 23);
  Image got_scratch(37, 23);
  device::opencl::download(d, got);
  device::opencl::download(scratch, got_scratch);
  EXPECT_TRUE(testing::same_pixels(got, expected));
  EXPECT_TRUE(testing::same_pixels(got_scratch, expected_scratch));
  EXPECT_THROW(device::opencl::download(d, Image(36, 23)), std::invalid_argument);
}

#ifdef TESSORAN_RENDER_EXE
// Runs tessoran_render on the route with one environment variable set.
testing::ProcessResult render_with(const std::string& variable) {
  return testing::run_process("/usr/bin/env", {variable, TESSORAN_RENDER_EXE, "gradient", "--size",
                                               "4x3", "--route", route_name(kTested)});
}

TEST(DeviceRoute, ADeviceVariableThatNamesNoDeviceIsAnError) {
  const testing::ProcessResult r = render_with("TESSORAN_DEVICE=no-such-device-here");
  EXPECT_EQ(r.exit_code(), 2);
  EXPECT_NE(r.err.find("TESSORAN_DEVICE=no-such-device-here names no device; there are: 0: "),
            std::string::npos)
      << r.err;
  const testing::ProcessResult past = render_with("TESSORAN_DEVICE=99");
  EXPECT_EQ(past.exit_code(), 2);
  EXPECT_NE(past.err.find("names no device"), std::string::npos) << past.err;
  const testing::ProcessResult first = render_with("TESSORAN_DEVICE=0");
  EXPECT_EQ(first.exit_code(), 0) << first.err;
}

TEST(DeviceRoute, AnUnwritablePoclCacheIsNamed) {
  if (kTested != Route::opencl) {
    GTEST_SKIP() << "pocl's cache concerns the opencl route only";
  }
  // A folder below a regular file can be neither created nor written, even by root.
  const testing::ProcessResult r = render_with("POCL_CACHE_DIR=/proc/self/status/cache");
  EXPECT_EQ(r.exit_code(), 2);
  EXPECT_NE(r.err.find("opencl route: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("/proc/self/status/cache cannot be created or written"), std::string::npos)
      << r.err;
}
#endif

}  // namespace
}  // namespace tessoran
