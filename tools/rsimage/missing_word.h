// Which word of a command was left out. The parser fills a command's words in order, so with one missing
// it calls the last one missing ("grade in.png out.png": OUT), though people more often forget an input
// than the output. A last word that names no file is taken as the output the user meant, and the word
// missing is then the input before it.
#pragma once

#include <string>
#include <vector>

namespace rsimage_tool {

// `names` are the command's words in order, the output last ("IN", "CUBE", "OUT"); `given` the words
// the user gave, fewer than `names`. The message that names what is missing, such as "CUBE is required
// ('out.png' is no file, so it reads as OUT: rsimage grade IN CUBE OUT)".
std::string missing_word(const std::string& command, const std::vector<std::string>& names,
                         const std::vector<std::string>& given);

}  // namespace rsimage_tool
