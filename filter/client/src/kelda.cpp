#include <kelda/kelda.h>

#include <cstdio>
#include <memory>

#include "ProcessLock.h"

namespace {

// Deletes a shared filter with its enhancement object: once the filter is
// gone nothing could reach the object again.
struct FilterRelease {
    void operator()(tuv* filter) const {
        if (filter->isValid()) {
            filter->destroy();
        }
        delete filter;
    }
};

// The filter that every kelda of the process acts on; read and replaced
// only under the process-wide lock. Each member works on a copy of the
// pointer for its whole length: a kelda destroyed or made from an apply's
// progress callback replaces the shared filter, and the one the apply runs
// on is released when the apply ends, not under it. Never destroyed: a
// kelda left alive at exit must not release its object after the engine
// is gone.
std::shared_ptr<tuv>& sharedFilter() {
    static auto* filter = new std::shared_ptr<tuv>;
    return *filter;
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
    sharedFilter() = std::shared_ptr<tuv>(new tuv, FilterRelease{});
}

kelda::kelda(const kelda&) {}

kelda& kelda::operator=(const kelda&) {
    return *this;
}

kelda::~kelda() {
    const vrk::filter::ProcessLock lock(tuv::lockHandle());
    sharedFilter().reset();
}

bool kelda::init(const char* path) {
    const vrk::filter::ProcessLock lock(tuv::lockHandle());
    const std::shared_ptr<tuv> filter = sharedFilter();
    return filter != nullptr ? filter->init(path) : noFilter("init");
}

bool kelda::destroy() {
    const vrk::filter::ProcessLock lock(tuv::lockHandle());
    const std::shared_ptr<tuv> filter = sharedFilter();
    return filter != nullptr ? filter->destroy() : noFilter("destroy");
}

bool kelda::apply(const unsigned char* in, unsigned char* out, int width, int height, int index,
                  bool useIndex) {
    const vrk::filter::ProcessLock lock(tuv::lockHandle());
    const std::shared_ptr<tuv> filter = sharedFilter();
    return filter != nullptr ? filter->filter(in, out, width, height, index, useIndex)
                             : noFilter("apply");
}

bool kelda::setMask(const unsigned char* mask, int width, int height) {
    const vrk::filter::ProcessLock lock(tuv::lockHandle());
    const std::shared_ptr<tuv> filter = sharedFilter();
    return filter != nullptr ? filter->applyMask(mask, width, height) : noFilter("setMask");
}

bool kelda::removeMask() {
    const vrk::filter::ProcessLock lock(tuv::lockHandle());
    const std::shared_ptr<tuv> filter = sharedFilter();
    return filter != nullptr ? filter->removeMask() : noFilter("removeMask");
}

bool kelda::isMasked() {
    const vrk::filter::ProcessLock lock(tuv::lockHandle());
    return sharedFilter() != nullptr && sharedFilter()->hasMask();
}

bool kelda::isInitialized() {
    const vrk::filter::ProcessLock lock(tuv::lockHandle());
    return sharedFilter() != nullptr && sharedFilter()->isInitialized();
}

bool kelda::isAvailable() {
    return tuv::isAvailable();
}
