# Installs the headers under include/tessoran_cpu_ref/, the libraries, the executables and a
# package configuration, so that another project can write
#   find_package(tessoran_cpu_ref CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE tessoran_cpu_ref::kernels)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TESSORAN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tessoran_cpu_ref)

set_target_properties(tessoran_pixel PROPERTIES EXPORT_NAME pixel)
set_target_properties(tessoran_kernels PROPERTIES EXPORT_NAME kernels)
# The device routes' library: the kernels, a static library, link it (its headers stay private).
set_target_properties(tessoran_device PROPERTIES EXPORT_NAME device)
install(TARGETS tessoran_pixel tessoran_device tessoran_kernels EXPORT tessoran_cpu_ref_targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS tessoran_cuda_cpu_ref RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tessoran_render)
  install(TARGETS tessoran_render tessoran_compare tessoran_conform
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The public headers, named one by one, keep their pixel/ and kernels/ folders, under the
# project's name so that they cannot collide with another project's; their includes of each
# other are relative. The routes' private headers are not installed.
list(TRANSFORM TESSORAN_PIXEL_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/pixel/)
list(TRANSFORM TESSORAN_KERNEL_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/kernels/)
install(FILES ${TESSORAN_PIXEL_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessoran_cpu_ref/pixel)
install(FILES ${TESSORAN_KERNEL_HEADERS}
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessoran_cpu_ref/kernels)

# A pkg-config file for builds that do not use CMake. Its prefix is found from where the file
# lies, so the installed tree can be moved.
file(RELATIVE_PATH TESSORAN_PC_TO_PREFIX "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
string(REPLACE ";" " " TESSORAN_PC_OPENMP "${OpenMP_CXX_FLAGS}")
set(TESSORAN_PC_OPENCL "")
if(TESSORAN_HAVE_OPENCL)
  set(TESSORAN_PC_OPENCL "-lOpenCL")
endif()
set(TESSORAN_PC_CUDA "")
if(TESSORAN_HAVE_CUDA)
  # The route's objects are in tessoran_device; the CUDA runtime is linked statically.
  set(TESSORAN_PC_CUDA "-L${CUDAToolkit_LIBRARY_DIR} -lcudart_static -ldl -lrt -lpthread")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/tessoran_cpu_ref.pc.in
               ${PROJECT_BINARY_DIR}/tessoran_cpu_ref.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tessoran_cpu_ref.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(EXPORT tessoran_cpu_ref_targets NAMESPACE tessoran_cpu_ref::
        FILE tessoran_cpu_refTargets.cmake DESTINATION ${TESSORAN_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tessoran_cpu_refConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tessoran_cpu_refConfig.cmake INSTALL_DESTINATION ${TESSORAN_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tessoran_cpu_refConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tessoran_cpu_refConfig.cmake
              ${PROJECT_BINARY_DIR}/tessoran_cpu_refConfigVersion.cmake
        DESTINATION ${TESSORAN_INSTALL_CMAKEDIR})
