// Writes every kernel's picture as a PNG into the directory named by its one argument, so that
// a GPU kernel's output can be compared with the reference pixel by pixel.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

#include "pictures.hpp"
#include "png_file.hpp"

int main(int argc, char** argv) {
  CLI::App app{"Writes each kernel's picture, formed by the CPU reference, as a PNG.",
               "tessoran_render"};
  std::string directory;
  std::string route_name = "reference";
  app.add_option("OUTPUT_DIRECTORY", directory, "an existing directory to write into")->required();
  app.add_option("--route", route_name, "reference (the default) or fast; both give the same files")
      ->check(CLI::IsMember({"reference", "fast"}));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "tessoran_render: %s (see --help)\n", e.what());
    return 2;
  }
  if (directory.empty()) {
    std::fprintf(stderr, "tessoran_render: the output directory is an empty path\n");
    return 2;
  }
  const tessoran::Route route =
      route_name == "fast" ? tessoran::Route::fast : tessoran::Route::reference;
  const std::filesystem::path out = directory;
  for (const tessoran::NamedPicture& picture : tessoran::kernel_pictures(route)) {
    const std::filesystem::path path = out / picture.file;
    const std::string reason = tessoran::write_png(path, picture.image);
    if (!reason.empty()) {
      std::fprintf(stderr, "tessoran_render: cannot write %s: %s\n", path.c_str(), reason.c_str());
      return 2;
    }
  }
  return 0;
}
