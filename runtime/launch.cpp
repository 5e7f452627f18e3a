// Launching a kernel: the grid and its checks, the cut into runs of cells of one row, and the calls of the
// expanded entry spread over the worker pool.
#include <algorithm>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "script_impl.h"
#include "worker_pool.h"

namespace rs {

namespace {

struct Run {
  uint32_t y, x1, x2;
};

struct Grid {
  Range x, y;
  uint32_t width, height;  // dimensions of the allocation that sets the grid
};

std::string describe(const Allocation& allocation) {
  return std::to_string(allocation.width()) + " x " + std::to_string(allocation.height());
}

// Every row of the grid in runs of `run` cells from its first one, the last run of a row what is left.
std::vector<Run> rows_in_runs(const Grid& grid, uint32_t run) {
  const uint64_t width = grid.x.end - grid.x.begin;
  std::vector<Run> runs;
  runs.reserve((grid.y.end - grid.y.begin) * ((width + run - 1) / run));
  for (uint32_t y = grid.y.begin; y < grid.y.end; ++y)
    for (uint32_t x = grid.x.begin; x < grid.x.end; x += std::min(run, grid.x.end - x))
      runs.push_back({y, x, x + std::min(run, grid.x.end - x)});
  return runs;
}

// The runtime's own run length. One thread takes whole rows: the fewest calls, and every run long enough
// for the kernels' widest lane groups. Several take whole rows too unless a row is longer than a fair
// share of the work, so that one-row launches (a list of lines, for instance) still spread over every
// thread the launch gets.
uint32_t default_run(const Grid& grid, unsigned threads) {
  const uint64_t width = grid.x.end - grid.x.begin;
  if (threads == 1) return static_cast<uint32_t>(width);
  const uint64_t cells = width * (grid.y.end - grid.y.begin);
  const uint64_t share = std::max<uint64_t>(1, cells / (uint64_t{threads} * 8));
  return static_cast<uint32_t>(std::clamp<uint64_t>(share, 1, width));
}

// The least work, in bytes of memory a launch reads and writes, worth a thread of its own: about 100 us
// of a core's streaming. Waking a worker and moving the data to its core costs tens of microseconds, and
// far more on a busy machine, where a woken worker may wait for a processor while its caller waits for
// the run the worker took; so a launch gets one more thread per such share, and a smaller one runs on its
// caller alone.
constexpr uint64_t kBytesPerThread = uint64_t{2} << 20;

unsigned threads_for_work(unsigned share, uint64_t cells, uint64_t cell_bytes) {
  const uint64_t shares = cells * cell_bytes / kBytesPerThread;
  return static_cast<unsigned>(std::clamp<uint64_t>(shares, 1, share));
}

// Test aid: random run lengths, empty and reversed runs among them, in random order.
std::vector<Run> random_cut(const Grid& grid, uint64_t seed) {
  uint64_t state = seed;
  auto next = [&state] {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  };
  std::vector<Run> runs;
  for (uint32_t y = grid.y.begin; y < grid.y.end; ++y) {
    for (uint32_t x = grid.x.begin; x < grid.x.end;) {
      const uint32_t left = grid.x.end - x;
      const uint32_t length = std::min<uint32_t>(left, 1 + static_cast<uint32_t>(next() % std::min<uint32_t>(left, 97)));
      runs.push_back({y, x, x + length});
      if (next() % 8 == 0) runs.push_back({y, x, x});              // empty
      if (next() % 16 == 0) runs.push_back({y, x + 1, x});         // x1 > x2: nothing to do
      x += length;
    }
  }
  for (size_t i = runs.size(); i > 1; --i) std::swap(runs[i - 1], runs[next() % i]);
  return runs;
}

}  // namespace

void Script::Impl::run_launch(uint32_t slot, const Allocation* in, const Allocation* out,
                              const LaunchOptions& options) {
  if (slot >= info.kernels.size())
    fail("no kernel slot " + std::to_string(slot) + " (there are " + std::to_string(info.kernels.size()) + ")");
  const KernelSlot& kernel = info.kernels[slot];
  if (!kernel.exists()) fail("kernel \"" + kernel.name + "\" (slot " + std::to_string(slot) + ") is absent");
  if (in && !*in) in = nullptr;
  if (out && !*out) out = nullptr;
  if (kernel.has_input() && !in) fail("kernel \"" + kernel.name + "\" needs an input allocation");
  if (!kernel.has_input() && in) fail("kernel \"" + kernel.name + "\" takes no input allocation");
  if (kernel.has_output() && !out) fail("kernel \"" + kernel.name + "\" needs an output allocation");
  if (!kernel.has_output() && out) fail("kernel \"" + kernel.name + "\" takes no output allocation");
  if (!in && !out) fail("kernel \"" + kernel.name + "\" has neither input nor output to set its grid");

  const Allocation& sets_grid = in ? *in : *out;
  Grid grid{options.x.value_or(Range{0, sets_grid.width()}), options.y.value_or(Range{0, sets_grid.height()}),
            sets_grid.width(), sets_grid.height()};
  auto check_axis = [&](const Range& range, const char* axis) {
    if (range.begin > range.end)
      fail("launch of \"" + kernel.name + "\": " + axis + " range " + std::to_string(range.begin) + ".." +
           std::to_string(range.end) + " is reversed");
  };
  check_axis(grid.x, "x");
  check_axis(grid.y, "y");
  for (const Allocation* allocation : {in, out}) {
    if (!allocation) continue;
    if (grid.x.end > allocation->width() || grid.y.end > allocation->height())
      fail("launch of \"" + kernel.name + "\": the grid up to (" + std::to_string(grid.x.end) + ", " +
           std::to_string(grid.y.end) + ") does not fit the " + (allocation == in ? "input" : "output") +
           " allocation of " + describe(*allocation));
  }
  const DeclaredUse& use = kernel_uses[slot];
  if (use.declared) {
    for (const auto& [allocation, size, role] :
         {std::tuple{in, use.in_element, "input"}, std::tuple{out, use.out_element, "output"}})
      if (allocation && allocation->element_size() != size)
        fail("launch of \"" + kernel.name + "\": the kernel reads its " + role + " with elements of " +
             std::to_string(size) + " bytes; the " + role + " allocation has elements of " +
             std::to_string(allocation->element_size()));
  }
  if (options.random_cut_seed && options.run_length)
    fail("launch of \"" + kernel.name + "\": a random cut and a run length exclude each other");
  if (grid.x.begin == grid.x.end || grid.y.begin == grid.y.end) return;
  check_handles("launch of \"" + kernel.name + "\"", use, grid.x.end, grid.y.end);

  // Cut for the threads this caller gets now: a lone caller all of them, each of several callers its
  // share, and with a share of one the whole launch runs here, row by row. The runtime's own cut takes
  // no more of them than the work is worth; the cuts that tests ask for keep them all, to run side by side.
  unsigned threads = info.threadable ? pool->share() : 1;
  if (threads > 1 && !options.random_cut_seed && !options.run_length) {
    uint64_t cell_bytes = options.cell_bytes;
    if (cell_bytes == 0) {
      cell_bytes = (in ? in->element_size() : 0) + (out ? out->element_size() : 0);
      for (const auto& [index, handle_use] : use.handles)
        if (handle_use.per_cell) cell_bytes += handle_use.element_size;
    }
    const uint64_t cells = uint64_t{grid.x.end - grid.x.begin} * (grid.y.end - grid.y.begin);
    threads = threads_for_work(threads, cells, cell_bytes);
  }
  const std::vector<Run> runs =
      options.random_cut_seed ? random_cut(grid, options.random_cut_seed)
                              : rows_in_runs(grid, options.run_length ? options.run_length : default_run(grid, threads));

  const rs_expand_fn expand = kernels[slot];
  rs_launch base{};
  base.dim[0] = grid.width;
  base.dim[1] = grid.height;
  base.inLen = in ? 1 : 0;
  base.outLen = out ? 1 : 0;
  if (in) base.inStride[0] = in->element_size();
  if (out) base.outStride[0] = out->element_size();

  // Where the cells of the input and the output lie, read once for the whole launch.
  struct Cells {
    std::byte* data = nullptr;
    size_t stride = 0, element = 0;
    std::byte* at(uint32_t x, uint32_t y) const { return data + y * stride + x * element; }
  };
  const Cells in_cells = in ? Cells{in->data(), in->stride(), in->element_size()} : Cells{};
  const Cells out_cells = out ? Cells{out->data(), out->stride(), out->element_size()} : Cells{};
  // The record is the library's to read only, so one per thread serves all its runs.
  auto call = [&](rs_launch& record, const Run& run) {
    // An empty or reversed run still gets pointers at x1; the entry returns before using them.
    const uint32_t x = std::min(run.x1, grid.x.end);
    if (in) record.in[0] = reinterpret_cast<const uint8_t*>(in_cells.at(x, run.y));
    if (out) record.out[0] = reinterpret_cast<uint8_t*>(out_cells.at(x, run.y));
    record.current[0] = run.x1;
    record.current[1] = run.y;
    expand(&record, run.x1, run.x2, 0);
  };

  if (threads == 1) {
    rs_launch record = base;
    for (const Run& run : runs) call(record, run);
    return;
  }
  pool->run(runs.size(), [&](size_t i) {
    rs_launch record = base;
    call(record, runs[i]);
  }, threads);
}

}  // namespace rs
