#pragma once

#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>
#include <vrk_test/PrivateDirectory.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace vrk::qz::testing {

inline std::vector<std::pair<std::string, std::string>>& traces() {
    static std::vector<std::pair<std::string, std::string>> recorded;
    return recorded;
}

inline void recordTrace(const char* routine, const char* message) {
    traces().emplace_back(routine, message);
}

inline const std::string kFilterDir = QZ_EXAMPLES_FILTER_DIR;

// Records the engine's traces and gives each test a directory of its own.
class ObjectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        traces().clear();
        QZ_SetupErrorTraceCallback(recordTrace);
        ASSERT_EQ(QZ_IEObjectCreate(&m_object), 0);
    }
    void TearDown() override {
        QZ_IEObjectDestroy(&m_object);
        QZ_SetupErrorTraceCallback(nullptr);
        QZ_SetupProgressCallback(nullptr);
        QZ_SetupPFTCallback(nullptr);
    }

    std::string path(const char* name) const { return (m_dir / name).string(); }

    static std::string fileText(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void writeText(const std::string& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }

    // A block's text as the engine writes it.
    static std::string blockText(int32_t id, const void* set) {
        char* text = nullptr;
        EXPECT_EQ(QZ_WriteParametersU(id, set, &text), 0);
        std::string copy = text == nullptr ? "" : text;
        std::free(text);
        return copy;
    }

    int32_t count() const {
        int32_t n = -1;
        EXPECT_EQ(QZ_IEObjectGetParameterCount(m_object, &n), 0);
        return n;
    }

    std::vector<int32_t> ids() const {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < count(); ++i) {
            int32_t id = 0;
            void* set = nullptr;
            EXPECT_EQ(QZ_IEObjectGetParameter(m_object, i, &id, &set), 0);
            out.push_back(id);
        }
        return out;
    }

    static std::string lastTrace() { return traces().empty() ? "" : traces().back().second; }

    vrk::test::PrivateDirectory m_dir{"qzrestore-objects"};
    IEObject* m_object = nullptr;
};

}  // namespace vrk::qz::testing
