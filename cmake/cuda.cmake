# Finds nvcc and turns on the CUDA language when it is there. Sets TESSORAN_HAVE_CUDA.
#
# TESSORAN_CUDA: AUTO (the default) builds the CUDA route where nvcc is found and goes on without
# it elsewhere, saying so in one configure line; ON makes a missing nvcc an error; OFF never
# builds it. Sanitizer builds never do. Without the route, Route::cuda throws an error saying
# that the build has no CUDA.
# The environment variable of the same name gives the first configure its value (CI sets ON).
set(tessoran_cuda_default AUTO)
if(DEFINED ENV{TESSORAN_CUDA})
  set(tessoran_cuda_default $ENV{TESSORAN_CUDA})
endif()
set(TESSORAN_CUDA ${tessoran_cuda_default}
    CACHE STRING "Build the CUDA route: AUTO (where nvcc is found), ON or OFF")
set_property(CACHE TESSORAN_CUDA PROPERTY STRINGS AUTO ON OFF)

set(TESSORAN_HAVE_CUDA OFF)
set(tessoran_cuda_why "")
if(TESSORAN_CUDA STREQUAL "OFF")
  set(tessoran_cuda_why "TESSORAN_CUDA is OFF")
elseif(TESSORAN_SANITIZE OR TESSORAN_SANITIZE_THREADS)
  # nvcc takes no -fsanitize, and the CUDA runtime does not run under the sanitizers' shadow
  # memory; the device sources themselves run under them as C++ in the tests.
  set(tessoran_cuda_why "sanitizer builds leave it out")
else()
  # The toolkit installs nvcc in /usr/local/cuda/bin, which is often not on PATH; PATH, CUDACXX
  # and an explicit CMAKE_CUDA_COMPILER still win.
  if(NOT DEFINED CMAKE_CUDA_COMPILER AND NOT DEFINED ENV{CUDACXX})
    find_program(TESSORAN_NVCC nvcc NO_CMAKE_SYSTEM_PATH NO_CACHE)
    find_program(TESSORAN_NVCC nvcc PATHS /usr/local/cuda/bin NO_DEFAULT_PATH NO_CACHE)
    if(TESSORAN_NVCC)
      set(CMAKE_CUDA_COMPILER ${TESSORAN_NVCC} CACHE FILEPATH "The CUDA compiler")
    endif()
  endif()
  # CMake 3.25 would take nvcc's own default, which CUDA 13 no longer pairs with the oldest
  # GPUs it still lists: name them. Machine code for Turing to Hopper, and PTX for Hopper, which
  # the driver compiles for any newer GPU.
  if(NOT DEFINED CMAKE_CUDA_ARCHITECTURES)
    set(CMAKE_CUDA_ARCHITECTURES 75-real 80-real 86-real 89-real 90
        CACHE STRING "GPU architectures the CUDA route is built for")
  endif()
  include(CheckLanguage)
  check_language(CUDA)
  if(CMAKE_CUDA_COMPILER)
    enable_language(CUDA)
    # CMake 3.25 knows no C++20 flag for nvcc (12.0 and later take -std=c++20); the device
    # sources share the pixel header, which is C++20, so teach it.
    if(NOT CMAKE_CUDA20_STANDARD_COMPILE_OPTION)
      set(CMAKE_CUDA20_STANDARD_COMPILE_OPTION "-std=c++20")
      set(CMAKE_CUDA20_EXTENSION_COMPILE_OPTION "-std=c++20")
      set(CMAKE_CUDA20_COMPILE_FEATURES cuda_std_20)
      list(APPEND CMAKE_CUDA_COMPILE_FEATURES cuda_std_20)
    endif()
    set(CMAKE_CUDA_STANDARD 20)
    set(CMAKE_CUDA_STANDARD_REQUIRED ON)
    set(CMAKE_CUDA_EXTENSIONS OFF)
    find_package(CUDAToolkit REQUIRED)
    set(TESSORAN_HAVE_CUDA ON)
  else()
    set(tessoran_cuda_why "no nvcc on PATH or in /usr/local/cuda/bin")
    if(TESSORAN_CUDA STREQUAL "ON")
      message(FATAL_ERROR "CUDA route: TESSORAN_CUDA is ON but there is ${tessoran_cuda_why}")
    endif()
  endif()
endif()

if(TESSORAN_HAVE_CUDA)
  list(JOIN CMAKE_CUDA_ARCHITECTURES " " tessoran_cuda_archs)
  message(STATUS "CUDA route: nvcc ${CMAKE_CUDA_COMPILER_VERSION} (${CMAKE_CUDA_COMPILER}), "
                 "architectures ${tessoran_cuda_archs}")
else()
  message(STATUS "CUDA route: not built (${tessoran_cuda_why}); Route::cuda will say so")
endif()
