/*
 * Builds the shared test image and links the timing loop to the report, keeping figure indexes in
 * contender order so that callers can pick them by position.
 */
#include "setup.h"

#include <thread>

namespace peers {

rsimage::Image forest_photo(const std::filesystem::path& corpus) {
  const rsimage::Image tile = rsimage::read_image(corpus / "path-2560x1600.jpg");
  rsimage::Image photo(tile.width * 2, tile.height * 2);
  for (uint32_t y = 0; y < photo.height; ++y) {
    // The modulo restarts the tile halfway down: with 1600 rows, row 1600 copies row 0 again.
    const auto source = tile.row(y % tile.height);
    auto row = photo.row(y);
    std::copy(source.begin(), source.end(), row.begin());
    std::copy(source.begin(), source.end(), row.begin() + tile.width);
  }
  return photo;
}

std::vector<size_t> measure(Report& report, const Setup& setup, const std::string& subject,
                            const std::vector<Contender>& contenders) {
  std::vector<std::vector<double>> seconds = interleave(contenders, setup.repetitions);
  std::vector<size_t> figures;
  for (size_t i = 0; i < contenders.size(); ++i)
    figures.push_back(report.figure(
        {subject, contenders[i].name, contenders[i].threads, contenders[i].megapixels, std::move(seconds[i])}));
  return figures;
}

void on_threads(unsigned count, const std::function<void(unsigned)>& task) {
  std::vector<std::jthread> threads;
  // Each jthread joins in its destructor, so leaving the function waits for every task, and a
  // timed run includes starting and joining the threads.
  for (unsigned i = 0; i < count; ++i) threads.emplace_back(task, i);
}

}  // namespace peers
