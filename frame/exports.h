// Giving library entry points their exact symbol names.
//
// Libraries build with -fvisibility=hidden and an export list, so only what is marked RS_EXPORT and named in
// the list reaches the dynamic symbol table. Names with dots (".rs.info", "root.expand", ".helper_setup")
// cannot be C++ identifiers, so the entry is declared under a plain name and given its symbol with an
// assembler label.
#pragma once

#include "frame/launch.h"

// On a variable: exports it under its own name (variables of the global namespace carry no mangling).
// Write an initializer on every exported variable, even a zero one, so that it is a definition.
#define RS_EXPORT __attribute__((visibility("default")))

// On a function: exports it under its own unmangled name. RS_INVOKABLE(flushBuffer) { ... } defines the
// invokable without arguments "flushBuffer".
#define RS_FUNCTION extern "C" __attribute__((visibility("default")))
#define RS_INVOKABLE(name) \
  RS_FUNCTION void name(); \
  void name()

// RS_EXPORT_AS(".helper_setup") after a declaration gives it that symbol name.
#define RS_EXPORT_AS(symbol) __asm__(symbol)

// Declares the expanded entry of kernel `name` as the symbol "name.expand"; define it with RS_EXPAND(name).
#define RS_EXPAND(name)                                                                            \
  RS_FUNCTION void name##_expand(const rs_launch* record, uint32_t x1, uint32_t x2, uint32_t unused) \
      RS_EXPORT_AS(#name ".expand");                                                               \
  void name##_expand(const rs_launch* record, uint32_t x1, uint32_t x2, uint32_t)

// The metadata text, exported as ".rs.info" with the text's length plus the NUL as its size.
#define RS_INFO(text)                                                \
  extern RS_EXPORT const char rsInfo[sizeof(text)] RS_EXPORT_AS(".rs.info"); \
  const char rsInfo[sizeof(text)] = text

// The destructor ".rs.dtor"; its body releases each object variable in the order of the object slots.
#define RS_DTOR                              \
  RS_FUNCTION void rsDtor() RS_EXPORT_AS(".rs.dtor"); \
  void rsDtor()

// An invokable that takes an argument record, exported as ".helper_<name>".
#define RS_HELPER(name, Record)                                                 \
  RS_FUNCTION void name##_helper(const Record* args) RS_EXPORT_AS(".helper_" #name); \
  void name##_helper(const Record* args)
