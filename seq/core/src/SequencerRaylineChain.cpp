#include <vrk_seq/Focus.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/Sequencer.h>

#include <algorithm>

#include "RaylineRecord.h"

void Sequencer::ChainRayline(int line, int shootAddress, const Focus& focus, int maskLow,
                             int maskHigh, bool sixtyFourChannelMux) {
    if (line == 0) {
        m_firstShootAddress = shootAddress;
        std::copy(focus.getMuxId(), focus.getMuxId() + Focus::kChannels, m_firstMuxChannels);
        std::copy(focus.getMuxSelection(), focus.getMuxSelection() + Focus::kChannels,
                  m_firstMuxSelection);
        m_channelMasks[0] = maskLow;
        m_channelMasks[1] = maskHigh;
        return;
    }
    // So each record points ahead to the line after it.
    m_raylineTable->setRaylineParameter(line - 1, 2, nextShootAddress, shootAddress);
    vrk::seq::writeMux(*m_raylineTable, line - 1,
                       {focus.getMuxId(), focus.getMuxSelection(), maskLow, maskHigh},
                       getChannelCount(), sixtyFourChannelMux);
}
