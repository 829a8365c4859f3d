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
#include <cstdlib>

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

// Carries a pull whose sequencer the host's callback destroyed from the
// fetch back to its update, through frames that touch the sequencer no more.
struct SequencerDestroyed {};

// False, with the reason on the standard error stream.
bool refuse(const char* reason) {
    std::fputs(reason, stderr);
    return false;
}

}  // namespace

namespace vrk::seq {

void PullContext::fetch(int variableId, void* destination, int byteSize, int updateBits,
                        int figure) const {
    if (callback == nullptr) {
        return;
    }
    // Read before the callback: once it returns, the sequencer that holds
    // the scope may be gone, while the scope itself lives on this stack or
    // on the update's.
    PullScope* const current = *scope;
    PullScope single;
    single.callback = callback;
    PullScope* const active = current != nullptr ? current : &single;
    if (current == nullptr) {
        *scope = &single;
    }
    active->fetching = true;
    callback(variableId, destination, byteSize, updateWord, updateBits, figure);
    if (active->destroyed) {
        if (!active->unwindsToUpdate) {
            std::fputs(
                "Sequencer::GetVariables() The sequencer was destroyed from its own fetch "
                "callback\n",
                stderr);
            std::abort();
        }
        throw SequencerDestroyed{};
    }
    active->fetching = false;
    if (current == nullptr) {
        *scope = nullptr;
    }
}

}  // namespace vrk::seq

void Sequencer::SetVariableFetchCallback(VariableFetchCallback callback) {
    m_fetchCallback = callback;
}

void Sequencer::SetSyncSignals(int inputSync, int outputSync, int third) {
    // No pull reports the third setting: the next update loads the changed
    // settings with the sequencing.
    if (inputSync != m_syncSettings[0] || outputSync != m_syncSettings[1] ||
        third != m_syncSettings[2]) {
        m_unpulledChanges |= UPDATE_SEQUENCING;
    }
    m_syncSettings[0] = inputSync;
    m_syncSettings[1] = outputSync;
    m_syncSettings[2] = third;
}

void Sequencer::GetVariablesToAssign(std::vector<varAssignments>& list) {
    list.clear();
    vrk::seq::publishVariables(Variables::table, list);
}

vrk::seq::HeldPull Sequencer::holdPull() {
    return vrk::seq::HeldPull(&m_pullScope, m_fetchCallback);
}

vrk::seq::PullContext Sequencer::pullContext() {
    return {m_pullScope != nullptr ? m_pullScope->callback : m_fetchCallback, &m_updateFlags,
            vrk::seq::figureValues(m_probe, getChannelCount()), &m_pullScope};
}

bool Sequencer::refusedFromFetchCallback(const char* call) const {
    if (m_pullScope == nullptr || !m_pullScope->fetching) {
        return false;
    }
    std::fprintf(stderr, "%s refused from the fetch callback while the variables are pulled\n",
                 call);
    return true;
}

bool Sequencer::GetVariables() {
    // A pull started from the callback, on this sequencer or through another
    // one's, would change what the pull in progress is still filling in.
    if (refusedFromFetchCallback("Sequencer::GetVariables()")) {
        return false;
    }
    const vrk::seq::HeldPull pull = holdPull();
    if (!vrk::seq::pullVariables(Variables::table, *this, pullContext())) {
        return refuse("Sequencer::GetVariables() No fetch callback\n");
    }
    // The values are taken anew; the overrides refuse those out of range.
    m_pulledValuesRefused = false;
    m_cwStateBeforePull = m_cwStateGiven;
    return true;
}

bool Sequencer::refusePulledValues() {
    m_pulledValuesRefused = true;
    // The CW state the pull gave on its way goes back to what it was: the
    // sequence on the board runs as before the pull.
    if (m_cwStateGiven != m_cwStateBeforePull) {
        setCwStateOfOwnLoad(m_cwStateBeforePull);
    }
    return false;
}

bool Sequencer::refusedToBuildOrLoad(const char* call) const {
    if (refusedFromFetchCallback(call) || refusedOverStaleMemories(call)) {
        return true;
    }
    if (m_pulledValuesRefused) {
        std::fprintf(stderr, "%s The last pull refused its values: pull accepted ones first\n",
                     call);
        return true;
    }
    return false;
}

