# Writes OUTPUT, a C++ source defining tessoran::device::opencl::kProgramSource: the files of
# SOURCES, in order, as one string, so that the device program travels inside the library.
# Each file's own #include lines are for C++ and CUDA only (OpenCL C never reaches them).
set(text "")
foreach(source IN LISTS SOURCES)
  file(READ ${source} content)
  string(APPEND text "#line 1 \"${source}\"\n${content}\n")
endforeach()
# A raw string's delimiter that no source contains.
string(FIND "${text}" ")tessoran_cl\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "a device source contains the raw-string delimiter")
endif()
file(WRITE ${OUTPUT}.tmp
  "// Generated from the device sources by device/embed.cmake; not edited by hand.\n"
  "namespace tessoran::device::opencl {\n"
  "extern const char* const kProgramSource;\n"
  "const char* const kProgramSource = R\"tessoran_cl(${text})tessoran_cl\";\n"
  "}  // namespace tessoran::device::opencl\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
