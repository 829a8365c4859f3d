#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzStatus.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "IEObject.h"

namespace vrk::qz {

namespace {

// A live object with the operations using it.
struct LiveObject {
    std::unique_ptr<IEObject> object;
    int32_t readers = 0;
    bool changing = false;
};

// Objects may be created and destroyed on different threads; the registry
// itself is the one thing they share. Handles are numbers it hands out once
// each, in steps of the record's alignment: an address given back by the
// allocator could be handed out again, and a handle kept from a destroyed
// object would then reach its successor.
struct Registry {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, LiveObject> live;
    std::uintptr_t lastHandle = 0;
};

// Made once and never destroyed: a client's object of static storage
// duration (a filter that releases its enhancement object in its destructor)
// may outlive anything the runtime destroys at exit.
Registry& registry() {
    static auto* instance = new Registry;
    return *instance;
}

std::uintptr_t key(const IEObject* handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

constexpr const char* kInUse = "Object in use by a running operation";

}  // namespace

IEObject* registerObject(std::unique_ptr<IEObject> object) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    const std::uintptr_t handle = r.lastHandle + alignof(IEObject);
    r.live.emplace(handle, LiveObject{std::move(object)});
    r.lastHandle = handle;
    return reinterpret_cast<IEObject*>(handle);
}

std::unique_ptr<IEObject> unregisterObject(const IEObject* handle, bool& lastGone, bool& inUse) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    std::unique_ptr<IEObject> object;
    inUse = false;
    if (const auto found = r.live.find(key(handle)); found != r.live.end()) {
        inUse = found->second.readers > 0 || found->second.changing;
        if (!inUse) {
            object = std::move(found->second.object);
            r.live.erase(found);
        }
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
    return found != r.live.end() ? found->second.object.get() : nullptr;
}

ObjectUse::ObjectUse(const IEObject* handle, ObjectAccess access, const char* routine)
    : m_handle(handle), m_access(access) {
    bool inUse = false;
    {
        Registry& r = registry();
        const std::lock_guard<std::mutex> guard(r.lock);
        const auto found = handle != nullptr ? r.live.find(key(handle)) : r.live.end();
        if (found == r.live.end()) {
            m_status = kBadHandle;
            return;
        }
        LiveObject& live = found->second;
        inUse = live.changing || (access == ObjectAccess::Change && live.readers > 0);
        if (!inUse) {
            if (access == ObjectAccess::Change) {
                live.changing = true;
            } else {
                ++live.readers;
            }
            m_object = live.object.get();
        }
    }
    // Traced outside the registry's lock: the trace callback may call in.
    if (inUse) {
        m_status = kUnusableAlgorithmCombination;
        traceInUse(routine);
    }
}

ObjectUse::~ObjectUse() {
    if (m_object == nullptr) {
        return;
    }
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    // A used object cannot be unregistered, so it is still there.
    LiveObject& live = r.live.find(key(m_handle))->second;
    if (m_access == ObjectAccess::Change) {
        live.changing = false;
    } else {
        --live.readers;
    }
}

void traceInUse(const char* routine) {
    QZ_LogMessage(routine, "%s", kInUse);
}

}  // namespace vrk::qz
