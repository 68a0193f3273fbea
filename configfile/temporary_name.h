#pragma once
// The name of the temporary file a write fills beside the file before it takes the file's place.

#include <string>
#include <string_view>

namespace korva {

// The longest file name any of the file systems written to takes, in bytes. Linux's FAT and
// exFAT drivers report 1530 (255 characters of up to 6 bytes) but refuse names over 255 bytes.
inline constexpr long kLongestNameTaken = 255;

// mkostemp's pattern for a temporary beside fileName, on a file system whose name limit
// (pathconf's _PC_NAME_MAX, 0 or less when unknown) is nameMax: a dot, the name cut so that
// the whole stays within the limit and 255 bytes, and six X. The cut never splits a UTF-8
// character (exFAT refuses a name that is not valid UTF-8); a name that is no UTF-8 is cut
// where it must, short of a sequence it would leave incomplete.
std::string TemporaryPattern(std::string_view fileName, long nameMax);

} // namespace korva
