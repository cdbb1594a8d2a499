#pragma once
// Running a check as a user file permissions apply to.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace OrvalithTest {

// Runs check as a user file permissions apply to: as root (whom they do not stop) in a child
// process that drops to nobody (65534) first. check's result, kCouldNotDrop when the child could
// not drop, or 255 when the child did not end normally.
constexpr int kCouldNotDrop = 20;
template <class Check>
int asUnprivilegedUser(Check check) {
    if (::geteuid() != 0) return check();
    const pid_t child = ::fork();
    if (child < 0) return 255;
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(kCouldNotDrop);
        ::_exit(check());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 255;
    return WEXITSTATUS(status);
}

}  // namespace OrvalithTest
