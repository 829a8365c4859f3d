/*
 * Fills one rayline record from a RaylineFields: the table-derived fields come from it and the
 * rest get constants. Each write goes through RaylineParameterSet::setRaylineParameter, which
 * grows the table as needed and sets the table's refusal flag when a value does not fit its field.
 * For that reason the return values are not checked here.
 */
#include "RaylinePacking.h"

#include <vrk_utils/FrameNumber.h>

namespace vrk::seq {

void packRayline(RaylineParameterSet& table, int line, const RaylineFields& f) {
    // Nearly every field lives in part 1; only the duration and control fields are in part 0 and
    // the pre-shoot tempo is in part 2.
    auto part1 = [&](raylineParam field, int value) {
        table.setRaylineParameter(line, 1, field, value);
    };
    // setRaylineParameter stores this duration less 4 ticks.
    table.setRaylineParameter(line, 0, lineDuration, f.duration);
    table.setRaylineParameter(line, 0, lineControl, 0);
    table.setRaylineParameter(line, 2, tempoBeforeShoot, 20);
    part1(fixed4, 0);
    part1(shootEndTime, f.shootEndTime);
    part1(compoundAddress, f.compoundAddress);
    part1(compoundSize, f.compoundSize);
    part1(tgcAddress, f.tgcAddress);
    part1(tgcSize, f.tgcSize);
    part1(lateralTgc, f.lateralGain);
    part1(rxStartDelay, 12);
    part1(focusAddress, f.focusAddress);
    part1(focusRows, f.focusRows);
    part1(fifoLoadTime, f.fifoLoadTime);
    part1(fixed15, 0);
    part1(sampleCount, f.duration);
    part1(identicalLinesCode, 0);
    part1(fixed18, 16);
    part1(repeatLine, 0);
    const raylineParam firAddresses[] = {firAddressA, firAddressB, firAddressC};
    const raylineParam firLengths[] = {firLengthA, firLengthB, firLengthC};
    const raylineParam firShifts[] = {firShiftA, firShiftB, firShiftC};
    const raylineParam firDecimations[] = {firDecimationA, firDecimationB, firDecimationC};
    for (int bank = 0; bank < 3; ++bank) {
        part1(firAddresses[bank], f.firAddress[bank]);
        part1(firLengths[bank], f.firLength[bank]);
        part1(firShifts[bank], f.firShift[bank]);
        part1(firDecimations[bank], f.firDecimation[bank]);
    }
    part1(firAddressD, 0);
    part1(firLengthD, 0);
    part1(firShiftD, 0);
    part1(firDecimationD, 0);
    part1(dopplerLine, 0);
    part1(compoundBeforeCompression, 1);
    part1(hilbertPhase, 0);
    part1(sampleClockDivider, f.decimation);
    part1(fixed41, 0);
    part1(fixed43, 2);
    // These four fields are written only for the wide record; on the narrow one they keep what the
    // table already held, which is zero after create or clearTable.
    if (f.wide) {
        part1(fixed44, 0);
        part1(cwLine, 0);
        part1(mlaMaskA, 15);
        part1(mlaMaskB, 0);
    }
    part1(postAcquisitionTime, f.extraTicks + 128);
    part1(tempoDelay, 0);
    // The board needs 250 ticks before a line starts to set up the next one, so a 1000-tick line
    // gets 750.
    part1(nextLineSetupTime, f.duration - 250);
    part1(dataFormat, f.lineType);
    // The record counts 32-bit words: 512 bytes give 128.
    part1(lineWords, f.lineBytes / 4);
    part1(lineStartCode, 0);
    part1(outputMin, -2048);
    part1(outputMax, 2047);
    part1(fixed54, 0);
    part1(fixed56, 1);
    part1(processingPath, 0);
    // Line type 0 repeats the sample-clock divider here; every other type writes 0.
    part1(rfDecimation, f.lineType == 0 ? f.decimation : 0);
    part1(frameNumberWrap, kFrameNumberCount - 1);
    // The frame tag is written only for a line that carries data.
    if (f.lineBytes > 0) {
        part1(frameTag, f.tagFirst ? 1 : 0);
    }
}

}  // namespace vrk::seq
