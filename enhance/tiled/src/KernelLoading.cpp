/*
 * Loads the three kernel sets into the convolution library, hands out fixed filter ids, and turns
 * the option bits of the filter names into the shared switches and code-path formats.
 * QZ_LoadKernels maps the element type to a library code and passes each 16-byte name field as a
 * terminated copy. QZ_SetFilterOptions resets the switches first, then either leaves them zero or
 * fills them from the names. In both cases it ends by choosing result formats.
 */
#include "KernelLoading.h"

#include <qzqavconv/ConvSession.h>
#include <qzrestore/QzCallbacks.h>
#include <qzrestore/QzElementType.h>
#include <qzrestore/QzStatus.h>

#include <cstdio>
#include <cstring>

#include "CodePathFlags.h"
#include "FilterNames.h"
#include "FilterOptionSwitches.h"
#include "ResultFormats.h"

namespace {

constexpr int32_t kFieldSize = 16;
constexpr int32_t kVerboseBit = 1 << 20;       // U
constexpr int32_t kBufferDumpBit = 1 << 21;    // V
constexpr int32_t kPrintOptionsBit = 1 << 22;  // W

// A name field as a terminated text: a field may fill all 16 bytes.
struct FieldText {
    explicit FieldText(const char (&field)[kFieldSize]) {
        // Copying all 16 bytes and then writing a terminator at index 16 keeps a name that fills
        // the whole field intact.
        std::memcpy(text, field, kFieldSize);
        text[kFieldSize] = '\0';
    }
    char text[kFieldSize + 1];
};

}  // namespace

int32_t QZ_LoadKernels(const fusebandPars& names, int32_t type) {
    constexpr const char* kRoutine = "QZ_LoadKernels";
    int32_t typeCode = 0;
    // Unsigned char and unsigned short tiles map to code 2 and signed short to 1. Any other type
    // is rejected before the library is called.
    if (type == QZ_IM_EL_UC || type == QZ_IM_EL_US) {
        typeCode = 2;
    } else if (type == QZ_IM_EL_SS) {
        typeCode = 1;
    } else {
        QZ_LogMessage(kRoutine, "Invlid image type");
        return vrk::qz::kInvalidImageFormat;
    }
    const FieldText orientation(names.oriFilter);
    const FieldText preEnhancement(names.preFilter);
    const FieldText enhancement(names.enhFilter);
    const int32_t answer =
        Conv_enh_setup(orientation.text, preEnhancement.text, enhancement.text, typeCode);
    if (answer != 0) {
        QZ_LogMessage(kRoutine, "Failed loading filters into convolver");
        // The library's -2 means the sets could not be loaded; any other non-zero answer is an
        // unknown name.
        return answer == -2 ? vrk::qz::kFilterLoadFailed : vrk::qz::kInvalidFilter;
    }
    return vrk::qz::kSuccess;
}

int32_t QZ_GetFilterIds([[maybe_unused]] const fusebandPars& names, int32_t* ids, int32_t type) {
    const bool isSigned = type == QZ_IM_EL_SS;
    // For signed tiles the ids are 8..15, 16, 24..27; otherwise 0..7, 16, 20..23. The ids array
    // must hold 13 entries.
    const int32_t orientation = isSigned ? 8 : 0;
    const int32_t enhancement = isSigned ? 24 : 20;
    for (int32_t k = 0; k < 8; ++k) {
        ids[k] = orientation + k;
    }
    ids[8] = 16;
    for (int32_t k = 0; k < 4; ++k) {
        ids[9 + k] = enhancement + k;
    }
    return vrk::qz::kSuccess;
}

int32_t QZ_GetWFilterIds(int32_t* ids, int32_t type) {
    // Signed tiles get 96 and 97; every other type gets 160 and 161.
    const int32_t first = type == QZ_IM_EL_SS ? 96 : 160;
    ids[0] = first;
    ids[1] = first + 1;
    return vrk::qz::kSuccess;
}

int32_t QZ_SetFilterOptions(const fusebandPars& names) {
    vrk::qz::FilterOptionSwitches& switches = vrk::qz::filterOptionSwitches();
    // Zeroed first, so the refused path below leaves all three masks at 0. The verbose,
    // buffer-dump and print switches are written only on the accepted path.
    switches.oriOptions = 0;
    switches.preOptions = 0;
    switches.enhOptions = 0;
    QZ_CodePathFlags& flags = vrk::qz::codePathFlags();
    if (flags.softConvolver == 0 || flags.convModeAccepted == 0) {
        // Refused or not, the restore's hold tells the library the formats
        // its stages read: the ones the start-up chose when the mode request
        // was refused, not the ones a client may have written since.
        vrk::qz::chooseResultFormats(flags, false);
        return vrk::qz::kSuccess;
    }
    int32_t ori = 0;
    int32_t pre = 0;
    int32_t enh = 0;
    QZ_OptionBits(names.oriFilter, &ori);
    QZ_OptionBits(names.preFilter, &pre);
    QZ_OptionBits(names.enhFilter, &enh);
    switches.oriOptions = ori;
    switches.preOptions = pre;
    switches.enhOptions = enh;
    // The diagnostic letters are read only from the pre-enhancement mask, at bits 20, 21 and 22.
    // For example, pre = 0x300000 turns on verbose and buffer dump but not printing.
    switches.verbose = (pre & kVerboseBit) != 0 ? 1 : 0;
    switches.bufferDump = (pre & kBufferDumpBit) != 0 ? 1 : 0;
    switches.printOptions = (pre & kPrintOptionsBit) != 0 ? 1 : 0;
    if (switches.printOptions != 0) {
        std::printf("-- Options:  Orient: %8x  Prenh: %8x   Enhance: %8x  \n",
                    static_cast<unsigned>(ori), static_cast<unsigned>(pre),
                    static_cast<unsigned>(enh));
    }
    // True is passed only here, when the software convolver is in use and accepted the mode
    // request.
    vrk::qz::chooseResultFormats(flags, true);
    return vrk::qz::kSuccess;
}
