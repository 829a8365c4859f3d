#include <vrk_driver/QelDriver.h>
#include <vrk_seq/DmaController.h>
#include <vrk_seq/EnvelopeTable.h>
#include <vrk_seq/FilterCompoundTable.h>
#include <vrk_seq/FocusTable.h>
#include <vrk_seq/GainTable.h>
#include <vrk_seq/HardwareFIRFilter.h>
#include <vrk_seq/RaylineParameterSet.h>
#include <vrk_seq/Sequencer.h>
#include <vrk_seq/ShootTable.h>
#include <vrk_utils/NumericGuards.h>
#include <vrk_utils/UtilityFunctions.h>

#include <cstdio>

#include "NamedVariable.h"

using vrk::seq::Figure;
using vrk::seq::NamedVariable;

// A member of the sequencer as the address a fetch writes to.
#define VRK_MEMBER(expression) [](Sequencer& s) -> void* { return &s.expression; }

struct Sequencer::Variables {
    static constexpr int32_t kInt = vrk::seq::kIntegerVariable;
    static constexpr Figure kFixed = Figure::Fixed;
    static constexpr int32_t kNotPulled = vrk::seq::kNotPulled;

    // Listed and pulled in id order; the frame rate is the sequencer's to
    // tell, never the host's.
    static constexpr auto table = vrk::seq::variableTable<Sequencer>({
        {0, "Power", kInt, UPDATE_POWER, 15, kFixed, VRK_MEMBER(m_power), 0},
        {1, "Max + Voltage", kInt, UPDATE_POWER, 0, kFixed, VRK_MEMBER(m_maxPlusVoltage), 1},
        {2, "Max - Voltage", kInt, UPDATE_POWER, 0, kFixed, VRK_MEMBER(m_maxMinusVoltage), 2},
        {3, "Frame Rate", kInt, 0, 0, kFixed, nullptr, kNotPulled},
        {4, "Filter Status", kInt, UPDATE_VCA, 1, kFixed, VRK_MEMBER(m_filterStatus), 3},
        {5, "Input Sync", kInt, UPDATE_SEQUENCING, 0, kFixed, VRK_MEMBER(m_syncSettings[0]), 4},
        {6, "Output Sync", kInt, UPDATE_SEQUENCING, 0, kFixed, VRK_MEMBER(m_syncSettings[1]), 5},
        {7, "RF Decimation", kInt, UPDATE_VCA | UPDATE_SEQUENCING, 0, kFixed,
         VRK_MEMBER(m_rfDecimation), 6},
        {8, "Sound Velocity", kInt, UPDATE_ALL, 1540, kFixed, VRK_MEMBER(m_soundVelocity), 7},
    });
};

#undef VRK_MEMBER

namespace {

constexpr int kFirstGenerationVca = 7;
constexpr int kFilterVcaBit = 8;

}  // namespace

void Sequencer::SetVariableFetchCallback(VariableFetchCallback callback) {
    m_fetchCallback = callback;
}

void Sequencer::SetSyncSignals(int inputSync, int outputSync, int third) {
    m_syncSettings[0] = inputSync;
    m_syncSettings[1] = outputSync;
    m_syncSettings[2] = third;
}

void Sequencer::GetVariablesToAssign(std::vector<varAssignments>& list) {
    list.clear();
    vrk::seq::publishVariables(Variables::table, list);
}

vrk::seq::PullContext Sequencer::pullContext() {
    return {m_fetchCallback, &m_updateFlags, vrk::seq::figureValues(m_probe, getChannelCount())};
}

bool Sequencer::GetVariables() {
    return vrk::seq::pullVariables(Variables::table, *this, pullContext());
}

bool Sequencer::UpdateSequencing(bool force) {
    if (m_driver == nullptr) {
        return false;
    }
    m_updateFlags = force || m_driver->isDisabled() ? UPDATE_ALL : 0;
    const bool done = GetVariables() && Calculate() && Load(false);
    // The disabled flag marks a board that needs everything again.
    m_driver->disableDriver(!done);
    return done;
}

void Sequencer::initMotorParams(int) {
    if (m_driver != nullptr) {
        m_driver->setMotorHomeParams(false, 0);
    }
}

