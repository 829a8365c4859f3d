#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "IEObject.h"

namespace vrk::qz {

namespace {

// Objects may be created and destroyed on different threads; the registry
// itself is the one thing they share. Handles are numbers it hands out once
// each, in steps of the record's alignment: an address given back by the
// allocator could be handed out again, and a handle kept from a destroyed
// object would then reach its successor.
struct Registry {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::unique_ptr<IEObject>> live;
    std::uintptr_t lastHandle = 0;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

std::uintptr_t key(const IEObject* handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

}  // namespace

IEObject* registerObject(std::unique_ptr<IEObject> object) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    const std::uintptr_t handle = r.lastHandle + alignof(IEObject);
    r.live.emplace(handle, std::move(object));
    r.lastHandle = handle;
    return reinterpret_cast<IEObject*>(handle);
}

std::unique_ptr<IEObject> unregisterObject(const IEObject* handle, bool& lastGone) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    std::unique_ptr<IEObject> object;
    if (const auto found = r.live.find(key(handle)); found != r.live.end()) {
        object = std::move(found->second);
        r.live.erase(found);
    }
    lastGone = r.live.empty();
    return object;
}

IEObject* liveObject(const IEObject* handle) {
    if (handle == nullptr) {
        return nullptr;
    }
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    const auto found = r.live.find(key(handle));
    return found != r.live.end() ? found->second.get() : nullptr;
}

}  // namespace vrk::qz
