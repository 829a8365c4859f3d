#include "CpuDetection.h"

#include <cpuid.h>

#include <atomic>

namespace {

// -1 not yet asked, else 0 or 1. Two threads that ask at once compute the
// same answer, so the caches need no lock.
struct ProcessorState {
    std::atomic<int32_t> forcedType{0};
    std::atomic<int32_t> hasCpuid{-1};
    std::atomic<int32_t> hasSse{-1};
    std::atomic<int32_t> hasSse2{-1};
};

ProcessorState& processorState() {
    static ProcessorState state;
    return state;
}

// EDX of CPUID leaf 1 has bit `bit` set.
int32_t leafOneEdxBit(int bit) {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return 0;
    }
    return (edx >> bit) & 1u;
}

}  // namespace

int32_t QZ_HasCPUID() {
    ProcessorState& state = processorState();
    const int32_t forced = state.forcedType.load();
    if (forced != 0) {
        return forced == 2 ? 0 : 1;
    }
    int32_t answer = state.hasCpuid.load();
    if (answer < 0) {
        // The compiler's probe tests whether the ID flag can be toggled where
        // the processor may lack the instruction.
        answer = __get_cpuid_max(0, nullptr) != 0 ? 1 : 0;
        state.hasCpuid.store(answer);
    }
    return answer;
}

int32_t QZ_HasSSE() {
    ProcessorState& state = processorState();
    const int32_t forced = state.forcedType.load();
    if (forced != 0) {
        return forced == 2 ? 0 : 1;
    }
    int32_t answer = state.hasSse.load();
    if (answer < 0) {
        answer = QZ_HasCPUID() != 0 ? leafOneEdxBit(25) : 0;
        state.hasSse.store(answer);
    }
    return answer;
}

int32_t QZ_HasSSE2() {
    ProcessorState& state = processorState();
    const int32_t forced = state.forcedType.load();
    if (forced != 0) {
        return forced == 4 ? 1 : 0;
    }
    int32_t answer = state.hasSse2.load();
    if (answer < 0) {
        answer = QZ_HasCPUID() != 0 ? leafOneEdxBit(26) : 0;
        state.hasSse2.store(answer);
    }
    return answer;
}

void QZ_SetCPUType(int32_t type) {
    ProcessorState& state = processorState();
    if (type == 0) {
        state.hasCpuid.store(-1);
        state.hasSse.store(-1);
        state.hasSse2.store(-1);
    }
    state.forcedType.store(type);
}
