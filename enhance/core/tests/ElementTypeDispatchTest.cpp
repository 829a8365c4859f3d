#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <type_traits>

#include "ElementTypeDispatch.h"
#include "ElementTypes.h"

namespace {

// What one dispatch did: how often it called back, and what the C++ type it
// chose has in size and range.
struct Dispatched {
    bool known = false;
    int32_t calls = 0;
    int32_t size = 0;
    double lowest = 0.0;
    double highest = 0.0;
};

template <typename List>
Dispatched dispatch(int32_t type, List types) {
    Dispatched d;
    d.known = vrk::qz::withElementType(type, types, [&d](auto element) {
        using T = typename decltype(element)::type;
        using Value = std::remove_all_extents_t<T>;
        ++d.calls;
        d.size = static_cast<int32_t>(sizeof(T));
        d.lowest = static_cast<double>(std::numeric_limits<Value>::lowest());
        d.highest = static_cast<double>(std::numeric_limits<Value>::max());
    });
    return d;
}

// Every routine finds its C++ element type through the dispatcher and its
// sizes and ranges in the table: the two must agree on every type, and a
// type a routine was not written for must reach that routine's own error
// result without running any of its code.
TEST(ElementTypeDispatch, ChoosesTheTypeTheTableDescribesAndNothingOutsideTheList) {
    constexpr int32_t kNone = INT32_MIN;
    struct Case {
        const char* list;
        Dispatched (*run)(int32_t);
        int32_t first;
        int32_t last;
        int32_t alsoKnown;  // one type beyond first..last, or kNone
    };
    const Case cases[] = {
        {"image", [](int32_t t) { return dispatch(t, vrk::qz::ImageElements{}); }, 0, 2, kNone},
        {"image or float", [](int32_t t) { return dispatch(t, vrk::qz::ImageOrFloatElements{}); },
         0, 2, QZ_IM_EL_FLT},
        {"scalar buffer", [](int32_t t) { return dispatch(t, vrk::qz::ScalarBufferElements{}); }, 0,
         3, kNone},
        {"buffer", [](int32_t t) { return dispatch(t, vrk::qz::BufferElements{}); }, 0, 6, kNone},
    };
    for (const Case& c : cases) {
        for (int32_t type = -1; type <= 8; ++type) {
            const Dispatched d = c.run(type);
            const bool listed = (type >= c.first && type <= c.last) || type == c.alsoKnown;
            EXPECT_EQ(d.known, listed) << c.list << " " << type;
            EXPECT_EQ(d.calls, listed ? 1 : 0) << c.list << " " << type;
            if (!listed) {
                continue;
            }
            const vrk::qz::ElementTypeFacts& facts = *vrk::qz::elementTypeFacts(type);
            EXPECT_EQ(d.size, facts.size) << c.list << " " << type;
            EXPECT_EQ(d.lowest, facts.lowest) << c.list << " " << type;
            EXPECT_EQ(d.highest, facts.highest) << c.list << " " << type;
        }
    }
}

}  // namespace
