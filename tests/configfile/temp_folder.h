#pragma once
// A fresh folder per test, removed with everything in it afterwards, and whole-file helpers.

#include <filesystem>
#include <set>
#include <string>

namespace korva::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    std::set<std::string> Names() const; // the names of the entries in the folder

private:
    std::filesystem::path path_;
};

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
std::filesystem::perms PermissionsOf(const std::filesystem::path& path);

} // namespace korva::test
