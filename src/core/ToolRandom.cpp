#include "core/ToolPIMPL.h"

namespace Orvalith {

namespace {

// Scales a 32-bit output into the closed range 0..1 (0xFFFFFFFF gives exactly 1.0).
constexpr double kRealScale = 1.0 / 4294967295.0;

constexpr uint32_t kGolden = 0x9E3779B9u;

// Fills n words from one seed: the first three from the seed and the golden ratio, every later
// one from the two words three and two places before it.
void fillSeedTable(uint32_t* q, uint32_t n, uint32_t seed) {
    q[0] = seed;
    q[1] = seed + kGolden;
    q[2] = seed + kGolden + kGolden;
    for (uint32_t i = 3; i < n; ++i) q[i] = q[i - 3] ^ q[i - 2] ^ kGolden ^ i;
}

}  // namespace

void Tool::randSeedMWC(unsigned int seed) {
    // The carry keeps its running value across seedings.
    SpinGuard guard(pImpl->cmwcLock);
    fillSeedTable(pImpl->cmwcQ, 4096, seed);
    pImpl->cmwcIndex = 4095;
}

unsigned int Tool::randMWC() {
    PIMPL& p = *pImpl;
    SpinGuard guard(p.cmwcLock);
    p.cmwcIndex = (p.cmwcIndex + 1) & 4095;
    uint64_t t = static_cast<uint64_t>(p.cmwcQ[p.cmwcIndex]) * 18705u + p.cmwcCarry;
    p.cmwcCarry = static_cast<uint32_t>(t >> 32);
    p.cmwcQ[p.cmwcIndex] = 0xFFFFFFFEu - static_cast<uint32_t>(t);
    return p.cmwcQ[p.cmwcIndex];
}

double Tool::randRealMWC() { return randMWC() * kRealScale; }

void Tool::randSeedWELL(unsigned int seed, unsigned int* state) {
    if (!state) {
        state = pImpl->wellState;
        pImpl->wellIndex = 0;
    }
    fillSeedTable(state, 16, seed);
}

unsigned int Tool::randWELL(unsigned int* index, unsigned int* state) {
    uint32_t* s = state ? state : pImpl->wellState;
    uint32_t& k = index ? *index : pImpl->wellIndex;
    k &= 15;  // a caller's index may hold anything; never step outside the 16 words

    uint32_t a = s[k];
    uint32_t c = s[(k + 13) & 15];
    uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(k + 9) & 15];
    c ^= c >> 11;
    a = s[k] = b ^ c;
    uint32_t d = a ^ ((a << 5) & 0xDA442D24u);
    k = (k + 15) & 15;
    a = s[k];
    s[k] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    return s[k];
}

double Tool::randRealWELL(unsigned int* index, unsigned int* state) { return randWELL(index, state) * kRealScale; }

unsigned int Tool::randSeedPCG(uint64_t initState, uint64_t initSeq, uint64_t* state, uint64_t* inc) {
    uint64_t& s = state ? *state : pImpl->pcgState;
    uint64_t& i = inc ? *inc : pImpl->pcgInc;
    s = 0;
    i = (initSeq << 1u) | 1u;
    randPCG(&s, &i);
    s += initState;
    return randPCG(&s, &i);
}

unsigned int Tool::randPCG(uint64_t* state, uint64_t* inc) {
    uint64_t& s = state ? *state : pImpl->pcgState;
    const uint64_t i = inc ? *inc : pImpl->pcgInc;
    uint64_t old = s;
    s = old * 6364136223846793005ULL + i;
    uint32_t x = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    uint32_t r = static_cast<uint32_t>(old >> 59u);
    return (x >> r) | (x << ((32u - r) & 31u));
}

double Tool::randRealPCG() { return randPCG(nullptr, nullptr) * kRealScale; }

}  // namespace Orvalith
