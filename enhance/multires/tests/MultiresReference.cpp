/*
 * Reads the reference file once, on the first request, into a static list of cases. Each case
 * comes from three lines: a header whose first word is the kind and whose remaining numbers are
 * the parameters, then an input line, then an expected line. referenceCases returns copies of the
 * cases of one kind.
 */
#include "MultiresReference.h"

#include <fstream>
#include <map>
#include <sstream>

namespace vrk::qz::test {
namespace {

// Reading stops at the first token that is not a number, so anything after it is dropped.
std::vector<double> numbers(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> values;
    double v = 0;
    while (in >> v) {
        values.push_back(v);
    }
    return values;
}

const std::vector<ReferenceCase>& allCases() {
    // Built on the first call only; a file that cannot be opened gives an empty list.
    static const std::vector<ReferenceCase> cases = [] {
        std::vector<ReferenceCase> all;
        std::ifstream file(QZ_MULTIRES_TEST_DATA "multires_reference.txt");
        std::string header, input, expected;
        // A trailing group of fewer than three lines is not turned into a case.
        while (std::getline(file, header) && std::getline(file, input) &&
               std::getline(file, expected)) {
            ReferenceCase c;
            std::istringstream words(header);
            words >> c.kind;
            double p = 0;
            while (words >> p) {
                c.parameters.push_back(p);
            }
            c.input = numbers(input);
            c.expected = numbers(expected);
            all.push_back(std::move(c));
        }
        return all;
    }();
    return cases;
}

}  // namespace

std::vector<ReferenceCase> referenceCases(const std::string& kind) {
    std::vector<ReferenceCase> selected;
    for (const ReferenceCase& c : allCases()) {
        if (c.kind == kind) {
            selected.push_back(c);
        }
    }
    return selected;
}

}  // namespace vrk::qz::test
