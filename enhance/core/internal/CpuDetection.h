#pragma once

#include <cstdint>

// Processor detection that the whole engine consults: the process's one SIMD
// level (<vrk_utils/SimdLevel.h>) as the engine's questions put it. A forced
// processor type (2 no SSE, 3 SSE only, 4 SSE and SSE2; 0 automatic) sets
// that level for every library of the process.
int32_t QZ_HasCPUID();
int32_t QZ_HasSSE();
int32_t QZ_HasSSE2();
void QZ_SetCPUType(int32_t type);
