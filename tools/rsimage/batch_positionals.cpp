// Implements settle_batch() of batch_positionals.h: the words are taken in the order they were given,
// whichever field the parser put them in, so that a batch reads its inputs in the order they are named.
#include "batch_positionals.h"

#include "missing_word.h"

#include <utility>
#include <variant>

namespace rsimage_tool {
namespace {

const char* command_name(const Request& request) {
  if (std::holds_alternative<EncodeRequest>(request)) return "encode";
  if (std::holds_alternative<BlurRequest>(request)) return "blur";
  return "grade";
}

}  // namespace

std::optional<std::string> settle_batch(Request& request, const std::vector<std::string>& more, CommonOptions& common) {
  // The words in order, IN first, each with its name in the single-file form.
  std::vector<std::pair<const char*, std::string*>> named;
  if (auto* r = std::get_if<EncodeRequest>(&request)) named = {{"IN", &r->input}, {"OUT", &r->output}};
  if (auto* r = std::get_if<BlurRequest>(&request)) named = {{"IN", &r->input}, {"OUT", &r->output}};
  auto* grade = std::get_if<GradeRequest>(&request);
  if (grade) named = {{"IN", &grade->input}, {"CUBE", &grade->cube}, {"OUT", &grade->output}};
  if (named.empty()) return std::nullopt;
  if (!common.output_dir) {
    std::vector<std::string> names, given;
    for (const auto& [name, word] : named) {
      names.push_back(name);
      if (!word->empty()) given.push_back(*word);
    }
    if (given.size() < names.size()) return missing_word(command_name(request), names, given);
    if (!more.empty()) return "unexpected argument '" + more.front() + "' (several inputs need --output-dir DIR)";
    return std::nullopt;
  }
  std::vector<std::string> words;
  for (const auto& [name, word] : named)
    if (!word->empty()) words.push_back(*word);
  words.insert(words.end(), more.begin(), more.end());
  // Every file of a batch is read on its own, and standard input can be read only once.
  for (const std::string& word : words)
    if (word == "-") return "standard input ('-') is no input of a batch (--output-dir): name the files";
  if (grade) {
    grade->cube = words.front();
    words.erase(words.begin());
    if (words.empty()) return "a batch of grade needs CUBE and then at least one IN";
  }
  common.inputs = std::move(words);
  return std::nullopt;
}

}  // namespace rsimage_tool
