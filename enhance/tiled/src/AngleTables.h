#pragma once

#include <cstdint>

// Fixed-point angle tables of the orientation stage: entry m is 32768 times
// the cosine (sine) of m * pi / 128. The sine table lies directly behind the
// cosine table. Built once, on first use.
const int32_t* QZ_CosTable();
const int32_t* QZ_SinTable();
