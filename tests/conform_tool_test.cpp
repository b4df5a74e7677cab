// The conformance runner through its executable: the library's routes pass every case; a port
// with one planted fault fails exactly the case it breaks, at the right pixel, in the text, JSON
// and JUnit reports; a port that crashes, hangs, writes nothing or the wrong size fails its cases
// while the run goes on; an export verifies until one of its bytes changes; and the README's
// worked example, run line by line.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "conform_candidate.hpp"
#include "conform_cases.hpp"
#include "conform_export.hpp"
#include "kernels/glyph_atlas.hpp"
#include "support/process.hpp"
#include "support/tool_files.hpp"

namespace tessoran {
namespace {

using nlohmann::json;
using testing::ProcessResult;

ProcessResult conform(const std::vector<std::string>& args,
                      const testing::ProcessOptions& options = {}) {
  return testing::run_process(TESSORAN_CONFORM_EXE, args, options);
}

std::string port(const std::string& fault) {
  return std::string(TESSORAN_FAULTY_PORT_EXE) + " " + fault + " {kernel} {args} -o {output}";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The case names, read from the table file itself rather than from the runner.
std::vector<std::string> table_names() {
  std::ifstream in(TESSORAN_CASE_TABLE);
  const json table = json::parse(in);
  std::vector<std::string> names;
  for (const json& c : table.at("cases")) {
    names.push_back(c.at("name").get<std::string>());
  }
  return names;
}

// The lines that are neither "NAME: pass" nor "NAME: verified", nor the summary.
std::vector<std::string> failing_lines(const std::string& out) {
  std::vector<std::string> failing;
  for (const std::string& line : lines_of(out)) {
    if (line.find(": pass") == std::string::npos && line.find(": verified") == std::string::npos &&
        !std::regex_match(line, std::regex("[0-9]+ cases?: .* failed.*"))) {
      failing.push_back(line);
    }
  }
  return failing;
}

using ConformToolTest = testing::ToolTest;

// The report of a run in which every case of the table passed.
std::vector<std::string> all_passed() {
  std::vector<std::string> expected;
  const std::vector<std::string> names = table_names();
  for (const std::string& name : names) {
    expected.push_back(name + ": pass");
  }
  const std::string n = std::to_string(names.size());
  expected.push_back(n + " cases: " + n + " passed, 0 failed");
  return expected;
}

TEST_F(ConformToolTest, TheRoutesPassEveryCaseOfTheTable) {
  ASSERT_GT(table_names().size(), 40u);
  for (const char* route : {"fast", "reference"}) {
    const ProcessResult run = conform({"--route", route});
    ASSERT_TRUE(run.exited()) << route;
    EXPECT_EQ(run.exit_code(), 0) << route << run.out << run.err;
    EXPECT_EQ(run.err, "") << route;  // no progress line: standard error is no terminal
    EXPECT_EQ(lines_of(run.out), all_passed()) << route;
  }
  // Cases in parallel report what one at a time does, in table order.
  const ProcessResult one = conform({"--jobs", "1"});
  const ProcessResult many = conform({"--jobs", "8"});
  EXPECT_EQ(one.out, many.out);
}

// A device route passes every case where it can run. Where it cannot (no device or driver
// here), the run ends at once with one line saying why, and the test reports itself skipped
// with that reason, unless TESSORAN_REQUIRE_OPENCL asks for the opencl route.
class ConformDeviceRouteTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ConformDeviceRouteTest, PassesEveryCaseOrSaysWhyItCannotRun) {
  const std::vector<std::string> args = {"--route", GetParam()};
  const ProcessResult run = conform(args);
  ASSERT_TRUE(run.exited());
  if (run.exit_code() == 2) {
    testing::expect_refused_in_one_line(
        run, args, std::string("--route ") + GetParam() + " cannot run here: ");
    // CI, which has an OpenCL device, sets this so that losing it fails instead of skipping.
    if (std::string(GetParam()) == "opencl" && std::getenv("TESSORAN_REQUIRE_OPENCL") != nullptr) {
      FAIL() << "TESSORAN_REQUIRE_OPENCL is set, and " << run.err;
    }
    GTEST_SKIP() << run.err;
  }
  EXPECT_EQ(run.exit_code(), 0) << run.out << run.err;
  EXPECT_EQ(lines_of(run.out), all_passed());
}

INSTANTIATE_TEST_SUITE_P(Devices, ConformDeviceRouteTest, ::testing::Values("opencl", "cuda"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           return std::string(param.param);
                         });

TEST_F(ConformToolTest, AFaultyPortFailsExactlyItsCaseInEveryReport) {
  const Image reference = glyph_atlas_picture(Route::reference);
  const Pixel right = reference.at(17, 5);
  Pixel wrong = right;
  wrong.g ^= 1;
  const std::string pixels = "reference " + std::to_string(right.r) + "," +
                             std::to_string(right.g) + "," + std::to_string(right.b) + "," +
                             std::to_string(right.a) + ", candidate " + std::to_string(wrong.r) +
                             "," + std::to_string(wrong.g) + "," + std::to_string(wrong.b) + "," +
                             std::to_string(wrong.a);
  const std::string junit = at("report.xml");
  const ProcessResult run =
      conform({"--candidate-cmd", port("flip:glyph_atlas:17,5"), "--junit", junit});
  ASSERT_TRUE(run.exited());
  EXPECT_EQ(run.exit_code(), 1) << run.err;
  EXPECT_EQ(failing_lines(run.out),
            std::vector<std::string>{"glyph_atlas/built_in: FAIL, first differing pixel (17, 5): " +
                                     pixels + "; largest channel difference 1, 1 pixel differs"});
  const std::size_t cases = table_names().size();
  EXPECT_EQ(lines_of(run.out).back(),
            std::to_string(cases) + " cases: " + std::to_string(cases - 1) + " passed, 1 failed");

  const ProcessResult as_json =
      conform({"--candidate-cmd", port("flip:glyph_atlas:17,5"), "--json"});
  EXPECT_EQ(as_json.exit_code(), 1);
  const json report = json::parse(as_json.out);
  EXPECT_EQ(report["failed"], 1);
  EXPECT_EQ(report["passed"], cases - 1);
  for (const json& c : report["cases"]) {
    if (c["name"] == "glyph_atlas/built_in") {
      EXPECT_EQ(c["verdict"], "fail");
      EXPECT_EQ(c["first"], (json{{"x", 17},
                                  {"y", 5},
                                  {"reference", {right.r, right.g, right.b, right.a}},
                                  {"candidate", {wrong.r, wrong.g, wrong.b, wrong.a}}}));
      EXPECT_EQ(c["differing"], 1);
      EXPECT_EQ(c["max_difference"], 1);
    } else {
      EXPECT_EQ(c["verdict"], "pass") << c["name"];
    }
  }

  // The JUnit file, read by a real XML parser.
  xmlDocPtr doc = xmlReadFile(junit.c_str(), nullptr, XML_PARSE_NONET);
  ASSERT_NE(doc, nullptr) << "the JUnit file does not parse";
  const xmlNode* root = xmlDocGetRootElement(doc);
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(root->name)), "testsuites");
  std::size_t testcases = 0;
  std::vector<std::string> failed;
  for (const xmlNode* suite = root->children; suite != nullptr; suite = suite->next) {
    if (suite->type != XML_ELEMENT_NODE) {
      continue;
    }
    xmlChar* count = xmlGetProp(suite, reinterpret_cast<const xmlChar*>("failures"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(count)), "1");
    xmlFree(count);
    for (const xmlNode* tc = suite->children; tc != nullptr; tc = tc->next) {
      if (tc->type != XML_ELEMENT_NODE) {
        continue;
      }
      ++testcases;
      for (const xmlNode* f = tc->children; f != nullptr; f = f->next) {
        if (f->type == XML_ELEMENT_NODE &&
            std::string(reinterpret_cast<const char*>(f->name)) == "failure") {
          xmlChar* name = xmlGetProp(tc, reinterpret_cast<const xmlChar*>("name"));
          xmlChar* message = xmlGetProp(f, reinterpret_cast<const xmlChar*>("message"));
          failed.push_back(reinterpret_cast<const char*>(name));
          EXPECT_NE(std::string(reinterpret_cast<const char*>(message)).find("(17, 5): " + pixels),
                    std::string::npos);
          xmlFree(name);
          xmlFree(message);
        }
      }
    }
  }
  xmlFreeDoc(doc);
  EXPECT_EQ(testcases, cases);
  EXPECT_EQ(failed, std::vector<std::string>{"glyph_atlas/built_in"});
}

