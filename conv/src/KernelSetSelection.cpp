#include <qzqavconv/ConvControl.h>
#include <qzqavconv/ConvSession.h>

#include <cstring>

#include "ConvState.h"
#include "KernelCatalogue.h"
#include "NameBase.h"
#include "TestKernels.h"

namespace {

constexpr const char* kRoutine = "Conv_enh_setup";

// The set of the given kind group with this exact name, or null. Only the
// orientation group also accepts the high-pass names with a capital O.
const ConvKernelSet* findOfKinds(char* name, std::initializer_list<ConvSetKind> kinds) {
    const ConvKernelSet* set = vrk::conv::findKernelSet(name);
    if (set == nullptr) {
        return nullptr;
    }
    for (ConvSetKind kind : kinds) {
        if (set->kind == kind) {
            return set;
        }
    }
    return nullptr;
}

// Selects the orientation set; shape receives the flag of its family.
bool selectOrientation(char* name, vrk::conv::SetShape& shape) {
    ConvLibraryState& state = convState();
    ActiveKernelSet& active = state.orientation;
    if (std::strncmp(name, "hpOri_", 6) == 0) {
        name[2] = 'o';
    }
    const ConvKernelSet* set =
        findOfKinds(name, {ConvSetKind::Orientation, ConvSetKind::ThreeDirection,
                           ConvSetKind::HighPass, ConvSetKind::HighPassThree});
    if (set == nullptr) {
        if (Conv_build_test_kernels(name, active.cells, &active.side, 8) != 0) {
            return false;
        }
        state.orientationCells = 8;
        for (int32_t& side : state.orientationCellSides) {
            side = active.side;
        }
        return true;
    }
    switch (set->kind) {
        case ConvSetKind::Orientation:
            for (int32_t i = 0; i < 8; ++i) {
                active.cells[i] = set->kernels[i];
            }
            state.orientationCells = 8;
            break;
        case ConvSetKind::ThreeDirection:
            for (int32_t i = 0; i < 6; ++i) {
                active.cells[i] = set->kernels[i];
            }
            active.cells[6] = set->kernels[0];
            active.cells[7] = set->kernels[1];
            state.orientationCells = 8;
            shape.threeDirections = 1;
            break;
        case ConvSetKind::HighPass:
            for (int32_t i = 0; i < 4; ++i) {
                active.cells[i] = set->kernels[i];
            }
            state.orientationCells = 4;
            shape.hpSet = 1;
            break;
        default:  // HighPassThree
            for (int32_t i = 0; i < 3; ++i) {
                active.cells[i] = set->kernels[i];
            }
            active.cells[3] = set->kernels[2];
            state.orientationCells = 4;
            shape.hpThreeDirections = 1;
            break;
    }
    active.side = set->side;
    for (int32_t i = 0; i < state.orientationCells; ++i) {
        state.orientationCellSides[i] = set->side;
    }
    return true;
}

bool selectEnhancement(const char* name) {
    ConvLibraryState& state = convState();
    ActiveKernelSet& active = state.enhancement;
    const ConvKernelSet* set = vrk::conv::findKernelSet(name);
    if (set == nullptr || set->kind != ConvSetKind::Enhancement) {
        if (Conv_build_test_kernels(name, active.cells, &active.side, 4) != 0) {
            return false;
        }
    } else {
        for (int32_t i = 0; i < 4; ++i) {
            active.cells[i] = set->kernels[i];
        }
        active.side = set->side;
    }
    state.enhancementCells = 4;
    return true;
}

bool selectAveraging(const char* name) {
    ConvLibraryState& state = convState();
    ActiveKernelSet& active = state.averaging;
    const ConvKernelSet* set = vrk::conv::findKernelSet(name);
    if (set == nullptr || set->kind != ConvSetKind::Averaging) {
        if (Conv_build_test_kernels(name, active.cells, &active.side, 1) != 0) {
            return false;
        }
    } else {
        active.cells[0] = set->kernels[0];
        active.side = set->side;
    }
    state.averagingCells = 2;
    return true;
}

// The averaging coefficients divided by 4 (they are not negative) for the
// pre-scaled variant; the convolution makes up for it with a factor of 4.
void prescaleAveraging() {
    ConvLibraryState& state = convState();
    ActiveKernelSet& active = state.averaging;
    const int32_t count = active.side * active.side;
    for (int32_t i = 0; i < count; ++i) {
        state.pmkCopy[i] = static_cast<int16_t>(active.cells[0][i] >> 2);
    }
    state.pmkKernelFactor = 4.0f;
    active.cells[0] = state.pmkCopy;
    active.cells[1] = state.pmkCopy;
}

}  // namespace

extern "C" int32_t Conv_enh_setup(const char* orientName, const char* averName, const char* enhName,
                                  int32_t) {
    ConvLibraryState& state = convState();
    Conv_reset_session();
    state.session.current.float_planes = true;
    state.routineId = 9;

    std::unique_ptr<char[]> orientBase = Conv_name_base(orientName);
    std::unique_ptr<char[]> averBase = Conv_name_base(averName);
    std::unique_ptr<char[]> enhBase = Conv_name_base(enhName);

    vrk::conv::updateSimdAvailable(true);

    // The flags go from the last set-up's straight to this one's (cleared
    // when the orientation set is refused), never through zeros on the way.
    vrk::conv::SetShape shape;
    if (!orientBase || !selectOrientation(orientBase.get(), shape)) {
        vrk::conv::storeSetShape({});
        Conv_set_error(13, kRoutine, "Illegal orient kernel");
        return -1;
    }
    vrk::conv::storeSetShape(shape);
    if (!enhBase || !selectEnhancement(enhBase.get())) {
        Conv_set_error(14, kRoutine, "Ilegal enh kernel");
        return -1;
    }
    if (!averBase || !selectAveraging(averBase.get())) {
        Conv_set_error(15, kRoutine, "Illegal aver kernel");
        return -1;
    }
    if (vrk::conv::switchesInEffect().path.prescaledAveraging) {
        prescaleAveraging();
    }
    state.averaging.cells[1] = state.averaging.cells[0];

    if (Conv_initialize() != 0) {
        return -2;
    }
    // Cells that a high-pass set leaves to the earlier set keep that set's
    // side, so that a slot never pairs a kernel with a larger side than its own.
    for (int32_t i = 0; i < 8; ++i) {
        state.slots[i] = {state.orientation.cells[i], state.orientationCellSides[i]};
    }
    state.slots[8] = {state.averaging.cells[0], state.averaging.side};
    state.slots[9] = {state.averaging.cells[0], state.averaging.side};
    for (int32_t i = 0; i < 4; ++i) {
        state.slots[12 + i] = {state.enhancement.cells[i], state.enhancement.side};
    }
    return 0;
}
