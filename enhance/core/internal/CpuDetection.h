#pragma once

#include <cstdint>

// Processor detection that the whole engine consults. A forced processor
// type (2 no SSE, 3 SSE only, 4 SSE and SSE2; 0 automatic) overrides what
// the processor reports; automatic answers are asked once and cached.
int32_t QZ_HasCPUID();
int32_t QZ_HasSSE();
int32_t QZ_HasSSE2();
// Type 0 also forgets the cached answers, so the processor is asked again.
void QZ_SetCPUType(int32_t type);
