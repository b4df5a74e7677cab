#include "buffer.hpp"

#include <utility>

#include "check.hpp"

namespace tessoran::device::cuda {

Stream::Stream() {
  check(cudaStreamCreateWithFlags(&stream_, cudaStreamNonBlocking), "creating a stream");
}

Stream::~Stream() {
  // After a failure the stream may still hold work: wait for it before the buffers it uses go.
  (void)cudaStreamSynchronize(stream_);
  (void)cudaStreamDestroy(stream_);
}

void Stream::finish() const {
  check(cudaStreamSynchronize(stream_), "running the kernels");
}

Buffer::Buffer(std::int32_t width, std::int32_t height, std::int64_t stride,
               std::size_t element_size)
    : width_(width), height_(height), stride_(stride), element_(element_size) {
  if (width <= 0 || height <= 0) {
    return;
  }
  // The last row needs only its elements, not a whole pitch. A well-formed view's bytes fit the
  // address space, so the sum cannot wrap.
  const std::size_t bytes =
      static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(stride) +
      static_cast<std::size_t>(width) * element_size;
  check(cudaMalloc(&data_, bytes), "allocating device memory");
}

Buffer::~Buffer() {
  if (data_ != nullptr) {
    (void)cudaFree(data_);
  }
}

Buffer::Buffer(Buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      width_(other.width_),
      height_(other.height_),
      stride_(other.stride_),
      element_(other.element_) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) {
      (void)cudaFree(data_);
    }
    data_ = std::exchange(other.data_, nullptr);
    width_ = other.width_;
    height_ = other.height_;
    stride_ = other.stride_;
    element_ = other.element_;
  }
  return *this;
}

namespace {

// The elements of each row from `from` to `to`, both with rows `stride` bytes apart. A 2D copy
// takes pitches below 2^31 bytes only; a wider pitch goes row by row.
void copy_rows(void* to, const void* from, std::int64_t stride, std::size_t row_bytes,
               std::int32_t rows, cudaMemcpyKind kind, const Stream& stream, const char* what) {
  const auto pitch = static_cast<std::size_t>(stride);
  if (stride < (std::int64_t{1} << 31)) {
    check(cudaMemcpy2DAsync(to, pitch, from, pitch, row_bytes, static_cast<std::size_t>(rows), kind,
                            stream.get()),
          what);
    return;
  }
  for (std::int32_t y = 0; y < rows; ++y) {
    const std::size_t offset = static_cast<std::size_t>(y) * pitch;
    check(cudaMemcpyAsync(static_cast<char*>(to) + offset, static_cast<const char*>(from) + offset,
                          row_bytes, kind, stream.get()),
          what);
  }
}

}  // namespace

void Buffer::upload(const void* host, const Stream& stream) {
  if (data_ != nullptr) {
    copy_rows(data_, host, stride_, static_cast<std::size_t>(width_) * element_, height_,
              cudaMemcpyHostToDevice, stream, "copying to the device");
  }
}

void Buffer::download(void* host, const Stream& stream) const {
  if (data_ != nullptr) {
    copy_rows(host, data_, stride_, static_cast<std::size_t>(width_) * element_, height_,
              cudaMemcpyDeviceToHost, stream, "copying from the device");
  }
}

}  // namespace tessoran::device::cuda
