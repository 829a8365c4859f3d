/*
 * Reads enhancement_reference.txt once and hands its transfer-table cases and per-pixel reference
 * cases to the tests. The first word of each line sets its role. A "table" line opens a named
 * table, and the lines after it add values. A "case" line adds a case, and each line after it adds
 * one pixel. The parsed result is one function-local static that both accessors share.
 */
#include "EnhReference.h"

#include <fstream>
#include <sstream>

namespace vrk::qz::test {
namespace {

struct Reference {
    std::map<std::string, EnhTableCase> tables;
    std::vector<EnhReferenceCase> cases;
};

const Reference& reference() {
    static const Reference data = [] {
        Reference all;
        std::ifstream file(QZ_ENH_TEST_DATA "enhancement_reference.txt");
        std::string line;
        EnhTableCase* table = nullptr;
        while (std::getline(file, line)) {
            std::istringstream in(line);
            std::string word;
            in >> word;
            if (word == "table") {
                std::string name;
                in >> name;
                // operator[] creates the entry for a new name. A repeated name reuses it,
                // overwrites its parameters and appends to its values.
                table = &all.tables[name];
                in >> table->oriMode;
                for (float& p : table->enhPar) {
                    in >> p;
                }
                continue;
            }
            if (word == "case") {
                // Clearing the table pointer sends the unkeyed lines that follow to this case as
                // pixel rows.
                table = nullptr;
                EnhReferenceCase c;
                // The four flags are read as integers in file order, and any nonzero value becomes
                // true.
                int32_t flags[4] = {};
                in >> c.form >> c.enhCode >> c.preCode >> flags[0] >> flags[1] >> c.tileType >>
                    c.outType >> flags[2] >> flags[3] >> c.norm >> c.rotation >> c.table >>
                    c.preFilter >> c.enhFilter >> c.prePar[0] >> c.prePar[1] >> c.prePar[2] >>
                    c.oriPar3 >> c.rows >> c.cols;
                c.iso = flags[0] != 0;
                c.threeDir = flags[1] != 0;
                c.respFloats = flags[2] != 0;
                c.preFloats = flags[3] != 0;
                all.cases.push_back(c);
                continue;
            }
            std::istringstream values(line);
            if (table != nullptr) {
                double v = 0;
                while (values >> v) {
                    table->values.push_back(v);
                }
                continue;
            }
            EnhReferenceCase& c = all.cases.back();
            // Each pixel row holds eight inputs, then the expected output and its tolerance, so
            // the three vectors grow in step.
            for (int32_t k = 0; k < 8; ++k) {
                double v = 0;
                values >> v;
                c.inputs.push_back(v);
            }
            int32_t expected = 0;
            int32_t tolerance = 0;
            values >> expected >> tolerance;
            c.expected.push_back(expected);
            c.tolerance.push_back(tolerance);
        }
        return all;
    }();
    return data;
}

}  // namespace

const std::map<std::string, EnhTableCase>& enhTableCases() {
    return reference().tables;
}

const std::vector<EnhReferenceCase>& enhReferenceCases() {
    return reference().cases;
}

}  // namespace vrk::qz::test
