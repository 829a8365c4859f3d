#include <mutex>
#include <unordered_set>

#include "IEObject.h"

namespace vrk::qz {

namespace {

// Objects may be created and destroyed on different threads; the registry
// itself is the one thing they share.
struct Registry {
    std::mutex lock;
    std::unordered_set<const IEObject*> live;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

void registerObject(IEObject* object) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    r.live.insert(object);
}

bool unregisterObject(IEObject* object) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    r.live.erase(object);
    return r.live.empty();
}

bool objectAlive(const IEObject* object) {
    if (object == nullptr) {
        return false;
    }
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    return r.live.count(object) != 0;
}

}  // namespace vrk::qz
