// The two device routes behind device.hpp's functions, one namespace each, with the same
// functions (route_functions.inc): opencl/ implements tessoran::device::opencl, cuda/
// tessoran::device::cuda. A route built without its library implements them by throwing why
// (opencl/absent.cpp, cuda/absent.cpp).
#pragma once

#include "device.hpp"

namespace tessoran::device::opencl {
#include "route_functions.inc"
}  // namespace tessoran::device::opencl

namespace tessoran::device::cuda {
#include "route_functions.inc"
}  // namespace tessoran::device::cuda
