/*
 * Judges one conformance case by rendering its reference, getting the candidate's picture from a
 * command or a library route, and comparing the two; the outcome is then put as a text line, JSON
 * or JUnit XML. run_case writes the inputs into the work directory, and the reference and the
 * candidate both work from the same substituted arguments. The report functions only read finished
 * results, and they rely on run_case: a fail without a comparison carries a reason, and a fail
 * with one has a first differing pixel.
 */
#include "conform_run.hpp"

#include <system_error>

#include "explain.hpp"
#include "image_io.hpp"

namespace tessoran {

namespace {

using nlohmann::json;

std::string point_text(std::int32_t x, std::int32_t y) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

std::string size_text(std::int32_t w, std::int32_t h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

// The switch covers the three enumerators; the empty string is left for a value outside them.
const char* verdict_name(Verdict v) {
  switch (v) {
    case Verdict::pass:
      return "pass";
    case Verdict::fail:
      return "fail";
    case Verdict::error:
      return "error";
  }
  return "";
}

// The candidate's output from an external command, or the reason there is none.
std::optional<Image> external_output(const ConformCase& c, const Candidate& candidate,
                                     const std::vector<std::string>& args, Size size,
                                     const std::filesystem::path& work, std::string& reason) {
  const std::filesystem::path output = work / (candidate.png ? "candidate.png" : "candidate.raw");
  // 64-bit, since four bytes a pixel can pass 2^31 for a wide image. A width of 10 with a
  // row_padding of 8 gives 4 * 10 + 8 = 48 bytes a row. The command can ask for {pitch} with PNG
  // too, but only the raw reader below uses it.
  const std::int64_t pitch = std::int64_t{size.width} * 4 + candidate.row_padding;
  const std::map<std::string, std::string> values = {
      {"kernel", kernel_name(c.kernel)},       {"output", output.string()},
      {"pitch", std::to_string(pitch)},        {"width", std::to_string(size.width)},
      {"height", std::to_string(size.height)}, {"case", c.name}};
  // An empty reason means that the run succeeded; only then is the output file looked at.
  reason = run_candidate(candidate_argv(*candidate.command, values, args), candidate.timeout,
                         work / "candidate.log", *candidate.live);
  if (!reason.empty()) {
    return std::nullopt;
  }
  std::error_code ec;
  // With ec, a missing file is reported and not thrown. An empty file counts as no output as well,
  // so both get the same plain reason.
  const auto bytes = std::filesystem::file_size(output, ec);
  if (ec || bytes == 0) {
    reason = "the candidate exited with status 0 but wrote no {output} file";
    return std::nullopt;
  }
  try {
    // A PNG states its own size, hence the size check that follows; raw bytes state none, so the
    // reader is given the reference's size and the pitch.
    Image image = candidate.png
                      ? load_image(output, std::nullopt, std::nullopt, "--candidate-format png")
                      : load_image(output, size, pitch, "--candidate-row-padding");
    if (image.width() != size.width || image.height() != size.height) {
      reason = "the candidate wrote a " + size_text(image.width(), image.height()) +
               " image, the reference is " + size_text(size.width, size.height);
      return std::nullopt;
    }
    return image;
  } catch (const ToolError& e) {
    // Unreadable output counts against the candidate: run_case turns this reason into a fail, not
    // an error.
    reason = std::string("the candidate's output cannot be read: ") + e.what();
    return std::nullopt;
  }
}

}  // namespace

// The stage that stops decides the verdict. A throw while forming the reference is an error, as
// there is nothing to judge against; a command that gives no usable output is a fail; a library
// route that throws is an error.
CaseResult run_case(const ConformCase& c, const Candidate& candidate, std::int32_t tolerance,
                    bool explain, const std::filesystem::path& work) {
  const auto start = std::chrono::steady_clock::now();
  CaseResult r;
  r.name = c.name;
  r.kernel = c.kernel;
  // Taken from c.args before the inputs are substituted, so the reported command keeps the case's
  // own arguments.
  r.command = render_command_line(c.kernel, c.args);
  // Works on r by reference, so what was stored before the call, such as the size or the
  // comparison, is returned too. The time runs from entry and includes the reference render and
  // any explanation.
  const auto finish = [&](Verdict v, std::string reason) {
    r.verdict = v;
    r.reason = std::move(reason);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
  };

  std::vector<std::string> args;
  RenderRequest request;
  std::optional<Image> reference;
  try {
    std::filesystem::create_directories(work);
    args = substitute_inputs(c.args, write_inputs(c, work));
    request = parse_render_args(c.kernel, args);
    reference = render_picture(request);
  } catch (const std::exception& e) {
    return finish(Verdict::error, std::string("the reference cannot run the case: ") + e.what());
  }
  const Size size{reference->width(), reference->height()};
  r.width = size.width;
  r.height = size.height;

  std::optional<Image> output;
  if (candidate.command) {
    std::string reason;
    output = external_output(c, candidate, args, size, work, reason);
    if (!output) {
      return finish(Verdict::fail, reason);
    }
  } else {
    try {
      // A copy, so that `request` still describes the reference when the explanation is formed.
      RenderRequest on_route = request;
      on_route.route = candidate.route;
      output = render_picture(on_route);
    } catch (const std::exception& e) {
      return finish(Verdict::error, std::string("the ") + route_name(candidate.route) +
                                        " route cannot run the case: " + e.what());
    }
  }

  // Stored before the verdict is known, so passing cases carry their difference counts into the
  // JSON as well.
  r.comparison = compare_images(*reference, *output, tolerance);
  if (r.comparison->matches()) {
    return finish(Verdict::pass, "");
  }
  if (explain) {
    // The explanation is an extra: a throw here leaves the verdict a fail, and its message takes
    // the place of the lines.
    try {
      RenderRequest explained = request;
      explained.explain = Point{r.comparison->first->x, r.comparison->first->y};
      r.explanation = render(explained).explanation->lines;
    } catch (const std::exception& e) {
      r.explanation = {std::string("no explanation: ") + e.what()};
    }
  }
  return finish(Verdict::fail, "");
}

std::string result_line(const CaseResult& r) {
  switch (r.verdict) {
    case Verdict::pass:
      return r.name + ": pass";
    case Verdict::error:
      return r.name + ": ERROR, " + r.reason;
    case Verdict::fail:
      break;
  }
  if (!r.comparison) {
    return r.name + ": FAIL, " + r.reason;
  }
  const ImageComparison& c = *r.comparison;
  const PixelDifference& f = *c.first;
  return r.name + ": FAIL, first differing pixel " + point_text(f.x, f.y) + ": reference " +
         pixel_text(f.reference) + ", candidate " + pixel_text(f.candidate) +
         "; largest channel difference " + std::to_string(c.max_difference) + ", " +
         std::to_string(c.differing) + (c.differing == 1 ? " pixel differs" : " pixels differ");
}

json results_json(const std::vector<CaseResult>& results, const std::string& candidate,
                  std::int32_t tolerance) {
  json cases = json::array();
  // Indexed by the enum's value: pass 0, fail 1, error 2. The order of Verdict and the three
  // counts read out at the end must stay in step, and a further verdict needs a further slot.
  std::int64_t counts[3] = {0, 0, 0};
  for (const CaseResult& r : results) {
    ++counts[static_cast<int>(r.verdict)];
    // The keys "reason" and "first" are present for each case, null when there is nothing to tell;
    // the difference counts and the explanation are added only when the case has them.
    json j{{"name", r.name},
           {"kernel", kernel_name(r.kernel)},
           {"verdict", verdict_name(r.verdict)},
           {"command", r.command},
           {"reason", r.reason.empty() ? json(nullptr) : json(r.reason)},
           {"width", r.width},
           {"height", r.height},
           {"first", nullptr},
           {"seconds", r.seconds}};
    if (r.comparison) {
      j["differing"] = r.comparison->differing;
      j["max_difference"] = r.comparison->max_difference;
      if (r.comparison->first) {
        const PixelDifference& f = *r.comparison->first;
        j["first"] = json{{"x", f.x},
                          {"y", f.y},
                          {"reference", pixel_json(f.reference)},
                          {"candidate", pixel_json(f.candidate)}};
      }
    }
    if (!r.explanation.empty()) {
      j["explanation"] = r.explanation;
    }
    cases.push_back(j);
  }
  return json{{"candidate", candidate}, {"tolerance", tolerance}, {"cases", cases},
              {"passed", counts[0]},    {"failed", counts[1]},    {"errors", counts[2]}};
}

namespace {

std::string xml_escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // The cast matters where char is signed: the bytes of a UTF-8 sequence would be negative
      // there, compare below 0x20 and turn into question marks.
      default:
        // XML 1.0 admits no control character but tab and line breaks.
        out += (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') ? '?' : c;
    }
  }
  return out;
}

}  // namespace

