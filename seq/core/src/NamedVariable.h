#pragma once

#include <vrk_seq/Sequencer.h>
#include <vrk_utils/QelProbe.h>
#include <vrk_utils/UtilityFunctions.h>
#include <vrk_utils/VrkTypes.h>

#include <array>
#include <cstddef>
#include <cstdint>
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
    ProbeElements,      // the probe's element count, 128 without a probe
    HalfProbeElements,  // half of that
    HalfChannels,       // half the board's channel count
};

// The values a figure source gives on the bound board and probe.
struct FigureValues {
    int32_t probeElements;
    int32_t halfChannels;
};

constexpr int32_t kElementsWithoutProbe = 128;

// The element count that line densities and line rectangles are scaled by:
// the probe's, and kElementsWithoutProbe while none is bound.
inline int32_t probeElementCount(const QelProbe* probe) {
    return probe != nullptr ? probe->elements : kElementsWithoutProbe;
}

inline FigureValues figureValues(const QelProbe* probe, int channelCount) {
    return {probeElementCount(probe), channelCount / 2};
}

// What a sequencer keeps on the stack while its host's callback may run:
// the callback the pull goes through, whether the host's callback is
// running (the calls it must not make are refused then), and whether it
// destroyed the sequencer. It lives in the frame of the update, or of the
// outermost GetVariables of a pull the host started itself (of the one
// fetch for a table pulled without either), below the frames that pull
// through it.
struct PullScope {
    VariableFetchCallback callback = nullptr;
    bool fetching = false;
    bool destroyed = false;
    // An update's scope: a fetch whose callback destroyed the sequencer
    // unwinds to the update. A pull the host started has nothing to return
    // to.
    bool unwindsToUpdate = false;
};

// Keeps a pull the host started itself on the callback it began with, from
// its first table to its last, as an update keeps its own: the outermost
// GetVariables of an override chain opens the scope, the pulls it calls
// (and an update's) find one open and leave it be.
class [[nodiscard]] HeldPull {
  public:
    HeldPull(PullScope** slot, VariableFetchCallback callback)
        : m_slot(*slot == nullptr ? slot : nullptr) {
        if (m_slot != nullptr) {
            m_scope.callback = callback;
            *m_slot = &m_scope;
        }
    }
    // A sequencer destroyed from its callback ends the process first, so
    // the slot is still the sequencer's here.
    ~HeldPull() {
        if (m_slot != nullptr) {
            *m_slot = nullptr;
        }
    }
    HeldPull(const HeldPull&) = delete;
    HeldPull& operator=(const HeldPull&) = delete;

  private:
    PullScope m_scope;
    PullScope** m_slot;
};

// What one pull of a table needs from the sequencer: the host's callback,
// the update word it raises, the figures of the bound board and probe, and
// where the sequencer keeps its scope.
struct PullContext {
    VariableFetchCallback callback;
    int* updateWord;
    FigureValues figures;
    PullScope** scope;

    // One call of the host's callback. A sequencer the callback destroyed is
    // never touched again: inside an update the fetch unwinds to the update,
    // which returns false; a pull the host started itself has no caller to
    // return to and ends the process with a message.
    void fetch(int variableId, void* destination, int byteSize, int updateBits, int figure) const;
};

// The pull order of a row that is listed for the host but never pulled.
constexpr int32_t kNotPulled = -1;

// One variable of a mode class: what the host sees (id, name, type), what a
// change of it makes the sequencer rebuild (update bits), the figure passed
// along (the default the host starts from), the member that receives it, and
// its turn among the table's pulls: the host answers pulls in order, and
// values that later ones are computed from come first.
//
// A row without a name is pulled but not listed. A row with a custom read
// runs that read at its turn in place of the plain pull: it may pull under
// a condition, compare the value itself or derive members from it. Every
// pulled row names its member, the custom read's too: the table says where
// each value lands.
template <class Owner>
struct NamedVariable {
    using Read = void (*)(Owner&, const NamedVariable&, const PullContext&);

