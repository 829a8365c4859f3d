/*
 * Looks up the strobed write sequence for a supply version, module generation and action in a
 * fixed table, and tells whether a module reaches the supply through bank 1. A nonzero module uses
 * its own entries only when the table holds some for that version and module; otherwise the lookup
 * falls back to the module-0 entries. The returned pointer points into the static table, so it
 * stays valid for the whole program.
 */
#include "PowerStrobes.h"

#include <algorithm>
#include <iterator>

namespace vrk::driver {

namespace {

// A ramp takes a rail to its top range: two values, then fifteen pairs.
const PowerStrobes kPowerStrobes[] = {
    {1, 0, 1, false, 1, {{5, 6}}},

    {2, 3, 1, true, 4, {{2, 0}, {2, 1}, {2, 2}, {2, 3}}},
    {2, 3, 2, false, 3, {{2, 0}, {3, 0x01}, {2, 0x08}}},
    {2, 3, 3, false, 3, {{2, 0}, {3, 0x11}, {2, 0x08}}},
    {2, 3, 4, false, 3, {{2, 0}, {3, 0x01}, {2, 0x10}}},
    {2, 3, 5, false, 3, {{2, 0}, {3, 0x11}, {2, 0x10}}},
    {2, 0, 1, true, 4, {{5, 0}, {5, 2}, {5, 4}, {5, 6}}},
    {2, 0, 2, false, 3, {{5, 0}, {5, 0x09}, {5, 0x10}}},
    {2, 0, 3, false, 3, {{5, 0}, {5, 0x29}, {5, 0x10}}},
    {2, 0, 4, false, 3, {{5, 0}, {5, 0x09}, {5, 0x20}}},
    {2, 0, 5, false, 3, {{5, 0}, {5, 0x29}, {5, 0x20}}},

    {3, 2, 7, true, 4, {{5, 0x20}, {5, 0x22}, {5, 0x24}, {5, 0x26}}},
    {3, 2, 8, false, 3, {{5, 0x20}, {5, 0x22}, {5, 0x24}}},
    {3, 2, 9, true, 4, {{5, 0x01}, {5, 0x05}, {5, 0x09}, {5, 0x0D}}},
    {3, 2, 10, false, 3, {{5, 0x01}, {5, 0x05}, {5, 0x09}}},

    {4, 3, 7, true, 4, {{2, 0x10}, {2, 0x11}, {2, 0x12}, {2, 0x13}}},
    {4, 3, 8, false, 3, {{2, 0x10}, {2, 0x11}, {2, 0x12}}},
    {4, 3, 9, true, 4, {{3, 0}, {3, 2}, {3, 4}, {3, 6}}},
    {4, 3, 10, false, 3, {{3, 0}, {3, 2}, {3, 4}}},
    {5, 3, 7, true, 4, {{2, 0x10}, {2, 0x11}, {2, 0x12}, {2, 0x13}}},
    {5, 3, 8, false, 3, {{2, 0x10}, {2, 0x11}, {2, 0x12}}},
    {5, 3, 9, true, 4, {{3, 0}, {3, 2}, {3, 4}, {3, 6}}},
    {5, 3, 10, false, 3, {{3, 0}, {3, 2}, {3, 4}}},
};

// Linear scan that returns the first exact match, or null when no entry has this triple.
const PowerStrobes* find(int powerVersion, int module, int action) {
    for (const PowerStrobes& entry : kPowerStrobes) {
        if (entry.powerVersion == powerVersion && entry.module == module &&
            entry.action == action) {
            return &entry;
        }
    }
    return nullptr;
}

bool hasModuleEntries(int powerVersion, int module) {
    return std::any_of(std::begin(kPowerStrobes), std::end(kPowerStrobes),
                       [&](const PowerStrobes& entry) {
                           return entry.powerVersion == powerVersion && entry.module == module;
                       });
}

}  // namespace

const PowerStrobes* findPowerStrobes(int powerVersion, int module, int action) {
    // Once a module has entries of its own there is no fallback, so an action missing from them
    // gives null. For example, version 2, module 2, action 3 finds no module-2 entries and gets
    // the module-0 entry, while version 2, module 3, action 3 gets the module-3 one.
    if (module != 0 && hasModuleEntries(powerVersion, module)) {
        return find(powerVersion, module, action);
    }
    return find(powerVersion, 0, action);
}

bool powerSupplyInBank(int powerVersion, int module) {
    // True only for module 3 on supply versions 2, 4 and 5, the versions whose table entries
    // include module 3.
    return module == 3 && (powerVersion == 2 || powerVersion == 4 || powerVersion == 5);
}

}  // namespace vrk::driver
