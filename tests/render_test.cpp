// tessoran_render: every PNG decodes to its kernel's picture, the image checksums survive the
// round trip, and a failure names the file and the reason and leaves no partial file.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kernels/kernels.hpp"
#include "pictures.hpp"
#include "pixel/checksum.hpp"
#include "support/image_compare.hpp"
#include "support/process.hpp"
#include "support/tool_files.hpp"

namespace tessoran {
namespace {

namespace fs = std::filesystem;

// Runs the render executable as a child process, gives it a directory private to the test, and
// judges it by exit status, its two output streams and what the directory then holds. Expected
// pictures are computed in the test process and compared with the decoded files pixel by pixel.
// The fixture creates and removes the directory around each test, and its sorted listing exposes
// stray files. The names below stand in the order of kernel_pictures, which one test checks index
// by index.
const std::vector<std::string> kFiles = {
    "alpha_over.png", "gradient.png",    "rounded_rect.png",      "box_blur_input.png",
    "box_blur.png",   "glyph_atlas.png", "glyph_atlas_atlas.png", "damage_rect.png"};

using testing::decode_png;

// A fresh, empty directory for one test, removed afterwards.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart, and the test name keeps
    // tests within one process apart.
    dir_ = fs::temp_directory_path() /
           ("tessoran_render_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a run that died before TearDown may have left files under this
    // very name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // One test takes away the directory's write permission and can skip before giving it back;
    // without that permission an ordinary user could not remove entries from it.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    // The iterator also yields names that begin with a dot, so a hidden temporary file would show
    // up in the comparisons.
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting lets callers compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

TEST_F(RenderTest, WritesEveryPictureAsItsKernelFormsIt) {
  const testing::ProcessResult run = testing::run_process(TESSORAN_RENDER_EXE, {dir_.string()});
  ASSERT_TRUE(run.exited());
  EXPECT_EQ(run.exit_code(), 0);
  EXPECT_EQ(run.err, "");
  std::vector<std::string> expected_files = kFiles;
  std::sort(expected_files.begin(), expected_files.end());
  EXPECT_EQ(entries(), expected_files);  // no temporary file left behind

  const std::vector<NamedPicture> pictures = kernel_pictures(Route::reference);
  // Must stop here on a mismatch, since the loop indexes kFiles by the position in pictures.
  ASSERT_EQ(pictures.size(), kFiles.size());
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_EQ(pictures[i].file, kFiles[i]);
    EXPECT_TRUE(testing::same_pixels(decode_png(dir_ / pictures[i].file), pictures[i].image))
        << pictures[i].file;
  }
}

TEST_F(RenderTest, ImageChecksumsSurviveTheRoundTrip) {
  ASSERT_EQ(testing::run_process(TESSORAN_RENDER_EXE, {dir_.string()}).exit_code(), 0);
  // These kernels return a checksum rather than a picture, so the decoded file is summed again
  // here and must give the same number.
  EXPECT_EQ(image_checksum(decode_png(dir_ / "box_blur.png")), cpu_box_blur());
  EXPECT_EQ(image_checksum(decode_png(dir_ / "glyph_atlas.png")), cpu_glyph_atlas());
  EXPECT_EQ(image_checksum(decode_png(dir_ / "damage_rect.png")), cpu_damage_rects().checksum);
}

// The sizes are written out as literals: if a kernel's dimensions changed, the program and
// kernel_pictures could change together and the pixel comparison would still pass.
TEST_F(RenderTest, PicturesHaveTheirKernelsSizes) {
  ASSERT_EQ(testing::run_process(TESSORAN_RENDER_EXE, {dir_.string()}).exit_code(), 0);
  const struct {
    const char* file;
    std::int32_t w;
    std::int32_t h;
  } sizes[] = {{"alpha_over.png", 32, 32},        {"gradient.png", 640, 480},
               {"rounded_rect.png", 320, 200},    {"box_blur_input.png", 64, 48},
               {"box_blur.png", 64, 48},          {"glyph_atlas.png", 64, 48},
               {"glyph_atlas_atlas.png", 16, 16}, {"damage_rect.png", 100, 48}};
  for (const auto& s : sizes) {
    const Image image = decode_png(dir_ / s.file);
    EXPECT_EQ(image.width(), s.w) << s.file;
    EXPECT_EQ(image.height(), s.h) << s.file;
  }
}

// Exit status 2, a single line on standard error that names the file and the reason.
void expect_one_line_error(const testing::ProcessResult& run, const std::string& file,
                           const std::string& reason) {
  ASSERT_TRUE(run.exited());
  EXPECT_EQ(run.exit_code(), 2);
  EXPECT_EQ(run.out, "");
  // Needed before the newline check: for an empty string size() - 1 wraps to npos, which is also
  // what find returns, so the two would compare equal.
  ASSERT_FALSE(run.err.empty());
  // The first newline must be the last character, so there is exactly one. "a\nb\n" fails with 1
  // against 3, and text without a newline fails with npos.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_NE(run.err.find(file), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
}

TEST_F(RenderTest, MissingArgument) {
  // One argument too few, then one too many; the second names a real directory, which must stay
  // empty as well.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{dir_.string(), "extra"}}) {
    const testing::ProcessResult run = testing::run_process(TESSORAN_RENDER_EXE, args);
    ASSERT_TRUE(run.exited());
    EXPECT_EQ(run.exit_code(), 2);
    // Empty output would pass this comparison, npos on both sides; the search for --help on the
    // next line rules it out.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;  // one line
    EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
  }
  EXPECT_TRUE(entries().empty());
}

TEST_F(RenderTest, EmptyPathIsNoDirectory) {
  // "" / "alpha_over.png" is "alpha_over.png": without its own check the program would write
  // into the current directory, here the test's directory.
  testing::ProcessOptions options;
  options.working_directory = dir_.string();
  const testing::ProcessResult run = testing::run_process(TESSORAN_RENDER_EXE, {""}, options);
  ASSERT_TRUE(run.exited());
  EXPECT_EQ(run.exit_code(), 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_NE(run.err.find("empty"), std::string::npos) << run.err;
  EXPECT_TRUE(entries().empty());
}

// Requested help is a result, not an error, so the text belongs on standard output and the status
// is 0.
TEST_F(RenderTest, HelpGivesUsageAndSucceeds) {
  const testing::ProcessResult run = testing::run_process(TESSORAN_RENDER_EXE, {"--help"});
  ASSERT_TRUE(run.exited());
  EXPECT_EQ(run.exit_code(), 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Usage:"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("OUTPUT_DIRECTORY"), std::string::npos) << run.out;
  EXPECT_TRUE(entries().empty());
}

// Every signal that ends a program by default while it writes: the terminal's (SIGINT, SIGQUIT,
// SIGHUP when it closes), kill's SIGTERM, and SIGPIPE.
TEST_F(RenderTest, TerminatedRenderLeavesNoTemporaryFile) {
  // How long a whole run takes here, so that the signals land all over it, most of them while
  // some picture is being written under its temporary name.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(testing::run_process(TESSORAN_RENDER_EXE, {dir_.string()}).exit_code(), 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  const std::vector<NamedPicture> pictures = kernel_pictures(Route::reference);
  constexpr int kMoments = 20;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) {
    int interrupted = 0;
    for (int k = 0; k < kMoments; ++k) {
      // Emptied before each run, so that whatever is found afterwards was written by this run and
      // not by an earlier one.
      for (const auto& entry : fs::directory_iterator(dir_)) {
        fs::remove(entry.path());
      }
      testing::ProcessOptions options;
      options.signal = signal;
      // Evenly spaced from 0 to 95 % of the measured time: with a whole run of 40000 us, k = 1
      // gives 2000 us and k = 19 gives 38000 us.
      options.signal_after = whole * k / kMoments;
      const testing::ProcessResult run =
          testing::run_process(TESSORAN_RENDER_EXE, {dir_.string()}, options);
      // Either outcome is valid, because a run faster than the measured one may finish before its
      // signal arrives.
      if (run.killed_by_signal()) {
        EXPECT_EQ(WTERMSIG(run.wait_status), signal);
        ++interrupted;
      } else {
        EXPECT_TRUE(run.exited() && run.exit_code() == 0) << run.err;
      }
      // Only finished pictures, each complete, under their final names.
      for (const std::string& name : entries()) {
        const auto known = std::find_if(pictures.begin(), pictures.end(),
                                        [&](const NamedPicture& p) { return p.file == name; });
        // A name outside the list of pictures is a leftover; stopping here also keeps the end
        // iterator from being dereferenced below.
        ASSERT_NE(known, pictures.end()) << name << " left after signal " << signal << " at "
                                         << options.signal_after.count() << " us";
        EXPECT_TRUE(testing::same_pixels(decode_png(dir_ / name), known->image)) << name;
      }
    }
    // If every run had finished first, the checks above would have shown nothing about this
    // signal.
    EXPECT_GT(interrupted, 0) << "signal " << signal;
  }
}

TEST_F(RenderTest, DirectoryThatDoesNotExist) {
  const fs::path missing = dir_ / "missing";
  expect_one_line_error(testing::run_process(TESSORAN_RENDER_EXE, {missing.string()}),
                        (missing / "alpha_over.png").string(), "No such file or directory");
  // The missing directory must not have been created either; it would appear in this listing.
  EXPECT_TRUE(entries().empty());
}

// Here the output path exists but is a regular file, so opening a name below it fails with a
// different reason than a missing directory does.
TEST_F(RenderTest, PathThatIsAFile) {
  const fs::path file = dir_ / "plain";
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  expect_one_line_error(testing::run_process(TESSORAN_RENDER_EXE, {file.string()}),
                        (file / "alpha_over.png").string(), "Not a directory");
}

TEST_F(RenderTest, DirectoryThatCannotBeWritten) {
  // Root writes into read-only directories, so as root the program runs as nobody, for whom the
  // directory (root's, mode 0500) is not writable either.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  testing::ProcessOptions options;
  options.as_nobody = true;
  const testing::ProcessResult run =
      testing::run_process(TESSORAN_RENDER_EXE, {dir_.string()}, options);
  // Status 127 is taken as the program not having started for that user, which says nothing about
  // how it handles the directory.
  if (run.exited() && run.exit_code() == 127) {
    GTEST_SKIP() << "user nobody cannot reach the program in this checkout";
  }
  expect_one_line_error(run, (dir_ / "alpha_over.png").string(), "Permission denied");
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_TRUE(entries().empty());
}

TEST_F(RenderTest, FailedWriteLeavesNoPartialFile) {
  // 1000 bytes hold alpha_over.png (about 500) but not gradient.png (about 2400).
  testing::ProcessOptions options;
  options.file_size_limit = 1000;
  if (options.file_size_limit < testing::kLeastFileSizeLimit) {
    GTEST_SKIP() << "a program built with ThreadSanitizer cannot start under a file size limit "
                    "of 1000 bytes: its runtime maps a 512 KiB file it writes at start-up";
  }
  const testing::ProcessResult run =
      testing::run_process(TESSORAN_RENDER_EXE, {dir_.string()}, options);
  // Exceeding a file size limit raises SIGXFSZ, which kills a process by default; the helper
  // demands a normal exit with the reason reported instead.
  expect_one_line_error(run, (dir_ / "gradient.png").string(), "File too large");
  // The exact list excludes a truncated gradient.png, a temporary file and any later picture,
  // while the one finished before the failure stays.
  EXPECT_EQ(entries(), std::vector<std::string>{"alpha_over.png"});
  EXPECT_TRUE(testing::same_pixels(decode_png(dir_ / "alpha_over.png"),
                                   kernel_pictures(Route::reference)[0].image));
}

}  // namespace
}  // namespace tessoran