TEST_F(ConformToolTest, ExplainFailuresShowsTheReferencesAccountOfThePixel) {
  const ProcessResult run = conform({"--candidate-cmd", port("flip:glyph_atlas:17,5"), "--filter",
                                     "glyph_atlas/built_in", "--explain-failures"});
  EXPECT_EQ(run.exit_code(), 1);
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_GT(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("glyph_atlas/built_in: FAIL, first differing pixel (17, 5)", 0), 0u);
  EXPECT_EQ(lines[1], "  the target held 20,24,52,255");
  EXPECT_NE(run.out.find("  quad 1 (16,4 8x8 from 8,0"), std::string::npos) << run.out;
}

// A port that fails to give an output fails the case with the reason, and the other cases of
// the run still pass.
TEST_F(ConformToolTest, APortThatGivesNoOutputFailsItsCaseAndTheRunGoesOn) {
  struct Case {
    const char* fault;
    const char* reason;
  };
  const Case cases[] = {
      {"crash:damage_rect", "the candidate was killed by signal 6 (SIGABRT)"},
      {"hang:damage_rect", "the candidate ran past the 2 s timeout and was killed"},
      {"nothing:damage_rect", "the candidate exited with status 0 but wrote no {output} file"},
      {"wrong_size:damage_rect", "the candidate wrote a 101x48 image, the reference is 100x48"},
      {"refuse:damage_rect",
       "the candidate exited with status 3 (its last line: tessoran_faulty_port: out of device "
       "memory)"},
  };
  for (const Case& c : cases) {
    const ProcessResult run = conform({"--candidate-cmd", port(c.fault), "--filter", "*/built_in",
                                       "--timeout", "2", "--jobs", "3"});
    ASSERT_TRUE(run.exited()) << c.fault;
    EXPECT_EQ(run.exit_code(), 1) << c.fault << run.err;
    EXPECT_EQ(failing_lines(run.out),
              std::vector<std::string>{std::string("damage_rect/built_in: FAIL, ") + c.reason})
        << c.fault;
    EXPECT_EQ(lines_of(run.out).back(), "6 cases: 5 passed, 1 failed") << c.fault;
  }
}

