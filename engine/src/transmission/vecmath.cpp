// Which vector width the kernels run at.
#include "transmission/vecmath.h"

namespace {

int DetectLanes() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return 8;
    if (__builtin_cpu_supports("avx2")) return 4;
    return 2;
}

int forcedLanes = 0;

}  // namespace

int KernelLanes() {
    // Detection runs once, on the first call; later calls reuse the stored width.
    static const int detected = DetectLanes();
    // A nonzero forced width overrides detection; 0 falls back to it.
    return forcedLanes != 0 ? forcedLanes : detected;
}

void ForceKernelLanes(int lanes) { forcedLanes = lanes; }
