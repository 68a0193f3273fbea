/*
 * Gives a test a uniquely named folder under the system's temporary directory and deletes it when
 * the object is destroyed. The free functions read and write whole files as raw bytes and fetch
 * permission bits.
 */
#include "tests/configfile/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace korva::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "korva_configfile_XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so the buffer must be writable and holds the real
    // folder name only after success.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a folder from " + pattern);
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // A test may have made the folder read-only.
    std::error_code ignored;
    // Deleting entries needs write and search permission on the folder itself. The error_code
    // overloads keep a failure from throwing out of the destructor.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::set<std::string> TempFolder::Names() const {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(path_))
        names.insert(entry.path().filename().string());
    return names;
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.good())
        throw std::runtime_error("cannot write " + path.string());
}

fs::perms PermissionsOf(const fs::path& path) {
    return fs::status(path).permissions();
}

} // namespace korva::test
