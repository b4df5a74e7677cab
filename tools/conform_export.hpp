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

/// Writes `cases` into `directory`, whole or not at all: suite.json lists the cases and the
/// SHA-256 of each case.json; NAME/case.json holds the kernel, the arguments with {placeholders},
/// the render command line, and for each input and the expected output its file and the SHA-256
/// of its bytes; NAME/ holds the inputs, expected.png and expected.raw (tight RGBA rows).
/// `directory` must not exist yet (its missing parents are created) or be an empty directory,
/// or a link to one. The export is built in a temporary directory, beside a new `directory` and
/// renamed to it at the end, or inside an empty one and moved into it at the end, suite.json
/// last; an existing directory is never replaced or removed. `progress` is called after each
/// case, and returns false to stop. Returns true when the export stands complete; false when
/// `progress` stopped it, and throws ToolError for a directory it may not fill and for any file
/// it cannot write: then only the temporary directory and the parents it created are removed.
bool export_suite(const std::vector<ConformCase>& cases, const std::filesystem::path& directory,
                  const std::function<bool(const ConformCase&)>& progress);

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
