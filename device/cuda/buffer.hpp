// Device memory for the cuda route: one view's elements with the view's own pitch, a stream
// that orders one call's work, and the transfers between them. Host side.
#pragma once

#include <cuda_runtime_api.h>

#include <cstddef>
#include <cstdint>

#include "../../pixel/view.hpp"

namespace tessoran::device::cuda {

/// One call's stream: its copies and launches run in the order they were enqueued, and other
/// calls' streams run beside it. Its destructor waits for its work, so a call declares it after
/// the buffers that work uses.
class Stream {
 public:
  Stream();
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  cudaStream_t get() const noexcept { return stream_; }
  /// Waits for everything enqueued; throws std::runtime_error naming the runtime's error, which
  /// may come from any launch since the last wait.
  void finish() const;

 private:
  cudaStream_t stream_ = nullptr;
};

/// Device memory laid out as a width x height view of `element_size`-byte elements with rows
/// `stride` bytes apart: the view's pitch is the buffer's pitch, and only the bytes of the view's
/// elements are ever copied, so the gaps between rows stay as they were on both sides. An empty
/// view holds no memory. Move-only; freed when it goes out of scope.
class Buffer {
 public:
  Buffer() noexcept = default;
  Buffer(std::int32_t width, std::int32_t height, std::int64_t stride, std::size_t element_size);
  template <typename T>
  explicit Buffer(View<T> view) : Buffer(view.width(), view.height(), view.stride(), sizeof(T)) {}
  ~Buffer();
  Buffer(Buffer&& other) noexcept;
  Buffer& operator=(Buffer&& other) noexcept;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  template <typename T>
  T* as() const noexcept {
    return static_cast<T*>(data_);
  }
  /// The pitch in elements, as the device functions take it.
  std::int64_t pitch() const noexcept { return stride_ / static_cast<std::int64_t>(element_); }

  /// Copies the view's elements from `host` (laid out as this buffer) onto the device.
  void upload(const void* host, const Stream& stream);
  /// Copies the view's elements back into `host`.
  void download(void* host, const Stream& stream) const;

 private:
  void* data_ = nullptr;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int64_t stride_ = 0;
  std::size_t element_ = 1;
};

}  // namespace tessoran::device::cuda
