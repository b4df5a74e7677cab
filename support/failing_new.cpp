// Linked into a test build of the self-test only: every allocation through the global operator
// new fails, as if memory had run out. Armed during static initialisation, so the first
// allocation of the run itself is the one that fails.
#include <cstdlib>
#include <new>

namespace {

bool armed = false;

struct Arm {
  Arm() { armed = true; }
} arm;

}  // namespace

void* operator new(std::size_t size) {
  if (armed) {
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