// The processes of group `group` that are still running (a zombie has ended), from /proc.
std::vector<int> running_in_group(int group) {
  std::vector<int> running;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat) || stat.rfind(')') == std::string::npos) {
      continue;
    }
    // After "pid (name)": state, parent, process group.
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    char state = 0;
    int parent = 0;
    int process_group = 0;
    if (fields >> state >> parent >> process_group && process_group == group && state != 'Z') {
      running.push_back(std::stoi(entry.path().filename().string()));
    }
  }
  return running;
}

// The hanging candidates' process ids, from the files they write into the runner's scratch
// directory under `tmp`.
std::vector<int> hanging_candidates(const std::filesystem::path& tmp) {
  std::vector<int> pids;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(tmp, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().extension() == ".pid") {
      std::ifstream in(it->path());
      int pid = 0;
      if (in >> pid && pid > 0) {
        pids.push_back(pid);
      }
    }
  }
  return pids;
}

// A signal to the runner while its candidates hang kills every one of them with whatever they
// started, removes the scratch directory, writes no report, says so in one line and ends the
// runner by that signal, as a shell expects of an interrupted program.
TEST_F(ConformToolTest, AnInterruptedRunEndsItsCandidatesAndLeavesNothing) {
  constexpr std::size_t kJobs = 3;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const std::string name = sigabbrev_np(signal);
    const std::filesystem::path tmp = dir_ / ("tmp_" + name);
    std::filesystem::create_directory(tmp);
    std::vector<int> pids;
    testing::ProcessOptions options;
    options.signal = signal;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    options.signal_when = [&] {
      pids = hanging_candidates(tmp);
      return pids.size() == kJobs || std::chrono::steady_clock::now() > give_up;
    };
    const char* old_tmpdir = std::getenv("TMPDIR");
    const std::string kept = old_tmpdir == nullptr ? "" : old_tmpdir;
    setenv("TMPDIR", tmp.c_str(), 1);
    const ProcessResult run =
        conform({"--candidate-cmd", port("hang:all"), "--filter", "*/built_in", "--jobs",
                 std::to_string(kJobs), "--timeout", "120", "--junit", at("report.xml")},
                options);
    old_tmpdir == nullptr ? unsetenv("TMPDIR") : setenv("TMPDIR", kept.c_str(), 1);

    EXPECT_EQ(pids.size(), kJobs) << name << ": the candidates never started";
    EXPECT_TRUE(run.killed_by_signal() && WTERMSIG(run.wait_status) == signal)
        << name << ": status " << run.wait_status;
    EXPECT_EQ(run.err, "tessoran_conform: interrupted by signal " + std::to_string(signal) +
                           " (SIG" + name + ") after 0 of 6 cases; no report written\n")
        << name;
    EXPECT_EQ(run.out, "") << name;
    EXPECT_FALSE(std::filesystem::exists(at("report.xml"))) << name;
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << name;
    for (const int pid : pids) {
      // Each candidate's group is gone, its child too, once the kill has been delivered.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!running_in_group(pid).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_EQ(running_in_group(pid), std::vector<int>{}) << name << ": group " << pid;
      kill(-pid, SIGKILL);  // whatever a failure left behind
    }
  }
}

