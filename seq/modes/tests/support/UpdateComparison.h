#pragma once

#include <memory>

#include "BModeHostParameters.h"
#include "ModeBoardRig.h"
#include "UpdateSnapshot.h"

namespace modestest {

// Where the forced update of the reference runs: on the board the ordinary
// update left, or on a board that never saw the sequence before, so that
// state a forced update never rewrites shows too.
enum class Reference { SameBoard, FreshBoard };

// A mode's sequencer on a simulated board, updated ordinarily as a host
// changes its settings, and the forced update of a fresh sequencer that
// its result must equal.
class UpdateComparison {
  public:
    UpdateComparison(const RigSetup& setup, int mode, Reference reference,
                     BModeHostParameters& host)
        : m_setup(setup), m_mode(mode), m_reference(reference), m_host(host) {}

    // A fresh board whose sequencer took the host's settings by a forced
    // update.
    bool startAfresh() {
        m_rig.reset();
        m_rig = std::make_unique<ModeBoardRig>(m_setup, m_mode, m_host);
        return m_rig->created && sequencer().UpdateSequencing(true);
    }

    bool started() const { return m_rig != nullptr; }

    Sequencer& sequencer() { return *m_rig->first().sequencer; }

    ModeBoardRig& rig() { return *m_rig; }

    // The ordinary update of the host's settings, and what it left.
    bool ordinaryUpdate(UpdateSnapshot& result) {
        if (!sequencer().UpdateSequencing(false)) {
            return false;
        }
        result = m_rig->snapshot(m_rig->first());
        return true;
    }

    // What a fresh sequencer's forced update of the host's settings leaves;
    // false when it refuses them, or when on the same board the compared
    // sequencer cannot load its own tables back. On a fresh board the
    // ordinary update's board goes: startAfresh() makes the next.
    bool forcedReference(UpdateSnapshot& reference) {
        if (m_reference == Reference::FreshBoard) {
            m_rig.reset();
            ModeBoardRig fresh(m_setup, m_mode, m_host);
            if (!fresh.created || !fresh.first().sequencer->UpdateSequencing(true)) {
                return false;
            }
            reference = fresh.snapshot(fresh.first());
            reference.unwrittenIsUnknown = true;
            return true;
        }
        ModeOnBoard* added = m_rig->fresh(m_setup.probe, m_mode, m_host);
        if (added == nullptr || !added->sequencer->UpdateSequencing(true)) {
            return false;
        }
        reference = m_rig->snapshot(*added);
        // The compared sequencer loads its own tables back, so that its next
        // ordinary update finds its own load on the board and loads only what
        // changed, rather than everything after another sequencer's load.
        return sequencer().Load(true);
    }

  private:
    RigSetup m_setup;
    int m_mode;
    Reference m_reference;
    BModeHostParameters& m_host;
    std::unique_ptr<ModeBoardRig> m_rig;
};

}  // namespace modestest
