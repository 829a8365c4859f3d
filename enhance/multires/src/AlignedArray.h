#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace vrk::qz {

// A heap array of trivially copyable elements, 32-byte aligned so that the
// SIMD loops may use aligned loads. Allocation reports failure instead of
// throwing; errno then holds the system's reason.
template <typename T>
class AlignedArray {
  public:
    bool allocate(size_t count) {
        const size_t bytes = (count * sizeof(T) + 31) / 32 * 32;
        m_data.reset(static_cast<T*>(std::aligned_alloc(32, bytes == 0 ? 32 : bytes)));
        return m_data != nullptr;
    }

    T* data() const { return m_data.get(); }
    T& operator[](size_t i) const { return m_data.get()[i]; }

  private:
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T, Free> m_data;
};

}  // namespace vrk::qz
