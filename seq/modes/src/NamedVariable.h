#pragma once

#include <vrk_seq/Sequencer.h>
#include <vrk_utils/UtilityFunctions.h>
#include <vrk_utils/VrkTypes.h>

#include <cstdint>
#include <span>
#include <vector>

namespace vrk::seq {

// Value type codes of the variable catalogue and their byte sizes.
enum VariableType : int32_t {
    kIntegerVariable = 0,
    kRectVariable = 2,
    kCurveVariable = 6,
    kIntegerArrayVariable = 7,
    kGainCurveVariable = 8,
};

constexpr int variableBytes(int32_t type) {
    switch (type) {
        case kRectVariable:
        case kCurveVariable:
            return 16;
        case kIntegerArrayVariable:
            return 1024;
        case kGainCurveVariable:
            return 32;
        default:
            return 4;
    }
}

// Figures whose value comes from the bound board or probe rather than the
// table.
enum class Figure : int32_t {
    Fixed,
    ProbeElements,  // the probe's element count, 128 without a probe
    HalfChannels,   // half the board's channel count
};

// One published variable of a mode class: what the host sees (name, id,
// type), what a change of it makes the sequencer rebuild (update bits), the
// figure passed along, and the member that receives it. A record without a
// member is published but never pulled.
template <class Owner>
struct NamedVariable {
    int32_t id;
    const char* name;
    int32_t type;
    int32_t updateBits;
    int32_t figure;
    Figure figureSource;
    void* (*member)(Owner&);
};

template <class Owner>
void publishVariables(std::span<const NamedVariable<Owner>> table,
                      std::vector<varAssignments>& list) {
    for (const NamedVariable<Owner>& variable : table) {
        vrk_utils::AddVarAssignment(list, variable.name, variable.id, variable.type);
    }
}

template <class Owner>
const NamedVariable<Owner>* findVariable(std::span<const NamedVariable<Owner>> table, int id) {
    for (const NamedVariable<Owner>& variable : table) {
        if (variable.id == id && variable.member != nullptr) {
            return &variable;
        }
    }
    return nullptr;
}

// The values a figure source gives on the bound board and probe.
struct FigureValues {
    int32_t probeElements;
    int32_t halfChannels;
};

template <class Owner>
void pullVariable(const NamedVariable<Owner>& variable, Owner& owner,
                  VariableFetchCallback callback, int* updateWord, const FigureValues& figures) {
    int32_t figure = variable.figure;
    if (variable.figureSource == Figure::ProbeElements) {
        figure = figures.probeElements;
    } else if (variable.figureSource == Figure::HalfChannels) {
        figure = figures.halfChannels;
    }
    // The callback's result tells nothing: a host that copies nothing leaves the member.
    callback(variable.id, variable.member(owner), variableBytes(variable.type), updateWord,
             variable.updateBits, figure);
}

}  // namespace vrk::seq
