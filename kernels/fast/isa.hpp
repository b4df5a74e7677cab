// The instruction sets the fast route's hot loops are built for.
//
// A hot loop is plain C++ that the compiler vectorises, written once as an always-inline body
// and wrapped once per instruction set: a plain function for the build's baseline (SSE2 on
// x86-64), one marked TESSORAN_TARGET_AVX2 and one marked TESSORAN_TARGET_AVX512. The body is
// inlined into each wrapper and compiled for that wrapper's instruction set, while any helper it
// calls out of line keeps the baseline, so no AVX2 or AVX-512 code can leak into the baseline
// path. The fast route runs the best variant this machine supports (or the one TESSORAN_ISA
// names); the tests run every one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#if defined(__x86_64__)
#define TESSORAN_HAVE_AVX2 1
#define TESSORAN_HAVE_AVX512 1
// The GNU C library's processor features (version 2.33 on). Its header declares them with C's
// _Bool, which g++ takes in C++ and clang++ does not: clang builds keep the compiler's check.
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#include <sys/platform/x86.h>
#define TESSORAN_GLIBC_CPU_FEATURES 1
#endif
#define TESSORAN_TARGET_AVX2 [[gnu::target("avx2")]]
// Skylake-server's set: 32 16-bit lanes a register (BW), masked 256- and 128-bit forms (VL).
// g++ would otherwise keep some loops at 256 bits for this target.
#if defined(__clang__)
#define TESSORAN_TARGET_AVX512 [[gnu::target("avx512f,avx512bw,avx512vl,avx512dq,avx512cd")]]
#else
#define TESSORAN_TARGET_AVX512 \
  [[gnu::target("avx512f,avx512bw,avx512vl,avx512dq,avx512cd,prefer-vector-width=512")]]
#endif
#else
#define TESSORAN_TARGET_AVX2
#define TESSORAN_TARGET_AVX512
#endif

namespace tessoran::fast {

enum class Isa : std::uint8_t {
  baseline,  ///< what the build targets by default (SSE2 on x86-64)
  avx2,      ///< x86-64 with AVX2
  avx512,    ///< x86-64 with AVX-512 F, BW, VL, DQ and CD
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
  if (isa == Isa::avx2) {
    return CPU_FEATURE_ACTIVE(AVX2);
  }
  return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) &&
         CPU_FEATURE_ACTIVE(AVX512VL) && CPU_FEATURE_ACTIVE(AVX512DQ) &&
         CPU_FEATURE_ACTIVE(AVX512CD);
#elif defined(TESSORAN_HAVE_AVX2)
  __builtin_cpu_init();  // idempotent; makes the answer valid even during static initialisation
  if (isa == Isa::avx2) {
    return __builtin_cpu_supports("avx2") != 0;
  }
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512cd");
#else
  return false;
#endif
}

inline const char* isa_name(Isa isa) noexcept {
  return isa == Isa::avx512 ? "avx512" : isa == Isa::avx2 ? "avx2" : "baseline";
}

/// The best instruction set this machine runs, or the one the environment variable TESSORAN_ISA
/// names (baseline, avx2 or avx512), for tests and benchmarks. A name that is not one of these,
/// or one this machine cannot run, is reported once on stderr and the best is used instead.
inline Isa best_isa() noexcept {
  // Decided once: the answer cannot change while the program runs.
  static const Isa chosen = [] {
    const Isa best = isa_supported(Isa::avx512) ? Isa::avx512
                     : isa_supported(Isa::avx2) ? Isa::avx2
                                                : Isa::baseline;
    const char* const asked = std::getenv("TESSORAN_ISA");
    if (asked == nullptr) {
      return best;
    }
    for (const Isa isa : {Isa::baseline, Isa::avx2, Isa::avx512}) {
      if (std::strcmp(asked, isa_name(isa)) == 0) {
        if (isa_supported(isa)) {
          return isa;
        }
        std::fprintf(stderr, "TESSORAN_ISA=%s: this machine does not run it; using %s\n", asked,
                     isa_name(best));
        return best;
      }
    }
    std::fprintf(stderr, "TESSORAN_ISA=%s: not one of baseline, avx2, avx512; using %s\n", asked,
                 isa_name(best));
    return best;
  }();
  return chosen;
}

/// Every instruction set this machine runs, for the tests.
inline std::span<const Isa> supported_isas() noexcept {
  static constexpr Isa kAll[] = {Isa::baseline, Isa::avx2, Isa::avx512};
  const std::size_t n = isa_supported(Isa::avx512) ? 3 : isa_supported(Isa::avx2) ? 2 : 1;
  return std::span<const Isa>(kAll, n);
}

/// The variant of a hot loop built for `isa`.
template <typename F>
constexpr F variant(Isa isa, F baseline, F avx2, F avx512) noexcept {
  return isa == Isa::avx512 ? avx512 : isa == Isa::avx2 ? avx2 : baseline;
}

}  // namespace tessoran::fast