// A reader that goes away stops the run as SIGPIPE would, but with its scratch files removed.
// The hanging case's timeout keeps its line back until the reader is surely gone.
TEST_F(ConformToolTest, ARunWhoseReaderWentAwayLeavesNothing) {
  const std::filesystem::path tmp = dir_ / "tmp";
  std::filesystem::create_directory(tmp);
  const std::string script = "{ TMPDIR=" + tmp.string() + " " + TESSORAN_CONFORM_EXE +
                             " --candidate-cmd '" + port("hang:gradient") +
                             "' --filter '*/built_in' --jobs 2 --timeout 2; echo $? >" +
                             at("status") + "; } | true";
  const ProcessResult run = testing::run_shell_script(script, "", dir_);
  for (const int pid : hanging_candidates(tmp)) {
    kill(-pid, SIGKILL);  // a candidate that a failure left running
  }
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(testing::file_bytes(at("status")), (std::vector<std::uint8_t>{'1', '4', '1', '\n'}));
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST_F(ConformToolTest, ARawOutputIsReadAtThePitchTheTemplateIsGiven) {
  const std::string raw_port =
      std::string(TESSORAN_FAULTY_PORT_EXE) + " none {kernel} {args} -o {output} --pitch {pitch}";
  const ProcessResult run = conform({"--candidate-cmd", raw_port, "--candidate-format", "raw",
                                     "--candidate-row-padding", "12", "--filter", "*/o*"});
  EXPECT_EQ(run.exit_code(), 0) << run.out << run.err;
  // The same port writing tight rows where padded ones are expected fails every case.
  const ProcessResult tight = conform({"--candidate-cmd", port("none"), "--candidate-format", "raw",
                                       "--candidate-row-padding", "12", "--filter", "*/built_in"});
  EXPECT_EQ(tight.exit_code(), 1);
  EXPECT_EQ(failing_lines(tight.out).size(), 6u);
}

TEST_F(ConformToolTest, AnExportVerifiesUntilOneOfItsBytesChanges) {
  const ProcessResult unchanged_export = conform({"--export", at("whole")});
  ASSERT_EQ(unchanged_export.exit_code(), 0) << unchanged_export.err;
  const ProcessResult whole = conform({"--verify", at("whole")});
  EXPECT_EQ(whole.exit_code(), 0) << whole.out;
  const std::string n = std::to_string(table_names().size());
  EXPECT_EQ(lines_of(whole.out).back(), n + " cases: " + n + " verified, 0 failed");

  // The export holds what a port needs without the runner: the expected bytes, their sum.
  const json c = json::parse(std::ifstream(dir_ / "whole/box_blur/padded_pitch/case.json"));
  EXPECT_EQ(c["command"],
            "tessoran_render box_blur --input input.raw --size 21x13 --input-pitch 100 --radius 3");
  const std::vector<std::uint8_t> raw =
      testing::file_bytes(dir_ / "whole/box_blur/padded_pitch/expected.raw");
  EXPECT_EQ(raw.size(), 21u * 13u * 4u);
  EXPECT_EQ(c["expected"]["sha256"], sha256_hex(raw));

  // The files alone suffice: the case's arguments, inputs named by their files, run in the
  // case's directory, give the expected bytes.
  std::vector<std::string> args = {c["kernel"].get<std::string>()};
  for (const std::string& a : c["args"].get<std::vector<std::string>>()) {
    args.push_back(
        a.front() == '{' ? c["inputs"][a.substr(1, a.size() - 2)]["file"].get<std::string>() : a);
  }
  args.insert(args.end(), {"-o", at("port.raw")});
  testing::ProcessOptions in_case;
  in_case.working_directory = (dir_ / "whole/box_blur/padded_pitch").string();
  const ProcessResult port_run = testing::run_process(TESSORAN_RENDER_EXE, args, in_case);
  EXPECT_EQ(port_run.exit_code(), 0) << port_run.err;
  EXPECT_EQ(testing::file_bytes(at("port.raw")), raw);

  // SHA-256 itself, against FIPS 180-2's example for "abc".
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(sha256_hex(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  const char* files[] = {"box_blur/padded_pitch/input.raw", "box_blur/radius_1/expected.raw",
                         "box_blur/radius_1/expected.png", "box_blur/passes_0/case.json"};
  for (const char* file : files) {
    const std::string export_dir = at("one");
    std::filesystem::remove_all(export_dir);
    ASSERT_EQ(conform({"--export", export_dir, "--filter", "box_blur/*"}).exit_code(), 0);
    ASSERT_EQ(conform({"--verify", export_dir}).exit_code(), 0);
    const std::filesystem::path path = std::filesystem::path(export_dir) / file;
    std::vector<std::uint8_t> bytes = testing::file_bytes(path);
    ASSERT_GT(bytes.size(), 40u) << file;
    bytes[bytes.size() / 2] ^= 0x10;
    testing::write_bytes(path, bytes);
    const ProcessResult run = conform({"--verify", export_dir});
    EXPECT_EQ(run.exit_code(), 1) << file;
    const std::string name = std::string(file).substr(0, std::string(file).rfind('/'));
    const std::vector<std::string> failed = failing_lines(run.out);
    ASSERT_EQ(failed.size(), 1u) << file << run.out;
    EXPECT_EQ(failed[0].rfind(name + ": FAIL, ", 0), 0u) << file << failed[0];
  }
}

TEST_F(ConformToolTest, AnExportNeverWritesIntoAFilledDirectory) {
  testing::write_bytes(at("keep.txt"), {'k'});
  const std::vector<std::string> args = {"--export", dir_.string()};
  testing::expect_refused_in_one_line(conform(args), args, "not an empty directory");
  EXPECT_EQ(testing::file_bytes(at("keep.txt")), std::vector<std::uint8_t>{'k'});
}

// An export from elsewhere is read as files of its own: a FIFO or a device in it fails its case
// at once, and a case.json naming a file outside its directory fails, however its sums agree.
TEST_F(ConformToolTest, AVerifyReadsOnlyTheExportsOwnFiles) {
  const std::filesystem::path export_dir = dir_ / "suite";
  ASSERT_EQ(
      conform({"--export", export_dir.string(), "--filter", "box_blur/padded_pitch"}).exit_code(),
      0);
  const std::filesystem::path case_dir = export_dir / "box_blur/padded_pitch";
  const std::filesystem::path input = case_dir / "input.raw";
  std::filesystem::copy_file(input, at("outside.raw"));
  const json suite = json::parse(std::ifstream(export_dir / "suite.json"));
  const json original = json::parse(std::ifstream(case_dir / "case.json"));
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string failure;
  };
  const Case cases[] = {
      {"a FIFO for expected.raw",
       [&] {
         std::filesystem::remove(case_dir / "expected.raw");
         ASSERT_EQ(mkfifo((case_dir / "expected.raw").c_str(), 0600), 0);
       },
       "cannot read " + (case_dir / "expected.raw").string() + ": not a regular file"},
      {"a link to /dev/zero for the input",
       [&] {
         std::filesystem::remove(input);
         std::filesystem::create_symlink("/dev/zero", input);
       },
       "cannot read " + input.string() + ": not a regular file"},
      {"the input named by a path outside the export, its sums rewritten to agree",
       [&] {
         json c = original;
         c["inputs"]["input"]["file"] = at("outside.raw");
         const std::string text = c.dump(2) + "\n";
         testing::write_bytes(case_dir / "case.json", {text.begin(), text.end()});
         json s = suite;
         s["cases"][0]["case_sha256"] = sha256_hex(testing::file_bytes(case_dir / "case.json"));
         std::ofstream(export_dir / "suite.json") << s.dump(2) << "\n";
       },
       "case.json names the file \"" + at("outside.raw") + "\", not one in its directory"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(export_dir);
    ASSERT_EQ(
        conform({"--export", export_dir.string(), "--filter", "box_blur/padded_pitch"}).exit_code(),
        0);
    c.change();
    const ProcessResult run = conform({"--verify", export_dir.string()}, testing::bounded());
    ASSERT_TRUE(run.exited()) << c.what << ": killed after a minute";
    EXPECT_EQ(run.exit_code(), 1) << c.what << run.err;
    EXPECT_EQ(failing_lines(run.out),
              std::vector<std::string>{"box_blur/padded_pitch: FAIL, " + c.failure})
        << c.what;
  }
}

// Any spelling of a new directory names it; one that no rename can make is refused before any
// case is written, and leaves nothing.
TEST_F(ConformToolTest, AnExportTakesAnySpellingOfItsDirectory) {
  for (const char* spelling : {"plain", "slash/", "dot/.", "dot_slash/./", "made/for/it"}) {
    const ProcessResult run = conform({"--export", at(spelling), "--filter", "gradient/*"});
    EXPECT_EQ(run.exit_code(), 0) << spelling << run.err;
    const ProcessResult verified = conform({"--verify", at(spelling)});
    EXPECT_EQ(verified.exit_code(), 0) << spelling << verified.out;
    EXPECT_EQ(testing::hidden_entries(dir_), std::vector<std::string>{}) << spelling;
  }
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directory(dir_);
  const std::vector<std::string> args = {"--export", at("gone/..")};
  testing::expect_refused_in_one_line(conform(args), args, "cannot create it");
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// Whether some case.json has been written under `dir`, wherever the export is being built.
bool export_begun(const std::filesystem::path& dir) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == "case.json") {
      return true;
    }
  }
  return false;
}

// What stands at `path`, as `ls -lRi` would show it: each entry's name, type, inode and, for a
// link, where it leads.
std::vector<std::string> tree_of(const std::filesystem::path& path) {
  std::vector<std::string> tree;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat status {};
    lstat(it->path().c_str(), &status);
    std::string line = it->path().lexically_relative(path).string() + " " +
                       std::to_string(status.st_mode) + " " + std::to_string(status.st_ino);
    if (it->is_symlink()) {
      line += " -> " + std::filesystem::read_symlink(it->path()).string();
    }
    tree.push_back(line);
  }
  return tree;
}

