// Implements rs::Script of rs/script.h, except its launches (launch.cpp): loading checks every entry of
// the metadata against the library's symbols, and each call is checked against what the host declared.
#include <cstdio>
#include <cstring>
#include <string>

#include "allocation_object.h"
#include "instance_cache.h"
#include "script_impl.h"

namespace rs {

// Prefixes the message with the library's file name, so the library member must be set before the
// first call. It never returns, which is why the lookups below can end on it without a return
// value.
void Script::Impl::fail(const std::string& what) const { throw Error(library->name() + ": " + what); }

// The index found in the metadata list also fits the address list, because load() appends one
// symbol per listed variable in the same order.
size_t Script::Impl::variable(std::string_view name) const {
  for (size_t i = 0; i < info.variables.size(); ++i)
    if (info.variables[i] == name) return i;
  fail("no exported variable \"" + std::string(name) + "\"");
}

uint32_t Script::Impl::kernel_slot(std::string_view name) const {
  for (size_t i = 0; i < info.kernels.size(); ++i)
    if (info.kernels[i].name == name) return static_cast<uint32_t>(i);
  fail("no kernel \"" + std::string(name) + "\"");
}

// Matches either the listed name or the entry symbol, and the first match in list order wins. The
// index is handed back because callers also need it for the entry's address and its declared use.
const Invokable& Script::Impl::invokable(std::string_view name, size_t& index) const {
  for (index = 0; index < info.invokables.size(); ++index)
    if (info.invokables[index].name == name || info.invokables[index].entry == name) return info.invokables[index];
  fail("no invokable \"" + std::string(name) + "\"");
}

// The cast rests on load(), which refused any object variable whose symbol is not exactly the size
// of a handle.
rs_allocation* Script::Impl::handle(size_t index) const {
  if (!info.is_object_variable(index)) fail("variable \"" + info.variables[index] + "\" is not an object variable");
  return static_cast<rs_allocation*>(variables[index].address);
}

// Resolves names once, at declaration time, so a wrong name or a non-object variable fails there
// and not at the first call. The list is taken by value so that its entries can be moved into the
// result.
std::vector<std::pair<size_t, HandleUse>> Script::Impl::handle_uses(std::vector<HandleUse> uses) const {
  std::vector<std::pair<size_t, HandleUse>> found;
  for (HandleUse& use : uses) {
    const size_t index = variable(use.handle);
    handle(index);  // an object variable, or an error
    if (use.element_size == 0) fail("object variable \"" + use.handle + "\" declared with elements of 0 bytes");
    found.emplace_back(index, std::move(use));
  }
  return found;
}

// An entry with no declaration has an empty handle list and passes untested. The ends are
// exclusive: with an allocation 64 cells wide, an x_end of 64 passes and 65 fails.
void Script::Impl::check_handles(const std::string& entry, const DeclaredUse& use, uint32_t x_end,
                                 uint32_t y_end) const {
  for (const auto& [index, handle_use] : use.handles) {
    const auto* object = static_cast<const AllocationObject*>(handle(index)->object);
    const std::string& name = handle_use.handle;
    if (!object) fail(entry + " reads \"" + name + "\", which is not bound");
    const AllocationHeader& header = object->header;
    if (header.element_size != handle_use.element_size)
      fail(entry + " reads \"" + name + "\" with elements of " + std::to_string(handle_use.element_size) +
           " bytes; the allocation bound has elements of " + std::to_string(header.element_size));
    if (handle_use.per_cell && (x_end > header.width || y_end > header.height))
      fail(entry + " touches \"" + name + "\" at each cell up to (" + std::to_string(x_end) + ", " +
           std::to_string(y_end) + "); the allocation bound is " + std::to_string(header.width) + " x " +
           std::to_string(header.height));
  }
}

Script Script::load(Context& context, const std::filesystem::path& path) {
  auto impl = std::make_unique<Impl>();
  impl->pool = context.pool_;
  // Set before the first check, since each failure from here on takes the library's name for its
  // message.
  impl->library = std::make_unique<LibraryInstance>(path);
  LibraryInstance& library = *impl->library;

  const auto text = library.find(".rs.info");
  if (!text) impl->fail("no \".rs.info\" symbol: not a compute library");
  const char* bytes = static_cast<const char*>(text->address);
  // The zero size is tested first, because the last byte's index would otherwise wrap around. A
  // symbol of 10 bytes must hold its NUL at index 9, and the text parsed is the 9 bytes before it.
  if (text->size == 0 || bytes[text->size - 1] != '\0')
    impl->fail(".rs.info: the text does not end with a NUL within its " + std::to_string(text->size) + " bytes");
  const std::string_view body(bytes, text->size - 1);
  if (body.find('\0') != std::string_view::npos) impl->fail(".rs.info: a NUL inside the text");
  impl->info = parse_info(body, library.name());
  const ScriptInfo& info = impl->info;

  // Throws through fail(), so the code after each call to it may rely on the symbol being there.
  auto at_line = [&](uint32_t line, const std::string& what) {
    impl->fail(".rs.info line " + std::to_string(line) + ": " + what);
  };
  for (size_t i = 0; i < info.variables.size(); ++i) {
    const auto symbol = library.find(info.variables[i]);
    if (!symbol) at_line(info.variable_lines[i], "no symbol for variable \"" + info.variables[i] + "\"");
    // Code elsewhere treats this memory as a handle and writes to it, so a size that differs from
    // the handle's is refused here.
    if (info.is_object_variable(i) && symbol->size != sizeof(rs_allocation))
      at_line(info.variable_lines[i], "object variable \"" + info.variables[i] + "\" is " +
                                          std::to_string(symbol->size) + " bytes, not a " +
                                          std::to_string(sizeof(rs_allocation)) + "-byte handle");
    impl->variables.push_back(*symbol);
  }
  for (const Invokable& invokable : info.invokables) {
    const auto symbol = library.find(invokable.entry);
    if (!symbol) at_line(invokable.line, "no symbol \"" + invokable.entry + "\"");
    impl->invokables.push_back(symbol->address);
  }
  for (const KernelSlot& kernel : info.kernels) {
    // Metadata and symbols must agree in both directions: a kernel listed as present needs its
    // expand function, and one listed as absent must not have it.
    const auto symbol = library.find(kernel.name + ".expand");
    if (kernel.exists() && !symbol) at_line(kernel.line, "kernel \"" + kernel.name + "\" has no \"" + kernel.name + ".expand\"");
    if (!kernel.exists() && symbol)
      at_line(kernel.line, "kernel \"" + kernel.name + "\" is listed as absent (signature 0) but has \"" +
                               kernel.name + ".expand\"");
    // An absent kernel still takes a place, as null, so that slot numbers stay equal to positions
    // in the metadata list.
    impl->kernels.push_back(symbol ? reinterpret_cast<rs_expand_fn>(symbol->address) : nullptr);
  }
  const auto destructor = library.find(".rs.dtor");
  if (!destructor) impl->fail("no \".rs.dtor\" symbol");
  impl->destructor = reinterpret_cast<void (*)()>(destructor->address);
  // Each entry starts with an undeclared use, so an index from a lookup is valid here before the
  // host has declared anything.
  impl->invokable_uses.resize(info.invokables.size());
  impl->kernel_uses.resize(info.kernels.size());
  return Script(std::move(impl));
}

Script Script::take(Context& context, const std::filesystem::path& path) {
  if (std::unique_ptr<Impl> idle = context.instances_->take(path)) return Script(std::move(idle));
  Script script = load(context, path);
  // Only an instance whose whole state lies in its writable segments can be brought back to its start.
  if (script.impl_->library->keep_start_state()) {
    script.impl_->cache = context.instances_;
    script.impl_->path = path.string();
  }
  return script;
}

void Script::Impl::restart() {
  library->restart();
  for (DeclaredUse& use : invokable_uses) use = {};
  for (DeclaredUse& use : kernel_uses) use = {};
}

Script::Script(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The gate for the public calls that need a loaded library: after unload() or a move they end in
// this error and not in a null dereference.
Script::Impl& Script::impl() const {
  if (!impl_) throw Error("rs::Script: no library is loaded (the script was unloaded or moved from)");
  return *impl_;
}
Script::Script(Script&&) noexcept = default;
// The old library is moved aside and the new one installed before the old one is unloaded, and
// errors from that unloading go to stderr through the destructor. Without the self test, assigning
// a script to itself would unload it.
Script& Script::operator=(Script&& other) noexcept {
  if (this != &other) {
    Script previous(std::move(*this));  // unloaded at the end of this scope
    impl_ = std::move(other.impl_);
  }
  return *this;
}

// unload() can throw, and an exception must not leave a destructor, so the message is printed.
Script::~Script() {
  if (!impl_) return;
  try {
    unload();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
  }
}

void Script::unload() {
  if (!impl_) return;
  std::unique_ptr<Impl> impl = std::move(impl_);
  impl->destructor();
  // Whatever the destructor did not release is released here, so nothing leaks, and reported.
  std::string leftover;
  for (uint32_t index : impl->info.object_slots) {
    rs_allocation* handle = impl->handle(index);
    if (handle->object) {
      leftover += (leftover.empty() ? "" : ", ") + impl->info.variables[index];
      rsClearObject(handle);
    }
  }
  // A library that behaved goes back to its context for the next caller, if the context still exists.
  if (leftover.empty())
    if (const std::shared_ptr<InstanceCache> cache = impl->cache.lock()) {
      cache->give_back(std::move(impl));
      return;
    }
  const std::string name = impl->library->name();
  impl->library->close();
  if (!leftover.empty()) throw Error(name + ": .rs.dtor did not release " + leftover);
}

const std::string& Script::name() const { return impl().library->name(); }
const ScriptInfo& Script::info() const { return impl().info; }

size_t Script::variable_index(std::string_view name) const { return impl().variable(name); }
size_t Script::variable_size(std::string_view name) const { return impl().variables[impl().variable(name)].size; }

// Overwriting a handle with raw bytes would bypass its reference counting, so object variables are
// sent to bind(). Other variables need a value of exactly the symbol's size.
void Script::set_variable(std::string_view name, std::span<const std::byte> value) {
  const size_t index = impl().variable(name);
  if (impl().info.is_object_variable(index))
    impl().fail("variable \"" + std::string(name) + "\" is an object variable: bind an allocation to it");
  const LibraryInstance::Symbol& symbol = impl().variables[index];
  if (value.size() != symbol.size) throw_size_mismatch(name, value.size(), symbol.size);
  std::memcpy(symbol.address, value.data(), value.size());
}

std::vector<std::byte> Script::get_variable(std::string_view name) const {
  const LibraryInstance::Symbol& symbol = impl().variables[impl().variable(name)];
  const auto* bytes = static_cast<const std::byte*>(symbol.address);
  return {bytes, bytes + symbol.size};
}

void Script::throw_size_mismatch(std::string_view name, size_t given, size_t size) const {
  impl().fail("variable \"" + std::string(name) + "\" is " + std::to_string(size) + " bytes, not " +
              std::to_string(given));
}

// The new allocation is retained before the old one is cleared, so that rebinding the allocation
// already bound cannot drop its last reference in between.
void Script::bind(std::string_view name, const Allocation& allocation) {
  rs_allocation* handle = impl().handle(impl().variable(name));
  if (allocation) retain(allocation.object());
  rsClearObject(handle);
  handle->object = allocation.object();
}

// Takes a reference for the caller, so the result stays valid after the variable is bound to
// something else. An unbound variable gives an empty allocation.
Allocation Script::bound(std::string_view name) const {
  const rs_allocation* handle = impl().handle(impl().variable(name));
  if (!handle->object) return {};
  auto* object = static_cast<AllocationObject*>(const_cast<void*>(handle->object));
  retain(object);
  return Allocation::adopt_reference(object);
}

void Script::invoke(std::string_view name) {
  Impl& impl = this->impl();
  size_t index = 0;
  const Invokable& invokable = impl.invokable(name, index);
  if (invokable.takes_arguments) impl.fail("invokable \"" + invokable.name + "\" takes an argument record");
  // An invokable has no cell range, so the ends are 0: binding and element size are checked,
  // extents are not.
  impl.check_handles("invokable \"" + invokable.name + "\"", impl.invokable_uses[index], 0, 0);
  reinterpret_cast<void (*)()>(impl.invokables[index])();
}

void Script::invoke(std::string_view name, const Args& args) {
  Impl& impl = this->impl();
  size_t index = 0;
  const Invokable& invokable = impl.invokable(name, index);
  if (!invokable.takes_arguments) impl.fail("invokable \"" + invokable.name + "\" takes no arguments");
  // The entry reads its whole record whatever it is given, so the runtime must know how long it is.
  const DeclaredUse& use = impl.invokable_uses[index];
  if (!use.declared)
    impl.fail("invokable \"" + invokable.name + "\": the size of its argument record is not declared");
  if (args.bytes().size() != use.record_bytes)
    impl.fail("invokable \"" + invokable.name + "\" reads an argument record of " +
              std::to_string(use.record_bytes) + " bytes, not " + std::to_string(args.bytes().size()));
  impl.check_handles("invokable \"" + invokable.name + "\"", use, 0, 0);
  // The record is handed over in aligned storage of its own, as the runtime's copy of the arguments.
  std::vector<uint64_t> record((use.record_bytes + 7) / 8);
  // The storage is rounded up to whole 8-byte words: a 12-byte record gets (12 + 7) / 8 = 2 words,
  // and its last 4 bytes stay zero.
  std::memcpy(record.data(), args.bytes().data(), use.record_bytes);
  reinterpret_cast<void (*)(const void*)>(impl.invokables[index])(record.data());
}

// A size of 0 stands for no argument record, so it must be given exactly when the invokable takes
// none.
void Script::declare_invokable(std::string_view name, size_t record_bytes, std::vector<HandleUse> handles) {
  Impl& impl = this->impl();
  size_t index = 0;
  const Invokable& invokable = impl.invokable(name, index);
  if (invokable.takes_arguments != (record_bytes != 0))
    impl.fail("invokable \"" + invokable.name + "\" " +
              (invokable.takes_arguments ? "takes an argument record: declare its size" : "takes no arguments"));
  // The handles are resolved before the assignment, so a failure leaves an earlier declaration in
  // place; success replaces it whole.
  impl.invokable_uses[index] = {true, record_bytes, 0, 0, impl.handle_uses(std::move(handles))};
}

void Script::declare_kernel(std::string_view kernel, uint32_t in_element_size, uint32_t out_element_size,
                            std::vector<HandleUse> handles) {
  Impl& impl = this->impl();
  const uint32_t slot = impl.kernel_slot(kernel);
  const KernelSlot& known = impl.info.kernels[slot];
  if (!known.exists()) impl.fail("kernel \"" + known.name + "\" is absent");
  // Zero means the kernel lacks that side. For a kernel with an input and no output, sizes 4 and 0
  // are accepted, while 4 and 4 or 0 and 0 are refused.
  if (known.has_input() != (in_element_size != 0) || known.has_output() != (out_element_size != 0))
    impl.fail("kernel \"" + known.name + "\": its signature " + std::to_string(known.signature) + " has " +
              (known.has_input() ? "an" : "no") + " input and " + (known.has_output() ? "an" : "no") +
              " output; declare an element size for each it has, 0 for each it has not");
  impl.kernel_uses[slot] = {true, 0, in_element_size, out_element_size, impl.handle_uses(std::move(handles))};
}

// Gives null for an unknown name where the other lookups throw. The address points into the loaded
// library and is good only until it is unloaded.
void* Script::symbol(std::string_view name) const {
  const auto symbol = impl().library->find(name);
  return symbol ? symbol->address : nullptr;
}

void Script::launch(std::string_view kernel, const Allocation* in, const Allocation* out,
                    const LaunchOptions& options) {
  impl().run_launch(impl().kernel_slot(kernel), in, out, options);
}

// Skips the search by name; the slot is the kernel's position in the metadata's kernel list.
void Script::launch(uint32_t slot, const Allocation* in, const Allocation* out, const LaunchOptions& options) {
  impl().run_launch(slot, in, out, options);
}

}  // namespace rs
