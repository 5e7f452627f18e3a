// Core type of the host API, shared by every layer (the application API and the library classes).
//
// Text from an input as a message quotes it.
#pragma once

#include <string>
#include <string_view>

namespace rsimage {

// `text` (a file name, a word read from a file, a value from the command line) made safe to print on a
// terminal: printable ASCII and well-formed UTF-8 stay as they are; control bytes (C0, DEL and the C1
// range U+0080..U+009F, whose U+009B starts an escape sequence on some terminals too) and every byte that
// is not part of well-formed UTF-8 become "\xHH", so that no escape sequence from a hostile file reaches
// the terminal. A backslash is kept as it is: printable(printable(t)) == printable(t), so a whole message
// can be made printable again where it is shown.
std::string printable(std::string_view text);

}  // namespace rsimage
