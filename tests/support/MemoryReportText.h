#pragma once
// The memory manager's report as it prints it: its title, its closing rule, and the block it puts
// before the report when destroy() comes while the facade still exists.

#include <string>

namespace OrvalithTest {

inline const std::string kReportTitle = "\n========================== CMem Report ==========================\n";
inline const std::string kReportEnd = "================================================================\n";
inline const std::string kInvalidShutdownBlock =
    "\n ****************************** CRITICAL ERROR *******************************\n"
    " * Invalid shutdown sequence detected.                                       *\n"
    " * CMem::destroy() was invoked before Main::Terminate().                     *\n"
    " * Program execution beyond this point is undefined and may crash.           *\n"
    " *****************************************************************************\n";

}  // namespace OrvalithTest