// An export stopped by a signal, or by a full disk, leaves what stood before and nothing new:
// no partial folder, no temporary one, no parent it created; an empty folder the user named,
// or a link to one, stays the same folder. Then the same export, uninterrupted, verifies.
TEST_F(ConformToolTest, AnExportIsWholeOrNothingNew) {
  struct Target {
    const char* name;
    const char* export_as;
  };
  const Target targets[] = {
      {"a new folder, its parents missing", "made/for/export"},
      {"an empty folder", "empty"},
      {"a link to an empty folder", "link"},
  };
  const std::string n = std::to_string(table_names().size());
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, 0}) {
    for (const Target& target : targets) {
      const std::string what =
          std::string(target.name) + ", " + (signal != 0 ? sigabbrev_np(signal) : "a full disk");
      const auto fresh = [&] {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "empty");
        std::filesystem::create_directory_symlink("empty", dir_ / "link");
      };
      fresh();
      std::vector<std::string> before = tree_of(dir_);
      testing::ProcessOptions options;
      if (signal != 0) {
        options.signal = signal;
        options.signal_when = [&] { return export_begun(dir_); };
      } else {
        // Writes past it fail with EFBIG, as on a full disk: gradient/built_in's expected.raw
        // (1.2 MB) does, after the cases before it.
        options.file_size_limit = std::max(100'000L, testing::kLeastFileSizeLimit);
      }
      const std::vector<std::string> args = {"--export", at(target.export_as)};
      ProcessResult run = conform(args, options);
      // A machine busy enough to finish the export between two looks for its first case gets
      // another try; an export that ignores the signal finishes every time, and fails below.
      for (int retry = 0; retry < 3 && signal != 0 && run.exited() && run.exit_code() == 0;
           ++retry) {
        fresh();
        before = tree_of(dir_);
        run = conform(args, options);
      }
      if (signal != 0) {
        EXPECT_TRUE(run.killed_by_signal() && WTERMSIG(run.wait_status) == signal)
            << what << ": status " << run.wait_status << " " << run.err;
        EXPECT_TRUE(std::regex_match(
            run.err, std::regex("tessoran_conform: interrupted by signal " +
                                std::to_string(signal) + " \\(SIG" + sigabbrev_np(signal) +
                                "\\) after [0-9]+ of " + n + " cases; nothing exported\n")))
            << what << ": " << run.err;
        EXPECT_EQ(run.out, "") << what;
      } else {
        testing::expect_refused_in_one_line(run, args, "File too large; nothing exported");
      }
      EXPECT_EQ(tree_of(dir_), before) << what;

      const ProcessResult whole = conform(args);
      EXPECT_EQ(whole.exit_code(), 0) << what << whole.err;
      const ProcessResult verified = conform({"--verify", at(target.export_as)});
      EXPECT_EQ(lines_of(verified.out).back(), n + " cases: " + n + " verified, 0 failed") << what;
      EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link")) << what;
      EXPECT_EQ(testing::hidden_entries(dir_), std::vector<std::string>{}) << what;
      EXPECT_EQ(testing::hidden_entries(dir_ / "empty"), std::vector<std::string>{}) << what;
    }
  }
}

