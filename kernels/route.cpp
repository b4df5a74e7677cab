/*
 * Gives operations one shared guard that turns zero or negative thread counts into exceptions.
 */
#include "route.hpp"

#include <stdexcept>
#include <string>

namespace tessoran {

void check_threads(Threads threads, const char* operation) {
  if (threads.count < 1) {
    throw std::invalid_argument(std::string(operation) + ": thread count below 1");
  }
}

}  // namespace tessoran