std::string results_junit(const std::vector<CaseResult>& results) {
  std::int64_t failures = 0;
  std::int64_t errors = 0;
  double seconds = 0;
  for (const CaseResult& r : results) {
    failures += r.verdict == Verdict::fail ? 1 : 0;
    errors += r.verdict == Verdict::error ? 1 : 0;
    seconds += r.seconds;
  }
  // One string serves both the outer and the inner element, as there is a single suite. Passes are
  // counted in tests alone.
  const std::string counts = "tests=\"" + std::to_string(results.size()) + "\" failures=\"" +
                             std::to_string(failures) + "\" errors=\"" + std::to_string(errors) +
                             "\" time=\"" + std::to_string(seconds) + "\"";
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuites name=\"tessoran_conform\" " + counts + ">\n";
  xml += "  <testsuite name=\"tessoran_conform\" " + counts + " skipped=\"0\">\n";
  for (const CaseResult& r : results) {
    xml += "    <testcase classname=\"tessoran_conform." + std::string(kernel_name(r.kernel)) +
           "\" name=\"" + xml_escaped(r.name) + "\" time=\"" + std::to_string(r.seconds) + "\"";
    if (r.verdict == Verdict::pass) {
      xml += "/>\n";
      continue;
    }
    const char* element = r.verdict == Verdict::fail ? "failure" : "error";
    // Kept unescaped until it is written, so that command and explanation pass through xml_escaped
    // exactly once.
    std::string body = r.command + "\n";
    for (const std::string& line : r.explanation) {
      body += "  " + line + "\n";
    }
    xml += ">\n      <" + std::string(element) + " message=\"" + xml_escaped(result_line(r)) +
           "\">" + xml_escaped(body) + "</" + element + ">\n    </testcase>\n";
  }
  xml += "  </testsuite>\n</testsuites>\n";
  return xml;
}

}  // namespace tessoran
