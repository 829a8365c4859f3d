#pragma once

#include <vrk_board/BoardInstall.h>
#include <vrk_board/FrameGenerator.h>
#include <vrk_board/TableMemories.h>
#include <vrk_driver/QelDriver.h>
#include <vrk_driver/QelDriverFactory.h>
#include <vrk_utils/QelProbe.h>

#include <memory>

#include "BModeHostParameters.h"
#include "ModeOnBoard.h"
#include "UpdateSnapshot.h"

namespace modestest {

// The board a mode runs on: its generation, the probe on it and whether
// the host runs the probe's motor.
struct RigSetup {
    int generation = 3;
    QelProbe probe;
    bool motor = false;
};

// A freshly installed simulated board with its driver initialised and a
// mode's sequencer bound to it, answered by a host's parameters.
class ModeBoardRig {
  public:
    ModeBoardRig(const RigSetup& setup, int mode, BModeHostParameters& host)
        : m_generation(setup.generation) {
        vrk::board::BoardConfig config;
        config.generation = setup.generation;
        config.stepFrames = true;
        m_installed = vrk::board::installSimulatedBoard(config);
        driver.reset(QelDriverFactory::newDriver(setup.generation));
        driver->setConfiguration(3, setup.generation == 3 ? 4 : 3, 64, 1);
        if (!driver->init(true)) {
            return;
        }
        driver->disableDriver(false);
        created = add(setup.probe, mode, host) != nullptr;
    }

    // Small memories: every sequencer made clears them.
    static constexpr int kMemoryBytes = 4 << 20;

    ModeBoardRig(const ModeBoardRig&) = delete;
    ModeBoardRig& operator=(const ModeBoardRig&) = delete;

    // The sequencers go before their memories, the memories before the
    // driver they are locked through, the driver before its board.
    ~ModeBoardRig() {
        while (!m_modes.empty()) {
            m_modes.back()->sequencer.reset();
            m_modes.pop_back();
        }
        driver.reset();
        vrk::board::uninstallSimulatedBoard();
    }

    ModeOnBoard& first() { return *m_modes.front(); }

    // A fresh sequencer of the mode on the same board, over memories of its
    // own that it keeps from one call to the next; null when it cannot be
    // made.
    ModeOnBoard* fresh(const QelProbe& probe, int mode, BModeHostParameters& host) {
        if (m_modes.size() < 2) {
            if (add(probe, mode, host) == nullptr) {
                return nullptr;
            }
        } else if (!m_modes.back()->renew(*driver, mode)) {
            return nullptr;
        } else {
            host.install(*m_modes.back()->sequencer);
        }
        return m_modes.back().get();
    }

    // Another sequencer of a mode on the same driver, over memories of its
    // own, as a host that keeps one sequencer per mode makes it; null when
    // it cannot be made. It stays until remove() or the rig's end (fresh()
    // renews the last one made).
    ModeOnBoard* another(const QelProbe& probe, int mode, BModeHostParameters& host) {
        return add(probe, mode, host);
    }

    // Deletes a sequencer this rig made, before its memories, as a host
    // deletes one it no longer needs.
    void remove(const ModeOnBoard* mode) {
        for (auto it = m_modes.begin(); it != m_modes.end(); ++it) {
            if (it->get() == mode) {
                (*it)->sequencer.reset();
                m_modes.erase(it);
                return;
            }
        }
    }

    vrk::board::SimulatedBoard& board() const { return m_installed.first(); }

    // The rayline table as the board holds it, and the frame it makes of it.
    vrk::board::FramePlan framePlan() const {
        return vrk::board::FrameGenerator::readPlan(
            m_generation, tableWords(m_installed.first().area<vrk::board::TableMemories>(),
                                     vrk::board::TableMemories::Rayline));
    }

    UpdateSnapshot snapshot(ModeOnBoard& mode) {
        UpdateSnapshot taken;
        addBoard(taken, m_installed.first());
        addSequencer(taken, *mode.sequencer, mode.collection, *m_installed.kernel);
        return taken;
    }

    std::unique_ptr<QelDriver> driver;
    bool created = false;

  private:
    ModeOnBoard* add(const QelProbe& probe, int mode, BModeHostParameters& host) {
        auto added = std::make_unique<ModeOnBoard>();
        added->probe = probe;
        if (!added->create(*driver, mode, kMemoryBytes)) {
            return nullptr;
        }
        host.install(*added->sequencer);
        m_modes.push_back(std::move(added));
        return m_modes.back().get();
    }

    int m_generation;
    vrk::board::InstalledBoards m_installed;
    std::vector<std::unique_ptr<ModeOnBoard>> m_modes;
};

}  // namespace modestest
