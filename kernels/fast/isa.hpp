// The instruction sets the fast route's hot loops are built for.
//
// A hot loop is plain C++ that the compiler vectorises, written once as an always-inline body
// and wrapped twice: a plain function for the build's baseline (SSE2 on x86-64) and one marked
// TESSORAN_TARGET_AVX2. The body is inlined into each wrapper and compiled for that wrapper's
// instruction set, while any helper it calls out of line keeps the baseline, so no AVX2 code can
// leak into the baseline path. The fast route runs the best variant this machine supports; the
// tests run every one.
#pragma once

#include <cstdint>
#include <span>

#if defined(__x86_64__)
#define TESSORAN_HAVE_AVX2 1
// The GNU C library's processor features (version 2.33 on). Its header declares them with C's
// _Bool, which g++ takes in C++ and clang++ does not: clang builds keep the compiler's check.
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#include <sys/platform/x86.h>
#define TESSORAN_GLIBC_CPU_FEATURES 1
#endif
#define TESSORAN_TARGET_AVX2 [[gnu::target("avx2")]]
#else
#define TESSORAN_TARGET_AVX2
#endif

namespace tessoran::fast {

enum class Isa : std::uint8_t {
  baseline,  ///< what the build targets by default (SSE2 on x86-64)
  avx2,      ///< x86-64 with AVX2
};

/// Whether this machine can run code built for `isa`.
inline bool isa_supported(Isa isa) noexcept {
  if (isa == Isa::baseline) {
    return true;
  }
#if defined(TESSORAN_HAVE_AVX2) && defined(TESSORAN_GLIBC_CPU_FEATURES)
  // What the C library found when the program was loaded: "active" means the processor has it
  // and the system saves its registers. Reading it costs a lookup, where the compiler's own
  // check starts by running CPUID, which traps to the hypervisor on a virtual machine.
  return CPU_FEATURE_ACTIVE(AVX2);
#elif defined(TESSORAN_HAVE_AVX2)
  __builtin_cpu_init();  // idempotent; makes the answer valid even during static initialisation
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

/// The best instruction set this machine runs.
inline Isa best_isa() noexcept {
  return isa_supported(Isa::avx2) ? Isa::avx2 : Isa::baseline;
}

/// Every instruction set this machine runs, for the tests.
inline std::span<const Isa> supported_isas() noexcept {
  static constexpr Isa kBoth[] = {Isa::baseline, Isa::avx2};
  return std::span<const Isa>(kBoth, isa_supported(Isa::avx2) ? 2 : 1);
}

inline const char* isa_name(Isa isa) noexcept {
  return isa == Isa::avx2 ? "avx2" : "baseline";
}

}  // namespace tessoran::fast
