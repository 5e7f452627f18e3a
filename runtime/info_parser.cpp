// Strict reader of a library's metadata text. Every line must be exactly what the grammar allows: the
// sections in their order, counts that match the lines that follow, decimal numbers without sign or
// leading zeros, no blanks but the one that ends a pragma without value, a line feed after every line.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

#include "rs/error.h"
#include "rs/info.h"

namespace rs {

bool ScriptInfo::is_object_variable(size_t index) const {
  // The binary search needs object_slots in ascending order, which parse_info enforces. With slots
  // 2 and 5, index 3 gives false.
  return std::binary_search(object_slots.begin(), object_slots.end(), static_cast<uint32_t>(index));
}

namespace {

// Hands out the text line by line and keeps the line number that fail() puts in its messages. It
// stores views only, so the text and the library name must outlive it, and a returned line must be
// copied to outlast the text.
class LineReader {
 public:
  LineReader(std::string_view text, std::string_view library) : text_(text), library_(library) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw Error(std::string(library_) + ": .rs.info line " + std::to_string(line_) + ": " + what);
  }

  // The next line, without its line feed. `what` says what was expected, for a truncated text.
  std::string_view next(std::string_view what) {
    // Counted before the checks, so that their errors name the line being read and line()
    // afterwards gives the 1-based number of the line just returned.
    ++line_;
    if (position_ >= text_.size()) fail("the text ends where " + std::string(what) + " was expected");
    const size_t end = text_.find('\n', position_);
    // Refusing an unterminated line keeps position_ just past a line feed, so it can never step
    // beyond text_.size() and at_end() can compare for equality.
    if (end == std::string_view::npos) fail("the last line has no line feed");
    std::string_view line = text_.substr(position_, end - position_);
    position_ = end + 1;
    // Bytes 0x20 to 0x7e pass. A carriage return (0x0d) does not, so a text with CRLF line ends
    // fails on its first line.
    for (char c : line)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
        fail("a control or non-ASCII character in \"" + printable(line) + "\"");
    return line;
  }

  bool at_end() const { return position_ == text_.size(); }
  uint32_t line() const { return line_; }

  // Puts one '?' in place of each refused byte, so a quoted line stays on one line of the message
  // and keeps its length.
  static std::string printable(std::string_view line) {
    std::string out;
    for (char c : line) out += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) ? '?' : c;
    return out;
  }

 private:
  std::string_view text_;
  std::string_view library_;
  size_t position_ = 0;
  uint32_t line_ = 0;
};

bool parse_number(std::string_view digits, uint32_t& value) {
  // One spelling per value is what lets format_info restore the text with std::to_string: "0"
  // passes, "00" and "07" do not.
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  // Digits alone do not prove that the number fits: 4294967296 gets this far, and from_chars
  // reports it as out of range for uint32_t.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return error == std::errc() && end == digits.data() + digits.size();
}

bool is_identifier(std::string_view name) {
  // The cast matters: passing a negative char to the <cctype> functions is undefined.
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// "key: N", returning N.
uint32_t read_count(LineReader& reader, std::string_view key) {
  const std::string expected = std::string(key) + ": N";
  const std::string_view line = reader.next("\"" + expected + "\"");
  const std::string prefix = std::string(key) + ": ";
  uint32_t count = 0;
  // substr cuts short at the end of the line, so a line shorter than the prefix compares unequal,
  // and the second substr runs only once the prefix is known to be there.
  if (line.substr(0, prefix.size()) != prefix || !parse_number(line.substr(prefix.size()), count))
    reader.fail("expected \"" + expected + "\", got \"" + LineReader::printable(line) + "\"");
  // Checked before any entry is read; 4096 itself still passes.
  if (count > 4096) reader.fail("a count of " + std::to_string(count) + " is beyond any library");
  return count;
}

constexpr uint32_t kKnownSignatureBits = kSigInput | kSigOutput | kSigX | kSigY | kSigByValue;

}  // namespace

