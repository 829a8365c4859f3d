/*
 * Reads the reference table once, on the first call, into a static list that every later call
 * returns. A line starting with "case" opens a new case from its header figures. Each other line
 * adds one pixel to the latest case: eight responses, three expected values and three tolerances.
 * If the file cannot be opened, nothing is read and the list is empty.
 */
#include "OrientReference.h"

#include <fstream>
#include <sstream>

namespace vrk::qz::test {

const std::vector<OrientReferenceCase>& orientReferenceCases() {
    static const std::vector<OrientReferenceCase> cases = [] {
        std::vector<OrientReferenceCase> all;
        std::ifstream file(QZ_ORIENT_TEST_DATA "orientation_reference.txt");
        std::string line;
        while (std::getline(file, line)) {
            std::istringstream in(line);
            std::string word;
            in >> word;
            if (word == "case") {
                OrientReferenceCase c;
                // Flags are read as whole numbers; any nonzero value becomes true.
                int32_t floats = 0;
                int32_t nph = 0;
                in >> c.form >> c.filter >> floats >> c.oriMode >> c.par[0] >> c.par[1] >>
                    c.par[2] >> c.norm >> c.maxAbs >> c.rotation >> c.shape >> nph >> c.rows >>
                    c.cols;
                c.floats = floats != 0;
                c.nph = nph != 0;
                all.push_back(c);
                continue;
            }
            OrientReferenceCase& c = all.back();
            std::istringstream values(line);
            // A short line still pushes all fourteen values, with the missing ones as 0.
            for (int32_t k = 0; k < 8; ++k) {
                double v = 0;
                values >> v;
                c.responses.push_back(v);
            }
            for (int32_t k = 0; k < 3; ++k) {
                int32_t v = 0;
                values >> v;
                c.expected.push_back(v);
            }
            for (int32_t k = 0; k < 3; ++k) {
                int32_t v = 0;
                values >> v;
                c.tolerance.push_back(v);
            }
        }
        return all;
    }();
    return cases;
}

}  // namespace vrk::qz::test