bool Sequencer::Load(bool force) {
    if (m_driver == nullptr || !m_driver->isOpen() || m_driver->isRunning() || m_probe == nullptr) {
        return false;
    }
    if (force) {
        m_updateFlags = UPDATE_ALL;
    }
    const int flags = m_updateFlags;
    if (flags == 0) {
        return true;
    }
    if ((flags & UPDATE_POWER) && !LoadPower()) {
        return false;
    }
    if ((flags & UPDATE_VCA) && !LoadVCA()) {
        std::fputs("LoadVCA(): The board refuses the VCA setting\n", stderr);
        return false;
    }
    if (flags & (UPDATE_SHOOT | UPDATE_SECOND_LINE)) {
        if (!m_shootTable ||
            !m_driver->loadShootTable(m_shootTable->getData(), m_shootTable->getTableSize())) {
            std::fputs("loadShootTable(): Out of Memory\n", stderr);
            return false;
        }
    }
    if (flags & (UPDATE_FOCUS | UPDATE_SECOND_LINE)) {
        int** tables = m_focusTable ? m_focusTable->getFocusData() : nullptr;
        const int rows = m_focusTable ? m_focusTable->getSize() : 0;
        if (tables == nullptr || !m_driver->loadFocusTables(tables[0], tables[1], tables[2],
                                                            tables[3], rows, rows, rows, rows)) {
            std::fputs("loadFocusTables(): Out of Memory\n", stderr);
            return false;
        }
    }
    if (flags & UPDATE_GAIN) {
        // The gain table counts its size in bytes; the board takes words.
        const int gainWords = m_gainTable ? m_gainTable->getSize() / 4 : 0;
        if (!m_gainTable || !m_filterCompoundTable ||
            !m_driver->loadGainTable(m_gainTable->getTGCData(), gainWords) ||
            !m_driver->loadFilterCompoundTable(m_filterCompoundTable->getData(),
                                               m_filterCompoundTable->getSize())) {
            return false;
        }
    }
    if (flags & UPDATE_FIR) {
        if (!LoadFilter(1, m_firFilters[0].get()) || !LoadFilter(2, m_firFilters[1].get()) ||
            !LoadFilter(64, m_firFilters[2].get())) {
            return false;
        }
    }
    if (flags & UPDATE_ENVELOPE) {
        if (!m_envelopeTable ||
            !m_driver->loadEnvelopeTable(m_envelopeTable->getData(), m_envelopeTable->getSize())) {
            return false;
        }
    }
    if (flags & UPDATE_SEQUENCING) {
        m_driver->setBncControlMode(m_syncSettings[0], m_syncSettings[1], m_syncSettings[2]);
        if (!m_raylineTable ||
            !m_driver->loadRaylineInfoTable(
                m_raylineTable->getBuffer(), m_raylineTable->getWordsPerRecord(),
                m_raylineTable->getLineCount() * m_raylineTable->getWordsPerRecord())) {
            std::fputs("loadRaylineInfoTable(): Out of Memory\n", stderr);
            return false;
        }
        // A chain that cannot describe the frames must not reach a run.
        if (m_dmaController != nullptr && !m_dmaController->finishDMA()) {
            std::fputs("finishDMA(): The frames could not be chained into the collection memory\n",
                       stderr);
            return false;
        }
        if (m_motorEnabled) {
            // A sequence without motor steps leaves the motor standing, and
            // its empty table replaces the one a previous sequence loaded.
            m_driver->setMotorRunning(m_motorDataCount > 0);
            if (!m_driver->loadMotorData(m_motorData, m_motorDataCount)) {
                return false;
            }
        } else {
            m_driver->setMotorRunning(false);
        }
    }
    if ((flags & UPDATE_CW) && !LoadCW()) {
        return false;
    }
    m_updateFlags = 0;
    return true;
}

bool Sequencer::LoadPower() {
    if (m_driver == nullptr || !m_driver->isOpen()) {
        return false;
    }
    // The driver clamps the levels to its sixteen; a host's sum beyond the
    // 32-bit range is saturated on the way there.
    return m_driver->setPower(vrk::saturateToInt(int64_t{m_power} + m_maxPlusVoltage - 15),
                              vrk::saturateToInt(int64_t{m_power} + m_maxMinusVoltage - 15), false,
                              false);
}

bool Sequencer::LoadVCA() {
    if (m_driver == nullptr || !m_driver->isOpen()) {
        return false;
    }
    int value = m_vcaSetting;
    if (m_driver->getUSModuleVersion() != 3) {
        value = m_filterStatus != 0 ? m_vcaSetting | kFilterVcaBit : kFirstGenerationVca;
    }
    return m_driver->loadVCA(value);
}

bool Sequencer::LoadFilter(int id, HardwareFIRFilter* filter) {
    if (m_driver == nullptr || !m_driver->isOpen() || filter == nullptr) {
        return false;
    }
    std::vector<int32_t> bank = filter->GetBankMemory();
    return m_driver->loadFilter(id, static_cast<int>(bank.size()), bank.data());
}
