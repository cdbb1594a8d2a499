// Temporary stand-ins until the tool family lands.
#include <Orvalith/Tool.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

#include "core/ObjectModel.h"

namespace Orvalith {

class Tool::PIMPL : public PIMPL_B {};
Tool::Tool() : pImpl(new (std::nothrow) PIMPL()) {}
Tool::~Tool() { delete pImpl; }
int Tool::info(int) { return 1; }
bool Tool::getDateStamp(String& out) {
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    char buffer[32];
    strftime(buffer, sizeof buffer, "%a %b %e %H:%M:%S %Y", &tmv);
    out = buffer;
    return true;
}
bool Tool::dirCreate(const String& path) {
    // Only the part before the last '/' counts: "a/b/c.txt" makes "a" and then "a/b", while a path
    // without a directory succeeds at once.
    String dir = path.substr(0, path.find_last_of('/') == String::npos ? 0 : path.find_last_of('/'));
    // Starting at 1 skips a leading '/'. The results of mkdir are ignored because a directory may
    // exist already; the stat below decides.
    for (size_t i = 1; i <= dir.size(); ++i)
        if (i == dir.size() || dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0755);
    struct stat st;
    return dir.empty() || (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}
String Internal::getCPUNameString() { return String(); }
// Never returns, so callers may use a pointer right after testing it for null.
[[noreturn]] void Internal::fatalError(const char* text, const char*, int) {
    fprintf(stderr, "FATAL ERROR: %s\n", text);
    std::exit(1);
}

}  // namespace Orvalith
