#pragma once
// The two ways the kit makes the files it writes, for a test to run its cases both ways: unnamed
// until whole where the file system offers it (as where the tests run), or under a name of the
// kit's from the start, as on a file system that does not.

#include "core/SafeFile.h"

namespace OrvalithTest {

struct Making {
    const char* name;
    bool named;
};

inline constexpr Making kMakings[] = {{"Unnamed", false}, {"NamedFromTheStart", true}};

// Makes files as `making` says for as long as it lives.
class MakingFiles {
public:
    explicit MakingFiles(const Making& making) { Orvalith::Internal::refuseUnnamedFiles(making.named); }
    ~MakingFiles() { Orvalith::Internal::refuseUnnamedFiles(false); }
    MakingFiles(const MakingFiles&) = delete;
    MakingFiles& operator=(const MakingFiles&) = delete;
};

}  // namespace OrvalithTest
