#pragma once
// A problem of an input file by its place, for scripts that sort problems by key rather than
// read lines: the file, the section and key it concerns, and what is wrong.

#include <string>

namespace korva {

struct FileProblem {
    std::string File;
    std::string Section; // empty: the problem is the whole file's
    std::string Key;     // empty: the problem is the whole section's or file's
    std::string What;    // without the file, section and key
};

} // namespace korva
