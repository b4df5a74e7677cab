// Readable test failure messages for the kernels' value types.
#pragma once

#include <ostream>

#include "kernels/damage_rect.hpp"
#include "kernels/rounded_rect.hpp"
#include "support/pixel_print.hpp"

namespace tessoran {

// GoogleTest finds PrintTo by argument-dependent lookup, so each overload has to stay in the
// namespace of the type it prints.
inline void PrintTo(Route route, std::ostream* os) {
  *os << route_name(route);
}

inline void PrintTo(const DR& r, std::ostream* os) {
  *os << '(' << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ')';
}

inline void PrintTo(const RoundedRect& s, std::ostream* os) {
  *os << '{' << s.x << ", " << s.y << ", " << s.w << ", " << s.h << ", " << s.radius << '}';
}

// The int{} casts make the stream write numbers even for byte-sized fields, which it would
// otherwise print as characters.
inline void PrintTo(PixelCoverage c, std::ostream* os) {
  *os << "(t " << int{c.inner} << ", u " << int{c.outer} << ')';
}

}  // namespace tessoran
