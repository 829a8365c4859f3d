#pragma once

#include <qzqavconv/qzqavconv_export.h>

#include <cstdint>

// The library's worker threads, lent to the enhancement engine for the work
// around its convolutions (the per-pixel halves of its stages), so that one
// process keeps one set of helper threads rather than two sets competing for
// the same processors.
namespace vrk::conv {

using PoolTask = void (*)(void* context);

// Runs task(context) on the caller and on up to helpers of the pool's threads
// that are free, all at once; the task claims its share of the work itself
// and must be safe to run on any number of threads, none included. Returns
// when every call of the task has returned. The pool is started on the first
// call that asks for helpers: one thread fewer than the processors this
// process may run on, at most 7. After the pool is joined at exit, and in a
// child process forked after it started, the caller runs the task alone.
QZQAVCONV_EXPORT void runWithHelpers(PoolTask task, void* context, int32_t helpers);

}  // namespace vrk::conv
