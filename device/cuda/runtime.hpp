// The CUDA device the cuda route runs on, opened once per process, and the runtime's failures
// turned into one message that names why. Host side: nothing here needs nvcc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessoran::device::cuda {

/// A CUDA device as the route sees it.
struct Device {
  std::int32_t index = 0;  ///< the runtime's device number
  std::string name;
  std::int32_t major = 0;  ///< compute capability major.minor
  std::int32_t minor = 0;
  std::string line;  ///< as list_devices() shows it
};

/// The device, opened on the first call, safely from several threads, and never changed after:
/// the one TESSORAN_DEVICE names (an index into list_devices(), or part of a name, any case), or
/// device 0. Throws std::runtime_error "cuda route: WHY", on this call and every later one, when
/// the route cannot run: no CUDA driver, a driver older than the runtime, no device, no device
/// that TESSORAN_DEVICE names, or the runtime's own error, by its name.
const Device& device();

/// Why the route cannot run (device()'s message), or "" when it can.
std::string unavailable_reason();

/// One line per CUDA device: "index: name [compute capability major.minor]". Throws as device()
/// does when the runtime finds none.
std::vector<std::string> list_devices();

/// The name of the device the route runs on.
std::string device_name();

}  // namespace tessoran::device::cuda
