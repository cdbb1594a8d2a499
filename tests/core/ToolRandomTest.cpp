#include <Orvalith/Tool.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

using namespace Orvalith;

namespace {

class ToolRandomTest : public ::testing::Test {
protected:
    Tool tool;
};

// The published PCG32 demo output for state 42, stream 54.
const uint32_t kPcgReference[] = {0xa15c02b7u, 0x7b47f409u, 0xba1d3330u, 0x83d2f293u, 0xbfa4784bu, 0xcbed606eu};

}  // namespace

TEST_F(ToolRandomTest, PcgFollowsTheReferenceSequence) {
    uint64_t state = 1, inc = 1;
    EXPECT_EQ(tool.randSeedPCG(42, 54, &state, &inc), 0u);
    EXPECT_EQ(inc, 2u * 54u + 1u);
    for (uint32_t expected : kPcgReference) EXPECT_EQ(tool.randPCG(&state, &inc), expected);

    // The tool's own stream, seeded the same way, gives the same outputs; a caller's stream used in
    // between does not disturb it.
    tool.randSeedPCG(42, 54);
    uint64_t other = 0, otherInc = 0;
    tool.randSeedPCG(7, 9, &other, &otherInc);
    for (uint32_t expected : kPcgReference) {
        EXPECT_EQ(tool.randPCG(), expected);
        tool.randPCG(&other, &otherInc);
    }
}

TEST_F(ToolRandomTest, RealPcgReachesExactlyOne) {
    // Solve the seeding for the state whose XSH-RR output is all ones (bits 41..58 set).
    const uint64_t mul = 6364136223846793005ULL;
    uint64_t inverse = mul;  // Newton's iteration for the inverse modulo 2^64
    for (int i = 0; i < 6; ++i) inverse *= 2 - mul * inverse;
    ASSERT_EQ(mul * inverse, 1u);
    const uint64_t target = ((uint64_t(1) << 18) - 1) << 41;
    const uint64_t seq = 3, inc = 2 * seq + 1;
    const uint64_t initState = (target - inc) * inverse - inc;

    tool.randSeedPCG(initState, seq);
    EXPECT_EQ(tool.randRealPCG(), 1.0);

    tool.randSeedPCG(42, 54);
    for (int i = 0; i < 10000; ++i) {
        double r = tool.randRealPCG();
        ASSERT_GE(r, 0.0);
        ASSERT_LE(r, 1.0);
    }
}

TEST_F(ToolRandomTest, MwcSequenceAndCarry) {
    tool.randSeedMWC(12345);
    EXPECT_EQ(tool.randMWC(), 0xf2370371u);
    EXPECT_EQ(tool.randMWC(), 0x9ed7b4ecu);
    EXPECT_EQ(tool.randMWC(), 0x4b72b17bu);
    for (int i = 0; i < 5000; ++i) tool.randMWC();
    // Seeding again keeps the running carry, so the first output differs from the first run.
    tool.randSeedMWC(12345);
    EXPECT_EQ(tool.randMWC(), 0xf23c5478u);
    EXPECT_EQ(tool.randMWC(), 0x9ed7b4ecu);
    for (int i = 0; i < 1000; ++i) {
        double r = tool.randRealMWC();
        ASSERT_GE(r, 0.0);
        ASSERT_LE(r, 1.0);
    }
}

TEST_F(ToolRandomTest, WellSequenceAndIndexRules) {
    const uint32_t expected[] = {0xd09da85au, 0x468cbbebu, 0xb135f7a9u};

    unsigned int state[16];
    unsigned int index = 0;
    tool.randSeedWELL(12345, state);
    for (uint32_t e : expected) EXPECT_EQ(tool.randWELL(&index, state), e);

    // Seeding a caller's state leaves the caller's index where it was.
    unsigned int before = index;
    tool.randSeedWELL(12345, state);
    EXPECT_EQ(index, before);
    EXPECT_NE(before, 0u);

    // Seeding the own state resets the own index, wherever the generator had got to.
    for (int i = 0; i < 5; ++i) tool.randWELL();
    tool.randSeedWELL(12345);
    for (uint32_t e : expected) EXPECT_EQ(tool.randWELL(), e);

    for (int i = 0; i < 1000; ++i) {
        double r = tool.randRealWELL();
        ASSERT_GE(r, 0.0);
        ASSERT_LE(r, 1.0);
    }
}

TEST_F(ToolRandomTest, WellStaysInsideAForeignIndex) {
    unsigned int state[16];
    unsigned int index = 1000;  // never a valid index: must not read past the 16 words
    tool.randSeedWELL(1, state);
    tool.randWELL(&index, state);
    EXPECT_LT(index, 16u);
}

// The network server draws from the generator on its own thread: two threads drawing at once get
// exactly the outputs of one thread drawing them all, none lost and none repeated.
TEST(ToolRandomThreads, MwcStepsFromTwoThreadsAreNeitherLostNorRepeated) {
    constexpr int kEach = 20000;
    Tool reference;
    reference.randSeedMWC(1234);
    std::vector<uint32_t> expected(2 * kEach);
    for (uint32_t& v : expected) v = reference.randMWC();

    Tool shared;
    shared.randSeedMWC(1234);
    std::vector<uint32_t> first(kEach), second(kEach);
    auto draw = [&shared](std::vector<uint32_t>* out) {
        for (uint32_t& v : *out) v = shared.randMWC();
    };
    std::thread a(draw, &first), b(draw, &second);
    a.join();
    b.join();
    std::vector<uint32_t> got = first;
    got.insert(got.end(), second.begin(), second.end());
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}
