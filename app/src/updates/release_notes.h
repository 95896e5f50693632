#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pellora {

// At most this many lines and characters of release notes go into the update question.
inline constexpr std::size_t kReleaseNotesMaxLines = 12;
inline constexpr std::size_t kReleaseNotesMaxCharacters = 600;

// The release notes as the update question shows them: line ends unified, control characters
// and trailing white space removed, blank lines collapsed and trimmed, then cut to 12 lines and
// 600 characters (a character cut prefers to end before the last white space when that lies in
// the second half). A shortened text ends in "…". The empty text stands for no notes. Pure.
std::string clean_release_notes(std::string_view notes);

}  // namespace pellora
