// The conformance suite's cases: named render command lines with the input files they need,
// read from a JSON table and turned into render requests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image_io.hpp"
#include "render.hpp"

namespace tessoran {

/// An input file a case generates from a seed: an RGBA image or an 8-bit mask, raw at a pitch
/// (the padding bytes 0xa5, so that a kernel reading them shows) or PNG; or a list file, the
/// case's own text.
struct CaseInput {
  std::string name;                 ///< the case's arguments name it as "{name}"
  std::optional<std::string> text;  ///< a list file's contents; then no image
  bool mask = false;
  Size size{1, 1};
  std::optional<std::int64_t> pitch;  ///< raw only; a tight one when not given
  bool png = false;
  std::uint64_t seed = 0;
};

/// One case: a stable name "kernel/what", the kernel, why it is there, its arguments in the
/// render subcommand's syntax and the inputs they name.
struct ConformCase {
  std::string name;
  Kernel kernel = Kernel::alpha_over;
  std::string why;
  std::vector<std::string> args;  ///< with random lists already drawn from their seed
  std::vector<CaseInput> inputs;
};

/// The table built into the runner (tools/conform_cases.json).
std::string_view built_in_case_table();

/// Reads a case table: {"cases": [{"name", "kernel", "why", "args", "inputs", "random"}]}, each
/// input {"kind": "image" or "mask", "size", "seed", "pitch" or "format": "png"} or
/// {"kind": "text", "text"}.
/// "random": {"seed", one of "rects" / "quads" / "shapes": COUNT, "position": [LO, HI],
/// "extent": [LO, HI]} appends that many --rect, --quad or --inner/--outer arguments drawn from
/// the seed. Throws ToolError naming `source` and the case for anything malformed, a duplicate
/// name or a name that is not "kernel/[a-z0-9_]+".
std::vector<ConformCase> parse_case_table(std::string_view text, const std::string& source);

/// The kernel named `name` ("alpha_over", ...), or nothing.
std::optional<Kernel> kernel_from_name(std::string_view name);

/// Whether `text` matches the shell-style `pattern` ('*' any run of characters, '?' one).
bool glob_match(std::string_view pattern, std::string_view text);

/// Writes the case's inputs into `directory`, returning each input's name and file.
std::map<std::string, std::filesystem::path> write_inputs(const ConformCase& c,
                                                          const std::filesystem::path& directory);

/// `args` with every argument that is exactly "{name}" replaced by that input's path. Throws
/// ToolError for a placeholder no input gives.
std::vector<std::string> substitute_inputs(
    const std::vector<std::string>& args,
    const std::map<std::string, std::filesystem::path>& inputs);

/// Parses `args` as the render subcommand of `kernel` would, into a request on the reference
/// route that forms its output picture. Throws ToolError with the parser's reason.
RenderRequest parse_render_args(Kernel kernel, const std::vector<std::string>& args);

/// The output picture of `request` (which must ask for it, as parse_render_args does).
Image render_picture(const RenderRequest& request);

/// The case as one tessoran_render command line, for a person to rerun it.
std::string render_command_line(Kernel kernel, const std::vector<std::string>& args);

}  // namespace tessoran
