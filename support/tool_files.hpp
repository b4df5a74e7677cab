// Files for the tools' tests: a scratch directory, raw buffers and PNG decoding done apart from
// the tools' own reader.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pixel/image.hpp"
#include "support/process.hpp"

namespace tessoran::testing {

/// Decodes a PNG file with libpng's simplified reader; an unreadable file gives a 0 x 0 image.
inline Image decode_png(const std::filesystem::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    return Image(0, 0);
  }
  png.format = PNG_FORMAT_RGBA;
  Image image(static_cast<std::int32_t>(png.width), static_cast<std::int32_t>(png.height));
  if (png_image_finish_read(&png, nullptr, image.pixels().data(), 0, nullptr) == 0) {
    return Image(0, 0);
  }
  return image;
}

/// Every byte of a file.
inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

/// Writes `bytes` as the whole file.
inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

/// `image` as raw RGBA rows `pitch` bytes apart, the bytes past each row set to `padding`.
inline std::vector<std::uint8_t> raw_rgba(const Image& image, std::size_t pitch,
                                          std::uint8_t padding) {
  std::vector<std::uint8_t> bytes(pitch * static_cast<std::size_t>(image.height()), padding);
  for (std::int32_t y = 0; y < image.height(); ++y) {
    for (std::int32_t x = 0; x < image.width(); ++x) {
      const Pixel p = image.at(x, y);
      const std::size_t at = static_cast<std::size_t>(y) * pitch + 4 * static_cast<std::size_t>(x);
      bytes[at] = p.r;
      bytes[at + 1] = p.g;
      bytes[at + 2] = p.b;
      bytes[at + 3] = p.a;
    }
  }
  return bytes;
}

/// A fresh directory per test, removed afterwards.
class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tessoran_tool_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  /// A path in the test's directory.
  std::string at(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

/// A run that a hang cannot stall: killed after a minute, far beyond what any refusal takes, so
/// that a tool waiting on a FIFO or working before it checks a cap fails instead of hanging.
inline ProcessOptions bounded() {
  ProcessOptions options;
  options.signal = SIGKILL;
  options.signal_after = std::chrono::seconds(60);
  return options;
}

/// The names in `dir` that start with '.': the tools' temporary files, which no run leaves.
inline std::vector<std::string> hidden_entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.front() == '.') {
      names.push_back(name);
    }
  }
  return names;
}

/// Expects a tool run with `args` to have been refused: exit status 2, nothing on standard output
/// and one line on standard error holding `fragment`.
inline void expect_refused_in_one_line(const ProcessResult& run,
                                       const std::vector<std::string>& args,
                                       const std::string& fragment) {
  std::string command;
  for (const std::string& a : args) {
    command += a + " ";
  }
  ASSERT_TRUE(run.exited()) << command;
  EXPECT_EQ(run.exit_code(), 2) << command;
  EXPECT_EQ(run.out, "") << command;
  ASSERT_FALSE(run.err.empty()) << command;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << command << ": " << run.err;
  EXPECT_NE(run.err.find(fragment), std::string::npos) << command << ": " << run.err;
}

/// A README's worked example: the first ```console block after the line `heading`, its "$ " lines
/// as a shell script and the other lines as what the script must print.
struct ConsoleExample {
  std::string script;
  std::string expected;
};

inline ConsoleExample readme_console_example(const std::string& readme_path,
                                             const std::string& heading) {
  std::ifstream readme(readme_path);
  ConsoleExample example;
  std::string line;
  while (std::getline(readme, line) && line != heading) {
  }
  while (std::getline(readme, line) && line != "```console") {
  }
  while (std::getline(readme, line) && line != "```") {
    if (line.rfind("$ ", 0) == 0) {
      example.script += line.substr(2) + "\n";
    } else {
      example.expected += line + "\n";
    }
  }
  return example;
}

/// Runs `script` in one /bin/sh in `directory`, with `path_prefix` put before PATH.
inline ProcessResult run_shell_script(const std::string& script, const std::string& path_prefix,
                                      const std::filesystem::path& directory) {
  const std::string old_path = std::getenv("PATH");
  setenv("PATH", (path_prefix + ":" + old_path).c_str(), 1);
  ProcessOptions options;
  options.working_directory = directory.string();
  ProcessResult run = run_process("/bin/sh", {"-c", script}, options);
  setenv("PATH", old_path.c_str(), 1);
  return run;
}

}  // namespace tessoran::testing
