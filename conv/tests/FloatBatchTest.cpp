// How a float convolution is cut up for the pool: how many helpers its work
// is worth, and the staging stripes a band of a filter's rows must wait for.
#include <gtest/gtest.h>

#include <vector>

#include "FloatBatch.h"
#include "InputStaging.h"

namespace {

using vrk::conv::floatHelpers;
using vrk::conv::StagingJob;
using vrk::conv::stripesRead;

// One row of the helper table: every descriptor in the batch gets the same rows, rowLength and
// side, and helpers is the count floatHelpers must return for all the workers together.
struct WorkCase {
    const char* what;
    int32_t workers;
    int32_t rows;
    int32_t rowLength;
    int32_t side;
    int32_t helpers;
};

TEST(FloatBatchTest, HelpersFollowTheWorkNotTheNumberOfFilters) {
    // Equal filter counts can need different helpers: eight side-3 filters on 512 by 512 expect 1,
    // eight side-7 filters expect 7, and a single side-3 filter expects 0.
    const WorkCase cases[] = {
        {"one small filter", 1, 512, 512, 3, 0},
        {"a restoration's pair of small filters", 2, 392, 616, 3, 1},
        {"eight small filters", 8, 512, 512, 3, 1},
        {"eight filters on a small tile", 8, 80, 80, 15, 1},
        {"one filter in two halves", 2, 256, 512, 15, 6},
        {"eight middle filters", 8, 512, 512, 7, 7},
    };
    for (const WorkCase& c : cases) {
        std::vector<ConvWorkDescriptor> descriptors(c.workers);
        for (ConvWorkDescriptor& d : descriptors) {
            d.rows = c.rows;
            d.rowLength = c.rowLength;
            d.side = c.side;
        }
        EXPECT_EQ(floatHelpers(descriptors.data(), c.workers), c.helpers) << c.what;
    }
}

// stripes is a mask with one bit per staging stripe, lowest bit first. topRow places the band
// within the image: with topRow 256, band rows 0 to 16 expect stripes 3 and 4 (0b11000).
struct StripeCase {
    const char* what;
    int32_t topRow;
    int32_t first;
    int32_t end;
    uint32_t stripes;
};

TEST(FloatBatchTest, ABandWaitsForEveryStripeItReadsAndNoOther) {
    // 512 image rows staged as 528, in 8 stripes of 66 rows.
    const StagingJob staging{nullptr, nullptr, 512, 512, 17, kStageFormatU16};
    // Moving end from 50 to 51 adds bit 1, so a one-row change at a stripe edge must show in the
    // mask.
    const StripeCase cases[] = {
        {"the top band", 0, 0, 50, 0b1},
        {"a row more reaches into the second stripe (a column offset of a row)", 0, 0, 51, 0b11},
        {"a band's first row reads the row above it (a negative column offset)", 0, 65, 100, 0b11},
        {"within one stripe", 0, 66, 100, 0b10},
        {"the bottom band", 0, 448, 512, 0b11000000},
        {"the second half of a filter's rows", 256, 0, 16, 0b11000},
        {"everything", 0, 0, 512, 0xff},
    };
    for (const StripeCase& c : cases) {
        EXPECT_EQ(stripesRead(staging, 8, c.topRow, c.first, c.end), c.stripes) << c.what;
    }
}

}  // namespace
