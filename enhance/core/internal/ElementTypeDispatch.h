#pragma once

#include <qzrestore/QzElementType.h>

#include <cstdint>
#include <type_traits>

namespace vrk::qz {

// The element type (QZ_ImageElementType) each C++ type the engine computes in
// stands for; -1 for a type that stands for none.
template <typename T>
inline constexpr int32_t elementTypeOf = -1;
template <>
inline constexpr int32_t elementTypeOf<uint8_t> = QZ_IM_EL_UC;
template <>
inline constexpr int32_t elementTypeOf<uint16_t> = QZ_IM_EL_US;
template <>
inline constexpr int32_t elementTypeOf<int16_t> = QZ_IM_EL_SS;
template <>
inline constexpr int32_t elementTypeOf<int32_t> = QZ_IM_EL_SL;
template <>
inline constexpr int32_t elementTypeOf<int32_t[2]> = QZ_IM_EL_SLX2;
template <>
inline constexpr int32_t elementTypeOf<int32_t[4]> = QZ_IM_EL_SLX4;
template <>
inline constexpr int32_t elementTypeOf<int32_t[8]> = QZ_IM_EL_SLX8;
template <>
inline constexpr int32_t elementTypeOf<float> = QZ_IM_EL_FLT;

// The C++ types one routine is written for; the dispatcher instantiates the
// routine's code for these alone.
template <typename... Ts>
struct ElementTypeList {};

// The types callers hand the engine as images: 0, 1 and 2.
using ImageElements = ElementTypeList<uint8_t, uint16_t, int16_t>;
// The image types and the float type the multi-band steps compute in.
using ImageOrFloatElements = ElementTypeList<uint8_t, uint16_t, int16_t, float>;
// The scalar types an image buffer may hold: 0 to 3.
using ScalarBufferElements = ElementTypeList<uint8_t, uint16_t, int16_t, int32_t>;
// Every type an image buffer may hold: 0 to 6.
using BufferElements =
    ElementTypeList<uint8_t, uint16_t, int16_t, int32_t, int32_t[2], int32_t[4], int32_t[8]>;

// Calls f once with std::type_identity<T> for the C++ type T of the element
// type `type`, when T is among the list's types, and returns true; returns
// false without calling f for any other type, so that each routine keeps its
// own answer to a type it does not handle.
template <typename... Ts, typename F>
bool withElementType(int32_t type, ElementTypeList<Ts...> /*types*/, F&& f) {
    static_assert(((elementTypeOf<Ts> >= 0) && ...), "a listed type stands for no element type");
    return ((type == elementTypeOf<Ts> && (f(std::type_identity<Ts>{}), true)) || ...);
}

}  // namespace vrk::qz
