/*
 * Enumerates the CUDA devices once, picks one by the environment variable, and hands out the
 * result or the reason there is none. Failures travel as a string in a variant: find_devices()
 * makes the list or a reason, found() keeps it, choose() selects from it and chosen() keeps that
 * choice. Only the functions after the unnamed namespace turn a reason into an exception or a
 * returned message, adding kPrefix there.
 */
#include "runtime.hpp"

#include <cuda_runtime_api.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <variant>

#include "check.hpp"

namespace tessoran::device::cuda {

namespace {

// The variable that chooses the device, shared with the opencl route.
constexpr const char* kDeviceVariable = "TESSORAN_DEVICE";

// The runtime packs a version as 1000 * major + 10 * minor: 12040 gives 12040 / 1000 = 12 and 40 /
// 10 = 4, so "12.4".
std::string version_text(int version) {
  return std::to_string(version / 1000) + "." + std::to_string(version % 1000 / 10);
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Every device, or why the runtime gives none.
std::variant<std::vector<Device>, std::string> find_devices() {
  int count = 0;
  const cudaError_t status = cudaGetDeviceCount(&count);
  if (status == cudaErrorInsufficientDriver) {
    int driver = 0;
    int runtime = 0;
    (void)cudaDriverGetVersion(&driver);  // 0 when no driver is installed
    (void)cudaRuntimeGetVersion(&runtime);
    if (driver == 0) {
      return "no CUDA driver on this machine (" + error_text(status) + ")";
    }
    return "the CUDA driver " + version_text(driver) + " is older than this build's runtime " +
           version_text(runtime) + " (" + error_text(status) + ")";
  }
  // A successful count of 0 is reported as cudaErrorNoDevice too, so a returned list holds at
  // least one device and choose() may take front().
  if (status == cudaErrorNoDevice || (status == cudaSuccess && count == 0)) {
    return "no CUDA device (" + error_text(cudaErrorNoDevice) + ")";
  }
  if (status != cudaSuccess) {
    return "cudaGetDeviceCount failed (" + error_text(status) + ")";
  }
  std::vector<Device> devices;
  for (int i = 0; i < count; ++i) {
    cudaDeviceProp properties{};
    if (const cudaError_t e = cudaGetDeviceProperties(&properties, i); e != cudaSuccess) {
      return "cudaGetDeviceProperties(" + std::to_string(i) + ") failed (" + error_text(e) + ")";
    }
    Device d{i, properties.name, properties.major, properties.minor, ""};
    d.line = std::to_string(i) + ": " + d.name + " [compute capability " + std::to_string(d.major) +
             "." + std::to_string(d.minor) + "]";
    devices.push_back(d);
  }
  return devices;
}

// The static is initialised once, even with several threads calling, and a reason is kept just as
// a list is: a failed search is not repeated.
const std::variant<std::vector<Device>, std::string>& found() {
  static const std::variant<std::vector<Device>, std::string> result = find_devices();
  return result;
}

// The device TESSORAN_DEVICE names, or why none.
std::variant<Device, std::string> choose() {
  const auto& all = found();
  if (const auto* why = std::get_if<std::string>(&all)) {
    return *why;
  }
  const auto& devices = std::get<std::vector<Device>>(all);
  const char* wanted = std::getenv(kDeviceVariable);
  const std::string text = wanted == nullptr ? "" : wanted;
  if (text.empty()) {
    return devices.front();
  }
  if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
    // At most nine digits reach stoul, so it cannot overflow; longer text becomes devices.size(),
    // which fails the test below. Digits always mean an index: "80" is not searched for in the
    // names.
    const std::size_t index = text.size() < 10 ? std::stoul(text) : devices.size();
    if (index < devices.size()) {
      return devices[index];
    }
  } else {
    // The lowest index wins when several names contain the text.
    for (const Device& d : devices) {
      if (lower(d.name).find(lower(text)) != std::string::npos) {
        return d;
      }
    }
  }
  std::string there;
  for (const Device& d : devices) {
    there += (there.empty() ? "" : "; ") + d.line;
  }
  return std::string(kDeviceVariable) + "=" + text + " names no device; there are: " + there;
}

// The variable is read on the first call only; later changes to it have no effect.
const std::variant<Device, std::string>& chosen() {
  static const std::variant<Device, std::string> result = choose();
  return result;
}

}  // namespace

const Device& device() {
  const auto& result = chosen();
  if (const auto* why = std::get_if<std::string>(&result)) {
    throw std::runtime_error(kPrefix + *why);
  }
  return std::get<Device>(result);
}

std::string unavailable_reason() {
  const auto& result = chosen();
  const auto* why = std::get_if<std::string>(&result);
  return why != nullptr ? kPrefix + *why : std::string();
}

// Reads found() rather than chosen(), so the devices can still be listed when the variable names
// none of them.
std::vector<std::string> list_devices() {
  const auto& all = found();
  if (const auto* why = std::get_if<std::string>(&all)) {
    throw std::runtime_error(kPrefix + *why);
  }
  std::vector<std::string> lines;
  for (const Device& d : std::get<std::vector<Device>>(all)) {
    lines.push_back(d.line);
  }
  return lines;
}

std::string device_name() {
  return device().name;
}

}  // namespace tessoran::device::cuda
