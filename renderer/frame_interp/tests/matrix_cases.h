/*
 * Loads reference matrices from a text file and compares float results with them. Each line holds
 * a kind, a name and then plain numbers. A test asks for one kind and takes the numbers off each
 * case in the order in which they were written.
 */
#pragma once
// Reader of the float64 reference cases written by make_matrix_cases.py and the comparisons the tests share.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <glm/glm.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace PRISMO::test {

// One line of the file with a read position. Each take moves the position on, so calls must follow
// the order of the file; reading past the end throws instead of returning a made-up number.
struct MatrixCase {
    std::string kind;
    std::string name;
    std::vector<double> values;
    size_t next = 0;

    double take() { return values.at(next++); }
    glm::mat4 mat4() {
        glm::mat4 m;
        // The first index is the row in these tests, so a translation sits in m[3].
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) m[r][c] = float(take());
        return m;
    }
    glm::vec4 vec4() {
        glm::vec4 v;
        for (int i = 0; i < 4; i++) v[i] = float(take());
        return v;
    }
    glm::vec3 vec3() {
        glm::vec3 v;
        for (int i = 0; i < 3; i++) v[i] = float(take());
        return v;
    }
};

inline std::vector<MatrixCase> loadMatrixCases(const std::string& kind) {
    // A file that cannot be opened gives an empty list and no error, which is why the tests check
    // for a minimum number of cases.
    std::ifstream in(MATRIX_CASES_FILE);
    std::vector<MatrixCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        MatrixCase c;
        words >> c.kind >> c.name;
        for (double v; words >> v;) c.values.push_back(v);
        if (c.kind == kind) cases.push_back(c);
    }
    return cases;
}

// Within 1e-5 relative to the element's size (at least 1), the precision float32 arithmetic leaves.
inline ::testing::AssertionResult nearlyEqual(const glm::mat4& got, const glm::mat4& want, float tolerance = 1e-5f) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            float limit = tolerance * std::max(1.0f, std::abs(want[r][c]));
            // Written as a negated "within the limit" so that a NaN, for which every such
            // comparison is false, is reported as a failure.
            if (!(std::abs(got[r][c] - want[r][c]) <= limit))
                return ::testing::AssertionFailure()
                       << "element [" << r << "][" << c << "] " << got[r][c] << " expected " << want[r][c];
        }
    return ::testing::AssertionSuccess();
}

template <int N>
::testing::AssertionResult nearlyEqual(const glm::vec<N, float>& got, const glm::vec<N, float>& want,
                                       float tolerance = 1e-5f) {
    for (int i = 0; i < N; i++) {
        // An expected 200 allows an error of 0.002, while an expected 0.01 still allows 0.00001.
        float limit = tolerance * std::max(1.0f, std::abs(want[i]));
        if (!(std::abs(got[i] - want[i]) <= limit))
            return ::testing::AssertionFailure() << "component " << i << " " << got[i] << " expected " << want[i];
    }
    return ::testing::AssertionSuccess();
}

}  // namespace PRISMO::test