TEST_F(ConformToolTest, BadUseIsRefusedInOneLine) {
  std::ofstream(at("twice.json")) << R"({"cases": [
    {"name": "gradient/a", "kernel": "gradient", "why": "x"},
    {"name": "gradient/a", "kernel": "gradient", "why": "y"}]})";
  std::ofstream(at("wrong_kernel.json"))
      << R"({"cases": [{"name": "gradient/a", "kernel": "box_blur", "why": "x"}]})";
  std::ofstream(at("escape.json"))
      << R"({"cases": [{"name": "gradient/../../x", "kernel": "gradient", "why": "x"}]})";
  std::ofstream(at("huge.json")) << R"({"cases": [{"name": "damage_rect/a", "kernel":
    "damage_rect", "why": "x", "random": {"seed": 1, "rects": 1000000000, "position": [0, 9],
    "extent": [0, 9]}}]})";
  std::filesystem::create_symlink("nowhere", at("dangling"));
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
  std::ofstream(at("table.json"))
      << R"({"cases": [{"name": "gradient/a", "kernel": "gradient", "why": "x"}]})";
  std::filesystem::create_symlink("table.json", at("table_link.json"));
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--route", "vulkan"}, "--route"},
      {{"--candidate-cmd", "port {args}"}, "no {output}"},
      {{"--candidate-cmd", "port {oops} {output}"}, "unknown placeholder"},
      {{"--candidate-cmd", "port '{output}"}, "quote is not closed"},
      {{"--candidate-cmd", ""}, "the template is empty"},
      {{"--candidate-cmd", "port {output}", "--route", "fast"}, "excludes"},
      {{"--filter", "no_such_kernel/*"}, "selects no case"},
      {{"--cases", at("twice.json")}, "given twice"},
      {{"--cases", at("wrong_kernel.json")}, "the name is not"},
      {{"--cases", at("escape.json")}, "the name is not"},
      {{"--cases", at("huge.json")}, "not a count of 0 .. 100000"},
      {{"--verify", at("nowhere")}, "suite.json cannot be read"},
      {{"--export", ""}, "an empty file name"},
      {{"--export", at("dangling")}, "a symbolic link to nothing; nothing is replaced"},
      {{"--cases", at("fifo")}, "--cases: cannot read " + at("fifo") + ": not a regular file"},
      {{"--candidate-cmd", port("none"), "--timeout", "nan"}, "expected seconds from 0.001"},
      // Refused before any case runs, not after the whole run.
      {{"--junit", dir_.string()}, "cannot write --junit " + dir_.string() + ": a directory"},
      {{"--junit", at("nowhere/report.xml")}, "No such file or directory"},
      {{"--cases", at("table.json"), "--junit", at("table_link.json")},
       "is the same file as --cases " + at("table.json") + "; it would be overwritten"},
      {{"--junit", ""}, "an empty file name"},
  };
  for (const auto& [args, fragment] : cases) {
    // Bounded: a refusal that waits on the FIFO's writer fails instead of hanging.
    testing::expect_refused_in_one_line(conform(args, testing::bounded()), args, fragment);
  }
  EXPECT_EQ(json::parse(std::ifstream(at("table.json")))["cases"][0]["name"], "gradient/a");
}

