#pragma once

#include <vrk_seq/Sequencer.h>
#include <vrk_utils/VrkTypes.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace modestest {

// What a host application keeps for a B-mode sequencer: one value for every
// variable of the B family, handed out through the fetch callback. A value
// that differs from what the sequencer holds raises the variable's update
// bits, as a host does when the user changed it. Every pull is recorded.
//
// The reference values describe a plain linear-probe image: 128 lines of
// 1024 samples at 20 MHz (about 39 mm), two focal zones around 20 mm,
// 5 MHz excitation, gain curves over 40 mm.
class BModeHostParameters {
  public:
    struct Pull {
        int id;
        int byteSize;
        int updateBits;
        int figure;
    };

    BModeHostParameters() {
        // Base variables.
        set(0, 15);    // "Power"
        set(1, 10);    // "Max + Voltage"
        set(2, 10);    // "Max - Voltage"
        set(4, 1);     // "Filter Status"
        set(5, 0);     // "Input Sync"
        set(6, 0);     // "Output Sync"
        set(7, 0);     // "RF Decimation"
        set(8, 1540);  // "Sound Velocity"
        // Geometry and sampling.
        set(500, VRK_RECT(0, 0, 127, 1024));
        set(501, 0);
        set(502, 0);
        set(503, 5000000);
        set(507, 20000000);
        set(508, 128);
        set(563, 0);
        set(529, 1);
        set(528, 1);
        set(534, 0);
        // Focal zones.
        set(506, 2);
        set(535, 20000);
        set(536, 10000);
        set(512, 0);
        set(513, 5);
        set(531, 5000000);
        set(532, 0);
        // Excitations: "pulses.txt" line 0 is "+-".
        set(533, 0);
        set(538, 0);
        set(505, 0);
        set(548, 1);
        set(540, 0);
        for (int id : {545, 546, 547, 557, 558}) {
            set(id, 5000000);
        }
        // Envelope and compression.
        set(509, 0);
        set(510, 100);
        set(511, 1);
        set(527, 0);
        set(539, 60);
        set(523, 0);
        set(518, 1);
        set(519, 1);
        set(567, 0);
        set(568, 0);
        set(569, 10000);
        for (int id : {570, 571, 572, 573}) {
            set(id, 0);
        }
        set(597, 40);
        set(598, 30);
        set(599, 15);
        // Receive filters and their compounding.
        set(541, 0);
        set(520, 20000);
        set(530, 20000);
        set(575, 1);
        set(576, 2);
        set(577, 1);
        for (int id : {553, 554, 579, 580}) {
            set(id, 0);
        }
        set(586, 1);
        for (int id : {585, 589, 590, 591, 592, 593, 594, 595, 596}) {
            set(id, 0);
        }
        for (int id : {566, 587, 588}) {
            set(id, 100);
        }
        // Gain.
        set(522, 50);
        set(544, 0);
        set(514, 0);
        set(542, 40000);
        set(515, VRK_CURVE(20, 50, 80, 50));
        set(521, VRK_CURVE(100, 100, 100, 50));
        VRK_GAINCURVE user;
        for (int32_t& value : user.values) {
            value = 50;
        }
        set(537, user);
        set(574, VRK_CURVE(100, 100, 100, 50));
        // Apertures.
        set(516, VRK_CURVE(10, 50, 100, 50));
        set(517, VRK_CURVE(10, 50, 100, 50));
        set(524, 16);
        set(525, 16);
        set(526, 40000);
        set(543, 40000);
        // Line timing, VCA and motor.
        set(551, VRK_CURVE(0, 0, 0, 50));
        set(561, 100);
        set(562, 0);
        set(564, 0);
        set(549, 7);
        set(559, 21);
        set(556, 0);
        set(550, 0);
        set(555, 0);
    }

    BModeHostParameters(const BModeHostParameters&) = delete;
    BModeHostParameters& operator=(const BModeHostParameters&) = delete;
    ~BModeHostParameters() {
        if (s_current == this) {
            s_current = nullptr;
        }
    }

    template <class T>
    void set(int id, const T& value) {
        std::vector<unsigned char>& bytes = m_values[id];
        bytes.resize(sizeof value);
        std::memcpy(bytes.data(), &value, sizeof value);
    }

    bool has(int id) const { return m_values.count(id) != 0; }

    // The value's bytes as the host hands them out; empty when it has none.
    std::vector<unsigned char> bytes(int id) const {
        const auto found = m_values.find(id);
        return found == m_values.end() ? std::vector<unsigned char>() : found->second;
    }

    void setBytes(int id, const std::vector<unsigned char>& bytes) { m_values[id] = bytes; }

    // Forgets the value: the sequencer keeps what it holds.
    void erase(int id) { m_values.erase(id); }

    // Makes this table the one the callback answers from.
    void install(Sequencer& sequencer) {
        s_current = this;
        sequencer.SetVariableFetchCallback(&BModeHostParameters::fetch);
    }

    static bool fetch(int id, void* destination, int byteSize, int* updateWord, int updateBits,
                      int figure) {
        BModeHostParameters* host = s_current;
        if (host == nullptr) {
            return false;
        }
        host->pulls.push_back({id, byteSize, updateBits, figure});
        const auto found = host->m_values.find(id);
        if (found == host->m_values.end() || destination == nullptr ||
            found->second.size() != static_cast<size_t>(byteSize)) {
            return false;
        }
        if (std::memcmp(destination, found->second.data(), found->second.size()) != 0) {
            std::memcpy(destination, found->second.data(), found->second.size());
            if (updateWord != nullptr) {
                *updateWord |= updateBits;
            }
        }
        return true;
    }

    std::vector<Pull> pulls;

  private:
    std::map<int, std::vector<unsigned char>> m_values;
    static inline BModeHostParameters* s_current = nullptr;
};

}  // namespace modestest
