// What the two command-line tools share: one-line errors, options whose text a parser turns
// into a value, and the catch of whatever a run throws.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "kernels/route.hpp"

namespace tessoran {

/// Prints "TOOL: message" on standard error as one line (line breaks become spaces).
void error_line(const char* tool, const std::string& message);

/// A check that refuses an empty file name, which would otherwise pass for the option not given.
inline CLI::Validator non_empty_name() {
  return CLI::Validator(
      [](std::string& text) { return text.empty() ? std::string("an empty file name") : ""; }, "");
}

/// A check that runs `parse` on an option's text, failing the parse with the parser's reason.
template <typename Parse>
CLI::Validator parsed_by(Parse parse) {
  return CLI::Validator(
      [parse](std::string& text) -> std::string {
        try {
          parse(text);
          return "";
        } catch (const ToolError& e) {
          return e.what();
        }
      },
      "");
}

/// An option whose text `parse` turns into `target`; text it refuses fails the parse with the
/// parser's reason, as one line naming the option.
template <typename T, typename Parse>
CLI::Option* add_parsed(CLI::App& app, const std::string& name, T& target, Parse parse,
                        const std::string& help) {
  return app
      .add_option_function<std::string>(
          name, [&target, parse](const std::string& text) { target = parse(text); }, help)
      ->check(parsed_by(parse));
}

/// The --route option: any name parse_route knows, into `route`.
inline CLI::Option* add_route_option(CLI::App& app, Route& route, const std::string& help) {
  std::vector<std::string> names;
  for (const Route r : kRoutes) {
    names.emplace_back(route_name(r));
  }
  return app
      .add_option_function<std::string>(
          "--route", [&route](const std::string& name) { route = *parse_route(name); }, help)
      ->check(CLI::IsMember(names));
}

/// `status`, or 2 after one line on standard error when what the run printed on standard output
/// could not all be written (a full disk, a closed descriptor): a report that is lost is a
/// failure, never a success.
int with_output_written(const char* tool, int status) noexcept;

/// Runs `parse`, the parsing of a command line by `app`. Returns the exit status when parsing ends
/// the run: 0 after printing the help asked for, 2 after one line on standard error with the
/// parse error between `context` and `hint`; nothing when the run goes on.
template <typename Parse>
std::optional<int> parse_or_exit(const char* tool, const CLI::App& app, Parse parse,
                                 const std::string& context, const std::string& hint) {
  try {
    parse();
    return std::nullopt;
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return with_output_written(tool, 0);
  } catch (const CLI::ParseError& e) {
    error_line(tool, context + e.what() + " " + hint);
    return 2;
  } catch (const std::exception& e) {
    error_line(tool, context + e.what());
    return 2;
  }
}

/// Runs `body` and returns its status; whatever it throws becomes one line on standard error and
/// status 2: an image too large for memory, a parameter a kernel refuses (std::logic_error), a
/// file, size or value the tool refuses (ToolError, a std::runtime_error), anything else.
template <typename Body>
int run_or_report(const char* tool, Body body) noexcept {
  try {
    try {
      return with_output_written(tool, body());
    } catch (const std::bad_alloc&) {
      error_line(tool, "out of memory for images of that size");
    } catch (const std::length_error&) {
      error_line(tool, "out of memory for images of that size");
    } catch (const std::exception& e) {
      error_line(tool, e.what());
    } catch (...) {
      error_line(tool, "an unexpected failure");
    }
  } catch (...) {
    // Even reporting failed; the status still says so.
  }
  return 2;
}

}  // namespace tessoran