TEST_F(ConformToolTest, ACaseTheReferenceCannotRunIsAnError) {
  std::ofstream(at("bad.json")) << R"({"cases": [
    {"name": "gradient/fine", "kernel": "gradient", "why": "x", "args": ["--size", "3x3"]},
    {"name": "box_blur/no_such_option", "kernel": "box_blur", "why": "x", "args": ["--sides", "3"]}]})";
  const ProcessResult run = conform({"--cases", at("bad.json")});
  EXPECT_EQ(run.exit_code(), 2);
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[0], "gradient/fine: pass");
  EXPECT_EQ(lines[1].rfind("box_blur/no_such_option: ERROR, the reference cannot run the case", 0),
            0u)
      << lines[1];
  EXPECT_EQ(lines[2], "2 cases: 1 passed, 0 failed, 1 could not run");
}

TEST(ConformPieces, GlobsMatchAsAShellDoes) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"*", "box_blur/one_pixel", true},
      {"box_blur/*", "box_blur/one_pixel", true},
      {"*/one_*", "gradient/one_row", true},
      {"*/one_*", "gradient/wide", false},
      {"box_blur/*", "box_blur", false},
      {"?radient/*", "gradient/wide", true},
      {"*pixel", "box_blur/one_pixel", true},
      {"*pixel", "box_blur/one_pixels", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " " << c.text;
  }
}

