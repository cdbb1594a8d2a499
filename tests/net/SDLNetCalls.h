#pragma once
// Every NET_Init and NET_Quit made in the network tests' program, the kit's own included, passes
// through SDLNetCalls.cpp on its way to SDL3_net: a test counts them, and can make the next
// NET_Quit of one thread slower, as a busy machine would.

namespace OrvalithTest {

int netInitCalls();
int netQuitCalls();
// The next NET_Quit made on the calling thread first waits ms.
void slowNextNetQuitOnThisThread(int ms);

}  // namespace OrvalithTest
