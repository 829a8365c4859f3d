#pragma once

#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <string>
#include <vector>

namespace vrk::qz::testing {

// A fixture that collects the library's error traces, "routine: message",
// for the test's duration and puts the previous callback back afterwards.
class TraceRecordingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        traces().clear();
        m_previous = QZ_SetupErrorTraceCallback(record);
    }
    void TearDown() override { QZ_SetupErrorTraceCallback(m_previous); }

    static std::vector<std::string>& traces() {
        static std::vector<std::string> recorded;
        return recorded;
    }

  private:
    static void record(const char* routine, const char* message) {
        traces().push_back(std::string(routine) + ": " + message);
    }

    QZ_ErrorTraceCallback m_previous = nullptr;
};

}  // namespace vrk::qz::testing