TEST(ConformPieces, ATemplateBecomesWordsWithNoShell) {
  const CandidateCommand command =
      parse_candidate_command("my_port  --name='two words' {kernel} {args} -o {output}.{width}");
  const std::vector<std::string> argv =
      candidate_argv(command, {{"kernel", "box_blur"}, {"output", "/tmp/o"}, {"width", "7"}},
                     {"--rect", "1,2,3,4", "; rm -rf /", "{output}"});
  // An argument is one word whatever it holds, and its text is not scanned for placeholders.
  EXPECT_EQ(argv,
            (std::vector<std::string>{"my_port", "--name=two words", "box_blur", "--rect",
                                      "1,2,3,4", "; rm -rf /", "{output}", "-o", "/tmp/o.7"}));
}

// A report that cannot be written (standard output a full device, or closed) fails the run,
// whichever tool printed it, instead of exiting 0 with the report lost.
TEST_F(ConformToolTest, AReportThatCannotBeWrittenFailsTheRun) {
  if (!std::filesystem::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full here to stand for a full disk";
  }
  testing::write_bytes(at("a.raw"), std::vector<std::uint8_t>(4 * 4 * 4, 7));
  const char* commands[] = {
      "tessoran_render gradient",
      "tessoran_render gradient --json",
      "tessoran_render --help",
      "tessoran_compare --size 4x4 a.raw a.raw",
      "tessoran_conform --list",
      "tessoran_conform --filter 'gradient/*'",
      "tessoran_conform --filter 'gradient/*' --json",
      "tessoran_conform --export suite --filter 'gradient/*'",
  };
  for (const char* command : commands) {
    for (const char* redirect : {">/dev/full", ">&-"}) {
      const std::string script = std::string(command) + " " + redirect + "; echo $?";
      const ProcessResult run =
          testing::run_shell_script(script, std::string(TESSORAN_TOOLS_DIR), dir_);
      EXPECT_EQ(run.out, "2\n") << script;
      const std::string tool = std::string(command).substr(0, std::string(command).find(' '));
      EXPECT_EQ(run.err, tool + ": cannot write standard output: a write failed\n") << script;
      std::filesystem::remove_all(dir_ / "suite");
    }
  }
}

// The README's worked example, its command lines taken from the README itself and run in one
// shell with the tools and the faulty port on PATH; what they print must be what the README
// shows.
TEST_F(ConformToolTest, ReadmeExampleRunsAsShown) {
  const testing::ConsoleExample example =
      testing::readme_console_example(TESSORAN_README, "## Running the conformance suite");
  ASSERT_FALSE(example.script.empty()) << "no example in the README's section";
  const ProcessResult run = testing::run_shell_script(
      example.script, std::string(TESSORAN_TOOLS_DIR) + ":" + TESSORAN_TESTS_DIR, dir_);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, example.expected);
}

}  // namespace
}  // namespace tessoran