    int32_t id;
    const char* name;
    int32_t type;
    int32_t updateBits;
    int32_t figure;
    Figure figureSource;
    void* (*member)(Owner&);
    int32_t pullOrder;
    Read read = nullptr;
};

// A class's variables in the order the host sees them listed, with the rows
// to pull in pull order. Built at compile time only, so that a table with a
// repeated id, a gap or a repeat in its pull order, or a pulled row that
// names no member for its value fails to build.
template <class Owner, std::size_t N>
struct VariableTable {
    std::array<NamedVariable<Owner>, N> rows;
    std::array<int16_t, N> pullSequence;  // row indices in pull order
    std::size_t pullCount;
};

namespace table_checks {
// Called only where a table breaks a rule: not a constant expression, so
// the table's constant initialization fails with this name in the message.
inline void repeatedId() {}
inline void pullOrderWithGapOrRepeat() {}
inline void pulledRowWithoutMember() {}
}  // namespace table_checks

template <class Owner, std::size_t N>
consteval VariableTable<Owner, N> variableTable(const NamedVariable<Owner> (&rows)[N]) {
    VariableTable<Owner, N> table{};
    table.pullCount = 0;
    for (std::size_t i = 0; i < N; ++i) {
        table.rows[i] = rows[i];
        table.pullSequence[i] = -1;
    }
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = i + 1; j < N; ++j) {
            if (rows[i].id == rows[j].id) {
                table_checks::repeatedId();
            }
        }
        if (rows[i].pullOrder == kNotPulled) {
            continue;
        }
        if (rows[i].member == nullptr) {
            table_checks::pulledRowWithoutMember();
        }
        ++table.pullCount;
    }
    for (std::size_t i = 0; i < N; ++i) {
        const int32_t order = rows[i].pullOrder;
        if (order == kNotPulled) {
            continue;
        }
        if (order < 0 || static_cast<std::size_t>(order) >= table.pullCount ||
            table.pullSequence[static_cast<std::size_t>(order)] != -1) {
            table_checks::pullOrderWithGapOrRepeat();
        }
        table.pullSequence[static_cast<std::size_t>(order)] = static_cast<int16_t>(i);
    }
    return table;
}

// Lists every named row for the host, in row order.
template <class Owner, std::size_t N>
void publishVariables(const VariableTable<Owner, N>& table, std::vector<varAssignments>& list) {
    for (const NamedVariable<Owner>& variable : table.rows) {
        if (variable.name != nullptr) {
            vrk_utils::AddVarAssignment(list, variable.name, variable.id, variable.type);
        }
    }
}

// The plain pull of one row into its member.
template <class Owner>
void pullVariable(const NamedVariable<Owner>& variable, Owner& owner, const PullContext& context) {
    int32_t figure = variable.figure;
    switch (variable.figureSource) {
        case Figure::ProbeElements:
            figure = context.figures.probeElements;
            break;
        case Figure::HalfProbeElements:
            figure = context.figures.probeElements / 2;
            break;
        case Figure::HalfChannels:
            figure = context.figures.halfChannels;
            break;
        case Figure::Fixed:
            break;
    }
    // The callback's result tells nothing: a host that copies nothing leaves the member.
    context.fetch(variable.id, variable.member(owner), variableBytes(variable.type),
                  variable.updateBits, figure);
}

// Pulls the table's rows in pull order; false without a callback to pull
// through.
template <class Owner, std::size_t N>
bool pullVariables(const VariableTable<Owner, N>& table, Owner& owner, const PullContext& context) {
    if (context.callback == nullptr) {
        return false;
    }
    for (std::size_t turn = 0; turn < table.pullCount; ++turn) {
        const NamedVariable<Owner>& variable =
            table.rows[static_cast<std::size_t>(table.pullSequence[turn])];
        if (variable.read != nullptr) {
            variable.read(owner, variable, context);
        } else {
            pullVariable(variable, owner, context);
        }
    }
    return true;
}

}  // namespace vrk::seq
