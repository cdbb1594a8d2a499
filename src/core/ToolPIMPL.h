#pragma once
// Private part of Tool, shared by the files that implement its operations.

#include <Orvalith/Tool.h>

#include "core/ObjectModel.h"
#include "core/SpinLock.h"

#include <cstdint>

namespace Orvalith {

class Tool::PIMPL : public PIMPL_B {
public:
    PIMPL();
    ~PIMPL() override;

    // Complementary multiply-with-carry generator. The network server draws its login challenges
    // from it on its own thread while the application keeps using it, so its steps are locked.
    SpinLock cmwcLock;
    uint32_t cmwcQ[4096];
    uint32_t cmwcCarry = 362436;
    uint32_t cmwcIndex = 4095;

    // WELL512 generator.
    uint32_t wellState[16] = {0};
    uint32_t wellIndex = 0;

    // PCG32 stream.
    uint64_t pcgState = 0x853c49e6748fea9bULL;
    uint64_t pcgInc = 0xda3e39cb94b95bdbULL;

    // Standard base64 alphabet and its inverse (-1 for bytes outside it), so that decoding long
    // level data costs one lookup per character.
    String base64Alphabet;
    int8_t base64Value[256];
};

}  // namespace Orvalith
