#include <Orvalith/Tool.h>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvalith;

namespace {

class ToolKitTest : public OrvalithTest::KitTest {};

}  // namespace

TEST_F(ToolKitTest, FacadeOwnsTheToolAndItsDump) {
    Tool* tool = kit->ITool();
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->info(0), 1);
    EXPECT_EQ(tool->info(-1), 1);  // the argument changes nothing
    std::string text = logText();
    const std::string dump = "\n[Tool Interface] Info:\n|  - Nothing to display\n\n";
    EXPECT_EQ(OrvalithTest::countOf(text, dump), 2u) << text;
}

TEST(ToolTest, InfoWithoutTheKitWritesNothing) {
    Tool tool;
    EXPECT_EQ(tool.info(0), 0);
}

TEST(ToolTest, ConstructionSeedsEveryGenerator) {
    // Unseeded, PCG would run on the same built-in constants in every tool and WELL512 on an
    // all-zero state, which only ever yields 0. The PCG stream is chosen by the tool's address.
    Tool a, b;
    bool pcgDiffers = false, wellNonZero = false;
    for (int i = 0; i < 8; ++i) {
        if (a.randPCG() != b.randPCG()) pcgDiffers = true;
        if (a.randWELL() != 0) wellNonZero = true;
    }
    EXPECT_TRUE(pcgDiffers);
    EXPECT_TRUE(wellNonZero);
}
