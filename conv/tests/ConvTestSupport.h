#pragma once

#include <gtest/gtest.h>

// Every test starts from the library state of a fresh process.
void resetConvLibrary();

class ConvLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override { resetConvLibrary(); }
    void TearDown() override { resetConvLibrary(); }
};
