// Runtime (rs::), the layer under the library classes: for code that drives the libraries itself.
// Applications need only rs::Context from it, the worker pool that the operations run on.
//
// rs::Script: one loaded library. Each load opens a private instance of the shared library, so two loads
// of one file never share state; an instance taken from a context's idle ones (take()) is brought back
// to the state a fresh load gives before anybody takes it, and is with one caller at a time. Variables
// are set and read by name with the size that the library's symbol table gives; object variables are
// bound to allocations; invokables are called by name with their argument record; kernels are launched
// by name or slot.
//
// The metadata text lists entries but not what they read: the size of an invokable's argument record, the
// element sizes of a kernel's input and output, the object variables an entry reaches through. A host that
// knows the library declares them (declare_invokable, declare_kernel) and the runtime then checks every call
// against them. An invokable that takes arguments cannot be called before its record size is declared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rs/allocation.h"
#include "rs/context.h"
#include "rs/error.h"
#include "rs/info.h"

namespace rs {

// An invokable's argument record: parameters in order, each at its natural alignment, nothing before the
// first.
class Args {
 public:
  template <typename T>
  Args& add(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    const size_t at = (bytes_.size() + alignof(T) - 1) / alignof(T) * alignof(T);
    bytes_.resize(at + sizeof(T));
    std::memcpy(bytes_.data() + at, &value, sizeof(T));
    return *this;
  }
  std::span<const std::byte> bytes() const { return bytes_; }

 private:
  std::vector<std::byte> bytes_;
};

// A half-open range of cells along one axis.
struct Range {
  uint32_t begin = 0;
  uint32_t end = 0;
};

struct LaunchOptions {
  std::optional<Range> x;  // a sub-range of the grid; the whole axis when absent
  std::optional<Range> y;
  // Test aid: when non-zero, cut the grid into runs of random lengths (some empty) in random order,
  // seeded by this value, to show that results do not depend on how a launch is cut.
  uint64_t random_cut_seed = 0;
  // Test aid: when non-zero, every row of the grid is cut into runs of exactly this many cells from its
  // first one (its last run what is left), kWholeRows for one run per row, so that each call of the
  // kernel gets a run of a chosen length however many threads the launch has; 0 leaves the cut to the
  // runtime. Not together with random_cut_seed.
  uint32_t run_length = 0;
  static constexpr uint32_t kWholeRows = UINT32_MAX;
  // What one cell's work costs, in bytes of memory read and written, for the runtime's own cut: a launch
  // too small to pay for waking another thread runs on the calling thread alone, and a larger one gets a
  // thread for each share of work worth it, up to the caller's share of the context. 0 counts the cell's
  // elements: those of the input and the output, and of the object variables declared as read per cell.
  // A kernel whose cell does more (a whole line, a block) says so here. Results never depend on it.
  uint64_t cell_bytes = 0;
};

// An object variable that an entry reads or writes: it must be bound when the entry runs, with elements of
// `element_size` bytes; with `per_cell`, a launch touches its element (x, y) at each cell, so it must
// cover the grid.
struct HandleUse {
  std::string handle;
  uint32_t element_size = 0;
  bool per_cell = false;
};

class Script {
 public:
  // A private instance of the library file, loaded anew.
  static Script load(Context& context, const std::filesystem::path& library);
  // The same from the context's idle instances of that file when it has one (loading costs far more than
  // a small launch), else loaded anew. An instance taken so goes back to the context when unloaded
  // (unload() or destruction): its .rs.dtor is run as for any unload, then its writable memory is
  // copied back from what it held right after loading and its declarations are forgotten, so that the
  // next caller to take it finds it as a fresh load leaves it. One caller at a time has it. It is unloaded
  // for good when the context keeps enough idle instances of the file already, when .rs.dtor left a hold
  // (reported as unload() reports it), or when the context is gone.
  static Script take(Context& context, const std::filesystem::path& library);

  Script(Script&&) noexcept;
  Script& operator=(Script&&) noexcept;
  ~Script();  // unloads, as unload() does, reporting a leftover hold on standard error

  // Calls .rs.dtor once and unloads the library (or hands it back to its context, see take()); throws if
  // an object variable still holds an allocation afterwards. Any later call but unload() and destruction, as any call on a Script moved from, throws.
  void unload();

  const std::string& name() const;  // the library's file name, for messages
  const ScriptInfo& info() const;

  // Variables, by name or export index.
  size_t variable_index(std::string_view name) const;
  size_t variable_size(std::string_view name) const;
  void set_variable(std::string_view name, std::span<const std::byte> value);
  std::vector<std::byte> get_variable(std::string_view name) const;

  template <typename T>
  void set(std::string_view name, const T& value) {
    set_variable(name, std::as_bytes(std::span<const T, 1>(&value, 1)));
  }
  template <typename T>
  T get(std::string_view name) const {
    const std::vector<std::byte> bytes = get_variable(name);
    if (bytes.size() != sizeof(T)) throw_size_mismatch(name, sizeof(T), bytes.size());
    T value;
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
  }

  // Object variables: bind takes a reference on the allocation (releasing the one held before);
  // an empty Allocation unbinds. bound() is the allocation a handle holds now, empty when none.
  void bind(std::string_view name, const Allocation& allocation);
  Allocation bound(std::string_view name) const;

  // Invokables by their own name ("setup" for ".helper_setup"). An invokable that takes arguments needs
  // them; one that takes none refuses them.
  void invoke(std::string_view name);
  void invoke(std::string_view name, const Args& args);

  // What an invokable reads: its argument record of `record_bytes` (0 for one that takes no arguments),
  // which invoke() then demands exactly, and the object variables it reaches through.
  void declare_invokable(std::string_view name, size_t record_bytes, std::vector<HandleUse> handles = {});
  // What a kernel reads: the element sizes of its input and output allocations (0 where the signature has
  // none) and the object variables it reaches through. A launch of a kernel never declared is checked only
  // against its grid.
  void declare_kernel(std::string_view kernel, uint32_t in_element_size, uint32_t out_element_size,
                      std::vector<HandleUse> handles = {});

  // Launches a kernel over the grid of its input allocation, or of its output when it has no input.
  // The signature decides which of `in` and `out` must be given; both must cover the grid.
  void launch(std::string_view kernel, const Allocation* in, const Allocation* out,
              const LaunchOptions& options = {});
  void launch(uint32_t slot, const Allocation* in, const Allocation* out, const LaunchOptions& options = {});

  // Address of an exported symbol of this instance (for tests and diagnostics).
  void* symbol(std::string_view name) const;

  struct Impl;

 private:
  explicit Script(std::unique_ptr<Impl> impl);
  [[noreturn]] void throw_size_mismatch(std::string_view name, size_t want, size_t have) const;
  Impl& impl() const;  // the loaded library, or an error when unloaded or moved from
  std::unique_ptr<Impl> impl_;
};

}  // namespace rs