bool Sequencer::UpdateSequencing(bool force) {
    // A nested update would start the update word anew while the pull that
    // called it is still raising it.
    if (refusedFromFetchCallback("Sequencer::UpdateSequencing()")) {
        return false;
    }
    if (m_driver == nullptr) {
        return refuse("Sequencer::UpdateSequencing() No driver\n");
    }
    // Refused before anything changes: the run goes on with the tables,
    // the DMA chain and the CW state its load gave it, and the next run of
    // the same sequence needs no update.
    if (m_driver->isRunning()) {
        return refuse("Sequencer::UpdateSequencing() The board is running\n");
    }
    // Kept apart from the sequencer, which the callback may destroy.
    QelDriver* const driver = m_driver;
    vrk::seq::PullScope scope;
    scope.callback = m_fetchCallback;
    scope.unwindsToUpdate = true;
    m_pullScope = &scope;
    // The word keeps what was raised since the last load (by a pull the host
    // made on its own, whose changes this pull finds taken) and gains what
    // no pull reports: an ordinary update may load more, never less.
    m_updateFlags = force || driver->isDisabled() || !ownLoadOnBoard(*driver)
                        ? UPDATE_ALL
                        : m_updateFlags | m_unpulledChanges;
    m_unpulledChanges = 0;
    bool pulled = false;
    try {
        pulled = GetVariables();
    } catch (const SequencerDestroyed&) {
        driver->disableDriver(true);
        return refuse(
            "Sequencer::UpdateSequencing() The sequencer was destroyed during its own update\n");
    }
    m_pullScope = nullptr;
    // A driver disabled from the callback marks a board changed behind the
    // sequencer's back; another sequencer's load from there changed it.
    if (pulled && (driver->isDisabled() || !ownLoadOnBoard(*driver))) {
        m_updateFlags = UPDATE_ALL;
    }
    if (pulled && refusedOverStaleMemories("Sequencer::UpdateSequencing()")) {
        pulled = false;
    }
    const bool done = pulled && Calculate() && Load(false);
    // The disabled flag marks a board that needs everything again; this
    // sequencer's own mark outlives another sequencer's success.
    driver->disableDriver(!done);
    if (!done) {
        m_tableLoad = 0;
    }
    return done;
}

bool Sequencer::ownLoadOnBoard(const QelDriver& driver) const {
    return m_tableLoad != 0 && m_tableLoad == driver.lastTableLoad();
}

void Sequencer::setCwStateOfOwnLoad(bool running) {
    if (m_driver != nullptr && (m_driver->lastTableLoad() == 0 || ownLoadOnBoard(*m_driver))) {
        m_driver->SetCWRunning(running);
        m_cwStateGiven = running;
    }
}

bool Sequencer::CwLineSequenced() const {
    return false;
}

void Sequencer::initMotorParams(int) {
    if (m_driver != nullptr) {
        m_driver->setMotorHomeParams(false, 0);
    }
}

bool Sequencer::Load(bool force) {
    if (refusedToBuildOrLoad("Sequencer::Load()")) {
        return false;
    }
    if (m_driver == nullptr) {
        return refuse("Sequencer::Load() No driver\n");
    }
    if (!m_driver->isOpen()) {
        return refuse("Sequencer::Load() The board is not open\n");
    }
    if (m_driver->isRunning()) {
        return refuse("Sequencer::Load() The board is running\n");
    }
    if (m_probe == nullptr) {
        return refuse("Sequencer::Load() No probe assigned\n");
    }
    if (m_collection != nullptr &&
        refusedCollectionWithoutTransfer("Sequencer::Load()", *m_driver, *m_collection)) {
        return false;
    }
    if (force) {
        m_updateFlags = UPDATE_ALL;
    }
    // The CW transmitter runs only with a sequence that holds a CW line,
    // whoever asked for it before.
    m_cwStateGiven = CwLineSequenced();
    m_driver->SetCWRunning(m_cwStateGiven);
    const int flags = m_updateFlags;
    if (flags == 0) {
        return true;
    }
    const uint64_t mark = m_driver->markTableLoad();
    if ((flags & UPDATE_POWER) && !LoadPower()) {
        return refuse("LoadPower(): The board refuses the power levels\n");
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
        if (!m_gainTable || !m_driver->loadGainTable(m_gainTable->getTGCData(), gainWords)) {
            return refuse("loadGainTable(): The board refuses the gain table\n");
        }
        if (!m_filterCompoundTable ||
            !m_driver->loadFilterCompoundTable(m_filterCompoundTable->getData(),
                                               m_filterCompoundTable->getSize())) {
            return refuse(
                "loadFilterCompoundTable(): The board refuses the filter compound table\n");
        }
    }
    if (flags & UPDATE_FIR) {
        if (!LoadFilter(1, m_firFilters[0].get()) || !LoadFilter(2, m_firFilters[1].get()) ||
            !LoadFilter(64, m_firFilters[2].get())) {
            return refuse("LoadFilter(): The board refuses the receive filters\n");
        }
    }
    if (flags & UPDATE_ENVELOPE) {
        if (!m_envelopeTable ||
            !m_driver->loadEnvelopeTable(m_envelopeTable->getData(), m_envelopeTable->getSize())) {
            return refuse("loadEnvelopeTable(): The board refuses the envelope table\n");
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
                return refuse("loadMotorData(): The board refuses the motor steps\n");
            }
        } else {
            m_driver->setMotorRunning(false);
        }
    }
    if ((flags & UPDATE_CW) && !LoadCW()) {
        return false;
    }
    m_updateFlags = 0;
    m_tableLoad = mark;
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
