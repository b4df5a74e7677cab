// The opened OpenCL device: platform, context, one in-order queue and the built program, opened
// once per process on first use and never changed after. Private to opencl/.
#pragma once

#define CL_HPP_TARGET_OPENCL_VERSION 120
#define CL_HPP_MINIMUM_OPENCL_VERSION 120
#define CL_HPP_ENABLE_EXCEPTIONS
#include <CL/opencl.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "../../pixel/view.hpp"

namespace tessoran::device::opencl {

struct Opened {
  cl::Device device;
  cl::Context context;
  // In order: a launch starts after the one before it has completed (the glyph blit relies on
  // it). OpenCL makes enqueueing from several threads safe; kernel objects are not, so every
  // operation makes its own from the program.
  cl::CommandQueue queue;
  cl::Program program;
  std::string name;
  std::size_t group_size;  // a power of two the device takes as a work-group along dimension 0
};

/// The opened device; throws std::runtime_error naming why it cannot be opened (the same reason
/// every time: the attempt is made once).
const Opened& opened();

/// Runs `body`, turning an OpenCL error into std::runtime_error("opencl route: <what> ...").
template <typename Body>
auto guarded(const char* what, Body body) -> decltype(body());
[[noreturn]] void rethrow_cl_error(const char* what, const cl::Error& error);

template <typename Body>
auto guarded(const char* what, Body body) -> decltype(body()) {
  try {
    return body();
  } catch (const cl::Error& error) {
    rethrow_cl_error(what, error);
  }
}

/// A device copy of a view: a buffer with the view's own pitch, holding its rows where the view
/// holds them. Only the view's elements are copied either way; the bytes between rows are
/// neither read from the caller nor written back.
struct DeviceView {
  cl::Buffer buffer;
  std::int64_t pitch = 0;  ///< in elements
};

template <typename T>
DeviceView allocate(const Opened& device, const View<T>& view) {
  const auto stride = static_cast<std::size_t>(view.stride());
  const std::size_t bytes = static_cast<std::size_t>(view.height() - 1) * stride +
                            static_cast<std::size_t>(view.width()) * sizeof(T);
  return DeviceView{cl::Buffer(device.context, CL_MEM_READ_WRITE, bytes),
                    view.stride() / static_cast<std::int64_t>(sizeof(T))};
}

template <typename T>
std::array<std::size_t, 3> region_of(const View<T>& view) {
  return {static_cast<std::size_t>(view.width()) * sizeof(T),
          static_cast<std::size_t>(view.height()), 1};
}

/// A non-empty view copied to the device.
template <typename T>
DeviceView upload(const Opened& device, const View<T>& view) {
  DeviceView copy = allocate(device, view);
  const auto stride = static_cast<std::size_t>(view.stride());
  device.queue.enqueueWriteBufferRect(copy.buffer, CL_TRUE, {0, 0, 0}, {0, 0, 0}, region_of(view),
                                      stride, 0, stride, 0, view.data());
  return copy;
}

/// The device copy's elements back into the non-empty view, after every command before it.
template <typename T>
void download(const Opened& device, const DeviceView& copy, const View<T>& view) {
  const auto stride = static_cast<std::size_t>(view.stride());
  device.queue.enqueueReadBufferRect(copy.buffer, CL_TRUE, {0, 0, 0}, {0, 0, 0}, region_of(view),
                                     stride, 0, stride, 0, view.data());
}

}  // namespace tessoran::device::opencl
