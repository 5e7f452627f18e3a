#include <cstdio>
#include <cstring>
#include <string>

#include "allocation_object.h"
#include "script_impl.h"

namespace rs {

void Script::Impl::fail(const std::string& what) const { throw Error(library->name() + ": " + what); }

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

const Invokable& Script::Impl::invokable(std::string_view name, size_t& index) const {
  for (index = 0; index < info.invokables.size(); ++index)
    if (info.invokables[index].name == name || info.invokables[index].entry == name) return info.invokables[index];
  fail("no invokable \"" + std::string(name) + "\"");
}

rs_allocation* Script::Impl::handle(size_t index) const {
  if (!info.is_object_variable(index)) fail("variable \"" + info.variables[index] + "\" is not an object variable");
  return static_cast<rs_allocation*>(variables[index].address);
}

Script Script::load(Context& context, const std::filesystem::path& path) {
  auto impl = std::make_unique<Impl>();
  impl->context = &context;
  impl->library = std::make_unique<LibraryInstance>(path);
  LibraryInstance& library = *impl->library;

  const auto text = library.find(".rs.info");
  if (!text) impl->fail("no \".rs.info\" symbol: not a compute library");
  const char* bytes = static_cast<const char*>(text->address);
  if (text->size == 0 || bytes[text->size - 1] != '\0')
    impl->fail(".rs.info: the text does not end with a NUL within its " + std::to_string(text->size) + " bytes");
  const std::string_view body(bytes, text->size - 1);
  if (body.find('\0') != std::string_view::npos) impl->fail(".rs.info: a NUL inside the text");
  impl->info = parse_info(body, library.name());
  const ScriptInfo& info = impl->info;

  auto at_line = [&](uint32_t line, const std::string& what) {
    impl->fail(".rs.info line " + std::to_string(line) + ": " + what);
  };
  for (size_t i = 0; i < info.variables.size(); ++i) {
    const auto symbol = library.find(info.variables[i]);
    if (!symbol) at_line(info.variable_lines[i], "no symbol for variable \"" + info.variables[i] + "\"");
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
    const auto symbol = library.find(kernel.name + ".expand");
    if (kernel.exists() && !symbol) at_line(kernel.line, "kernel \"" + kernel.name + "\" has no \"" + kernel.name + ".expand\"");
    if (!kernel.exists() && symbol)
      at_line(kernel.line, "kernel \"" + kernel.name + "\" is listed as absent (signature 0) but has \"" +
                               kernel.name + ".expand\"");
    impl->kernels.push_back(symbol ? reinterpret_cast<rs_expand_fn>(symbol->address) : nullptr);
  }
  const auto destructor = library.find(".rs.dtor");
  if (!destructor) impl->fail("no \".rs.dtor\" symbol");
  impl->destructor = reinterpret_cast<void (*)()>(destructor->address);
  return Script(std::move(impl));
}

Script::Script(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Script::Script(Script&&) noexcept = default;
Script& Script::operator=(Script&& other) noexcept {
  if (this != &other) {
    Script previous(std::move(*this));  // unloaded at the end of this scope
    impl_ = std::move(other.impl_);
  }
  return *this;
}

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
  const std::string name = impl->library->name();
  impl->library->close();
  if (!leftover.empty()) throw Error(name + ": .rs.dtor did not release " + leftover);
}

const std::string& Script::name() const { return impl_->library->name(); }
const ScriptInfo& Script::info() const { return impl_->info; }

size_t Script::variable_index(std::string_view name) const { return impl_->variable(name); }
size_t Script::variable_size(std::string_view name) const { return impl_->variables[impl_->variable(name)].size; }

void Script::set_variable(std::string_view name, std::span<const std::byte> value) {
  const size_t index = impl_->variable(name);
  if (impl_->info.is_object_variable(index))
    impl_->fail("variable \"" + std::string(name) + "\" is an object variable: bind an allocation to it");
  const LibraryInstance::Symbol& symbol = impl_->variables[index];
  if (value.size() != symbol.size) throw_size_mismatch(name, value.size(), symbol.size);
  std::memcpy(symbol.address, value.data(), value.size());
}

std::vector<std::byte> Script::get_variable(std::string_view name) const {
  const LibraryInstance::Symbol& symbol = impl_->variables[impl_->variable(name)];
  const auto* bytes = static_cast<const std::byte*>(symbol.address);
  return {bytes, bytes + symbol.size};
}

void Script::throw_size_mismatch(std::string_view name, size_t given, size_t size) const {
  impl_->fail("variable \"" + std::string(name) + "\" is " + std::to_string(size) + " bytes, not " +
              std::to_string(given));
}

void Script::bind(std::string_view name, const Allocation& allocation) {
  rs_allocation* handle = impl_->handle(impl_->variable(name));
  if (allocation) retain(allocation.object());
  rsClearObject(handle);
  handle->object = allocation.object();
}

Allocation Script::bound(std::string_view name) const {
  const rs_allocation* handle = impl_->handle(impl_->variable(name));
  if (!handle->object) return {};
  auto* object = static_cast<AllocationObject*>(const_cast<void*>(handle->object));
  retain(object);
  return Allocation::adopt_reference(object);
}

void Script::invoke(std::string_view name) {
  size_t index = 0;
  const Invokable& invokable = impl_->invokable(name, index);
  if (invokable.takes_arguments) impl_->fail("invokable \"" + invokable.name + "\" takes an argument record");
  reinterpret_cast<void (*)()>(impl_->invokables[index])();
}

void Script::invoke(std::string_view name, const Args& args) {
  size_t index = 0;
  const Invokable& invokable = impl_->invokable(name, index);
  if (!invokable.takes_arguments) impl_->fail("invokable \"" + invokable.name + "\" takes no arguments");
  // The record is handed over in aligned storage of its own, as the runtime's copy of the arguments.
  std::vector<uint64_t> record((args.bytes().size() + 7) / 8 + 1);
  std::memcpy(record.data(), args.bytes().data(), args.bytes().size());
  reinterpret_cast<void (*)(const void*)>(impl_->invokables[index])(record.data());
}

void* Script::symbol(std::string_view name) const {
  const auto symbol = impl_->library->find(name);
  return symbol ? symbol->address : nullptr;
}

void Script::launch(std::string_view kernel, const Allocation* in, const Allocation* out,
                    const LaunchOptions& options) {
  impl_->run_launch(impl_->kernel_slot(kernel), in, out, options);
}

void Script::launch(uint32_t slot, const Allocation* in, const Allocation* out, const LaunchOptions& options) {
  impl_->run_launch(slot, in, out, options);
}

}  // namespace rs
