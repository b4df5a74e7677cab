// A port of the kernels with one planted fault, for the conformance runner's tests: it renders
// as tessoran_render does (on the fast route), except that for one kernel it
//   flip:KERNEL:X,Y    flips the lowest bit of pixel (X, Y)'s green at the built-in parameters,
//   crash:KERNEL       aborts,
//   hang:KERNEL        never ends, nor does the child it starts; it first writes its process
//                      id to OUTPUT.pid,
//   nothing:KERNEL     exits 0 and writes no file,
//   wrong_size:KERNEL  writes an image one column too wide,
//   refuse:KERNEL      prints a reason and exits with status 3.
// KERNEL "all" puts the fault in every kernel.
// Usage: tessoran_faulty_port FAULT KERNEL [ARGS...] -o OUTPUT [--pitch BYTES]
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "image_io.hpp"
#include "render.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: tessoran_faulty_port FAULT KERNEL [ARGS...] -o OUTPUT\n", stderr);
    return 2;
  }
  const std::string fault = argv[1];
  const std::size_t colon = fault.find(':');
  const std::string mode = fault.substr(0, colon);
  const std::string rest = colon == std::string::npos ? "" : fault.substr(colon + 1);
  const std::string faulty_kernel = rest.substr(0, rest.find(':'));
  const bool at_fault = faulty_kernel == argv[2] || faulty_kernel == "all";

  CLI::App app{"a port with one fault", "tessoran_faulty_port"};
  tessoran::RenderRequest request;
  tessoran::add_render_commands(app, request, true);
  std::vector<std::string> args(argv + 2, argv + argc);
  const std::size_t given = args.size();
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "tessoran_faulty_port: %s\n", e.what());
    return 2;
  }
  request.kernel = *tessoran::chosen_kernel(app);
  request.route = tessoran::Route::fast;
  request.need_image = true;

  if (at_fault && mode == "crash") {
    std::abort();
  }
  if (at_fault && mode == "hang") {
    // The child shares the process group, as whatever a real port starts would.
    const bool parent = fork() != 0;
    if (parent) {
      std::FILE* pid_file = std::fopen((request.output + ".pid").c_str(), "w");
      if (pid_file != nullptr) {
        std::fprintf(pid_file, "%d\n", static_cast<int>(getpid()));
        std::fclose(pid_file);
      }
    }
    for (;;) {
      pause();
    }
  }
  if (at_fault && mode == "nothing") {
    return 0;
  }
  if (at_fault && mode == "refuse") {
    std::fputs("tessoran_faulty_port: out of device memory\n", stderr);
    return 3;
  }
  try {
    tessoran::Image image = std::move(*tessoran::render(request).image);
    // Only -o OUTPUT (and perhaps --pitch) follow the kernel: the built-in parameters.
    const bool built_in = given <= 3 + (request.output_pitch ? 2 : 0);
    if (at_fault && mode == "flip" && built_in) {
      const tessoran::Point p = tessoran::parse_point(rest.substr(rest.find(':') + 1));
      image.at(p.x, p.y).g ^= 1;
    }
    if (at_fault && mode == "wrong_size") {
      image = tessoran::Image(image.width() + 1, image.height());
    }
    tessoran::write_image(request.output, image, request.output_pitch);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tessoran_faulty_port: %s\n", e.what());
    return 2;
  }
  return 0;
}
