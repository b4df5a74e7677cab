// Writes every kernel's picture as a PNG into the directory named by its one argument, so that
// a GPU kernel's output can be compared with the reference pixel by pixel.
#include <cstdio>
#include <filesystem>
#include <string>

#include "pictures.hpp"
#include "png_file.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tessoran_render OUTPUT_DIRECTORY\n");
    return 2;
  }
  const std::filesystem::path directory = argv[1];
  for (const tessoran::NamedPicture& picture : tessoran::kernel_pictures()) {
    const std::filesystem::path path = directory / picture.file;
    const std::string reason = tessoran::write_png(path, picture.image);
    if (!reason.empty()) {
      std::fprintf(stderr, "tessoran_render: cannot write %s: %s\n", path.c_str(), reason.c_str());
      return 2;
    }
  }
  return 0;
}
