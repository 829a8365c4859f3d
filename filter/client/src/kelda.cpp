#include <kelda/kelda.h>

#include <cstdio>

#include "ProcessLock.h"

namespace {

// The filter that every kelda of the process acts on; read and replaced
// only under the process-wide lock.
tuv* s_filter = nullptr;

// Releases the shared filter with its enhancement object: once the filter is
// gone nothing could reach the object again. The caller holds the lock.
void releaseSharedFilter() {
    if (s_filter == nullptr) {
        return;
    }
    if (s_filter->isValid()) {
        s_filter->destroy();
    }
    delete s_filter;
    s_filter = nullptr;
}

// The refusal of a member that needs the shared filter while there is none:
// the kelda that made it was destroyed, a copy of it among them.
bool noFilter(const char* member) {
    std::fprintf(stderr,
                 "kelda::%s(): no filter: the kelda that made it was destroyed; construct a "
                 "kelda first\n",
                 member);
    return false;
}

}  // namespace

kelda::kelda() {
    const vrk::filter::ProcessLock lock(tuv::lockHandle());
    releaseSharedFilter();
    s_filter = new tuv;
}

kelda::kelda(const kelda&) {}

kelda& kelda::operator=(const kelda&) {
    return *this;
}

kelda::~kelda() {
    const vrk::filter::ProcessLock lock(tuv::lockHandle());
    releaseSharedFilter();
}

bool kelda::init(const char* path) {
    const vrk::filter::ProcessLock lock(tuv::lockHandle());
    return s_filter != nullptr ? s_filter->init(path) : noFilter("init");
}

bool kelda::destroy() {
    const vrk::filter::ProcessLock lock(tuv::lockHandle());
    return s_filter != nullptr ? s_filter->destroy() : noFilter("destroy");
}

bool kelda::apply(const unsigned char* in, unsigned char* out, int width, int height, int index,
                  bool useIndex) {
    const vrk::filter::ProcessLock lock(tuv::lockHandle());
    return s_filter != nullptr ? s_filter->filter(in, out, width, height, index, useIndex)
                               : noFilter("apply");
}

bool kelda::setMask(const unsigned char* mask, int width, int height) {
    const vrk::filter::ProcessLock lock(tuv::lockHandle());
    return s_filter != nullptr ? s_filter->applyMask(mask, width, height) : noFilter("setMask");
}

bool kelda::removeMask() {
    const vrk::filter::ProcessLock lock(tuv::lockHandle());
    return s_filter != nullptr ? s_filter->removeMask() : noFilter("removeMask");
}

bool kelda::isMasked() {
    const vrk::filter::ProcessLock lock(tuv::lockHandle());
    return s_filter != nullptr && s_filter->hasMask();
}

bool kelda::isInitialized() {
    const vrk::filter::ProcessLock lock(tuv::lockHandle());
    return s_filter != nullptr && s_filter->isInitialized();
}

bool kelda::isAvailable() {
    return tuv::isAvailable();
}
