// Readable test failure messages for the value types.
#pragma once

#include <ostream>

#include "pixel/pixel.hpp"

namespace tessoran {

inline void PrintTo(Pixel p, std::ostream* os) {
  *os << '(' << int{p.r} << ", " << int{p.g} << ", " << int{p.b} << ", " << int{p.a} << ')';
}

}  // namespace tessoran
