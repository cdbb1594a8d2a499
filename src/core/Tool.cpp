/*
 * Sets up and tears down the state shared by Tool's operations: the base64 decoding table and the
 * random generators, which are seeded as soon as that state exists.
 */
#include "core/ToolPIMPL.h"

#include "core/Internal.h"

#include <Orvalith/Log.h>
#include <Orvalith/Main.h>

#include <SDL3/SDL_timer.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace Orvalith {

Tool::PIMPL::PIMPL() : base64Alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") {
    std::memset(cmwcQ, 0, sizeof cmwcQ);
    // Every byte becomes 0xFF, which reads as -1 in int8_t; the loop then gives 'A' 0 and '/' 63.
    std::memset(base64Value, -1, sizeof base64Value);
    for (size_t i = 0; i < base64Alphabet.size(); ++i)
        base64Value[static_cast<unsigned char>(base64Alphabet[i])] = static_cast<int8_t>(i);
}

Tool::PIMPL::~PIMPL() = default;

Tool::Tool() : pImpl(new (std::nothrow) PIMPL) {
    // The tool is built before the log exists, so there is nobody to report to but the user.
    if (!pImpl) Internal::fatalError("Out of memory for Tool allocation.");

    randSeedMWC(static_cast<unsigned int>(SDL_GetTicks()));
    // The null pointers here and below select the generator state inside pImpl.
    randSeedWELL(static_cast<unsigned int>(SDL_GetTicks()), nullptr);
    randSeedPCG(SDL_GetTicks(), static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)), nullptr, nullptr);
}

Tool::~Tool() { delete pImpl; }

int Tool::info(int) { return dumpStatelessService("\n[Tool Interface] Info:\n"); }

}  // namespace Orvalith