// Reads the sections in their fixed order through one reader. Any deviation throws, so a caller
// gets either the complete ScriptInfo or none. Names and values are copied into strings, so the
// result does not depend on the text's lifetime.
ScriptInfo parse_info(std::string_view text, std::string_view library) {
  LineReader reader(text, library);
  ScriptInfo info;

  const uint32_t variables = read_count(reader, "exportVarCount");
  for (uint32_t i = 0; i < variables; ++i) {
    const std::string_view name = reader.next("a variable name");
    if (!is_identifier(name)) reader.fail("\"" + LineReader::printable(name) + "\" is not a variable name");
    if (std::find(info.variables.begin(), info.variables.end(), name) != info.variables.end())
      reader.fail("variable \"" + std::string(name) + "\" is listed twice");
    info.variables.emplace_back(name);
    // Stays parallel to variables: element i is the line that lists variable i.
    info.variable_lines.push_back(reader.line());
  }

  const uint32_t invokables = read_count(reader, "exportFuncCount");
  for (uint32_t i = 0; i < invokables; ++i) {
    const std::string_view entry = reader.next("an invokable entry");
    constexpr std::string_view helper = ".helper_";
    const bool takes_arguments = entry.substr(0, helper.size()) == helper;
    // ".helper_setup" is stored with the name "setup". Any other entry is tested whole, so one
    // with a dot elsewhere fails is_identifier.
    const std::string_view name = takes_arguments ? entry.substr(helper.size()) : entry;
    if (!is_identifier(name)) reader.fail("\"" + LineReader::printable(entry) + "\" is not an invokable entry");
    // Compares bare names, because invoke() looks invokables up by them: "setup" and
    // ".helper_setup" cannot both be listed.
    for (const Invokable& known : info.invokables)
      if (known.name == name) reader.fail("invokable \"" + std::string(name) + "\" is listed twice");
    info.invokables.push_back({std::string(entry), std::string(name), takes_arguments, reader.line()});
  }

  const uint32_t kernels = read_count(reader, "exportForEachCount");
  if (kernels == 0) reader.fail("the kernel list must hold at least the slot of root");
  for (uint32_t i = 0; i < kernels; ++i) {
    const std::string_view line = reader.next("a kernel \"SIGNATURE - NAME\"");
    const size_t dash = line.find(" - ");
    KernelSlot slot;
    // The npos test must come first, since the other two cut the line at dash. "35 - root" gives
    // signature 35 and name "root".
    if (dash == std::string_view::npos || !parse_number(line.substr(0, dash), slot.signature) ||
        !is_identifier(line.substr(dash + 3)))
      reader.fail("expected a kernel \"SIGNATURE - NAME\", got \"" + LineReader::printable(line) + "\"");
    slot.name = std::string(line.substr(dash + 3));
    slot.line = reader.line();
    if (i == 0 && slot.name != "root") reader.fail("kernel slot 0 must be root, not \"" + slot.name + "\"");
    if (i > 0 && slot.signature == 0) reader.fail("only root may be absent (signature 0)");
    // The known bits add up to 59, so 35 (32 + 2 + 1) passes while 4 or 64 is refused.
    if (slot.signature & ~kKnownSignatureBits)
      reader.fail("signature " + std::to_string(slot.signature) + " has bits this runtime does not know");
    for (const KernelSlot& known : info.kernels)
      if (known.name == slot.name) reader.fail("kernel \"" + slot.name + "\" is listed twice");
    info.kernels.push_back(std::move(slot));
  }

  const std::string_view reduce = reader.next("\"exportReduceCount: 0\"");
  if (reduce != "exportReduceCount: 0")
    reader.fail("expected \"exportReduceCount: 0\" (reduction kernels are not supported), got \"" +
                LineReader::printable(reduce) + "\"");

  const uint32_t slots = read_count(reader, "objectSlotCount");
  for (uint32_t i = 0; i < slots; ++i) {
    const std::string_view line = reader.next("an object slot");
    uint32_t index = 0;
    if (!parse_number(line, index)) reader.fail("expected an export index, got \"" + LineReader::printable(line) + "\"");
    if (index >= info.variables.size())
      reader.fail("object slot " + std::to_string(index) + " names no exported variable");
    // Equality is refused too, which rules out duplicates: after 1 and 3, another 3 fails.
    // is_object_variable searches on the strength of this order.
    if (!info.object_slots.empty() && index <= info.object_slots.back())
      reader.fail("object slots must ascend");
    info.object_slots.push_back(index);
  }

  const uint32_t pragmas = read_count(reader, "pragmaCount");
  for (uint32_t i = 0; i < pragmas; ++i) {
    const std::string_view line = reader.next("a pragma \"KEY - VALUE\"");
    // The first separator splits the line, so a value may contain another one: "a - b - c" gives
    // key "a" and value "b - c". "a - " gives an empty value, but "a -" is refused.
    const size_t dash = line.find(" - ");
    if (dash == std::string_view::npos || !is_identifier(line.substr(0, dash)))
      reader.fail("expected a pragma \"KEY - VALUE\", got \"" + LineReader::printable(line) + "\"");
    const std::string_view value = line.substr(dash + 3);
    if (!value.empty() && (value.front() == ' ' || value.back() == ' '))
      reader.fail("a pragma value must not start or end with a blank");
    info.pragmas.emplace_back(std::string(line.substr(0, dash)), std::string(value));
  }

  const std::string_view threadable = reader.next("\"isThreadable: yes\" or \"isThreadable: no\"");
  if (threadable == "isThreadable: yes")
    info.threadable = true;
  else if (threadable != "isThreadable: no")
    reader.fail("expected \"isThreadable: yes\" or \"isThreadable: no\", got \"" + LineReader::printable(threadable) + "\"");
  if (!reader.at_end()) {
    // Called to move the line number on to the surplus line. It may throw its own error if that
    // line is malformed; otherwise the next statement does.
    reader.next("nothing");
    reader.fail("text after \"isThreadable\"");
  }
  return info;
}

}  // namespace rs
