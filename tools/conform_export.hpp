// The suite as files, for a port that cannot run the runner: each case's parameters, inputs and
// expected output, with SHA-256 sums, and the check that such an export still holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "conform_cases.hpp"

namespace tessoran {

/// The SHA-256 of `bytes` as 64 lower-case hex digits.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

/// Writes `cases` into `directory`, which must not exist yet or be empty: suite.json lists the
/// cases and the SHA-256 of each case.json; NAME/case.json holds the kernel, the arguments with
/// {placeholders}, the render command line, and for each input and the expected output its file
/// and the SHA-256 of its bytes; NAME/ holds the inputs, expected.png and expected.raw (tight
/// RGBA rows). `progress` is called after each case. Throws ToolError for a directory it may
/// not fill and for any file it cannot write.
void export_suite(const std::vector<ConformCase>& cases, const std::filesystem::path& directory,
                  const std::function<void(const ConformCase&)>& progress);

/// One exported case's check.
struct VerifiedCase {
  std::string name;
  std::string failure;  ///< empty when every file holds and the reference still gives the output
};

/// Checks every case of the export in `directory` whose name matches `filter`: the sums of its
/// files, and that the reference renders the expected output from its inputs. Throws ToolError
/// when suite.json cannot be read.
std::vector<VerifiedCase> verify_suite(const std::filesystem::path& directory,
                                       const std::string& filter);

}  // namespace tessoran
