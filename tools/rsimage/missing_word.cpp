// Implements missing_word.h.
#include "missing_word.h"

#include <cstddef>
#include <filesystem>
#include <system_error>

namespace rsimage_tool {

// Builds the usage line, then blames the input before the output if exactly one word is missing
// and the last one given names no file; otherwise lists the unfilled names. `given` must be
// shorter than `names`.
std::string missing_word(const std::string& command, const std::vector<std::string>& names,
                         const std::vector<std::string>& given) {
  std::string usage = "rsimage " + command;
  for (const std::string& name : names) usage += " " + name;
  const size_t count = given.size();
  // With an error code exists() does not throw; a failed lookup counts as no file.
  std::error_code error;
  const bool last_is_output = count >= 1 && count + 1 == names.size() && given.back() != "-" &&
                              !std::filesystem::exists(given.back(), error);
  if (last_is_output && count >= 2)
    return names[count - 1] + " is required ('" + given.back() + "' is no file, so it reads as " + names.back() +
           ": " + usage + ")";
  // With nothing given for IN, CUBE and OUT this yields "IN, CUBE and OUT are required".
  std::string missing;
  for (size_t i = count; i < names.size(); ++i)
    missing += (i == count ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return missing + (names.size() - count > 1 ? " are" : " is") + " required (" + usage + ")";
}

}  // namespace rsimage_tool
