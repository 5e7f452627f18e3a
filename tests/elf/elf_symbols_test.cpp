// The symbol table reader on readelf's own words: what GNU ld and lld write for the same library.
#include <gtest/gtest.h>

#include "elf/elf_symbols.h"

namespace {

// cubeflatten for armv7-a linked by GNU ld: two LOCAL section symbols in .dynsym, the division helper's
// raise imported; lld writes the same table without the section symbols.
constexpr const char* kGnuLdArm = R"(
Symbol table '.dynsym' contains 12 entries:
   Num:    Value  Size Type    Bind   Vis      Ndx Name
     0: 00000000     0 NOTYPE  LOCAL  DEFAULT  UND 
     1: 00000390     0 SECTION LOCAL  DEFAULT   11 .text
     2: 00002020     0 SECTION LOCAL  DEFAULT   16 .data
     3: 00000000     0 FUNC    GLOBAL DEFAULT  UND raise@GLIBC_2.4 (2)
     4: 00000000     0 FUNC    GLOBAL DEFAULT  UND rsClearObject
     5: 000006dc   246 OBJECT  GLOBAL DEFAULT   12 .rs.info
     6: 0000042c    40 FUNC    GLOBAL DEFAULT   11 .rs.dtor
     7: 0000202c     4 OBJECT  GLOBAL DEFAULT   17 rsAllocationOut
     8: 00002028     4 OBJECT  GLOBAL DEFAULT   17 rsAllocationIn
     9: 00000390   156 FUNC    GLOBAL DEFAULT   11 root.expand
    10: 00002024     4 OBJECT  GLOBAL DEFAULT   16 h
    11: 00002020     4 OBJECT  GLOBAL DEFAULT   16 w

Symbol table '.symtab' contains 9 entries:
   Num:    Value  Size Type    Bind   Vis      Ndx Name
     0: 00000000     0 NOTYPE  LOCAL  DEFAULT  UND 
     1: 000105a0     0 NOTYPE  LOCAL  DEFAULT   12 .udivsi3_skip_div0_test
     2: 000105a1     0 FUNC    LOCAL  HIDDEN    12 __aeabi_uidiv
     3: 000105a1   604 FUNC    LOCAL  HIDDEN    12 __udivsi3
     4: 000107fd    26 FUNC    LOCAL  HIDDEN    12 __aeabi_uidivmod
     5: 00010819    12 FUNC    LOCAL  HIDDEN    12 __aeabi_idiv0
     6: 00000400    64 FUNC    LOCAL  DEFAULT   12 _ZL13divideByLevelj
     7: 00000500  1024 OBJECT  LOCAL  DEFAULT   14 stackblur_div
     8: 00000000     0 FUNC    GLOBAL DEFAULT  UND raise
)";

// The two kinds of entry are dropped for different reasons: the null entry because its name is
// empty, .text and .data because they are both LOCAL and of type SECTION. The null entry is also
// UND, so without the name check an empty string would appear among the imports.
TEST(ElfSymbols, SectionSymbolsAndTheNullEntryAreNeitherExportsNorImports) {
  const auto tables = rs_elf::parse_symbol_tables(kGnuLdArm);
  ASSERT_EQ(tables.count(".dynsym"), 1u);
  const rs_elf::DynamicSymbols symbols = rs_elf::dynamic_symbols(tables.at(".dynsym"));
  std::set<std::string> defined;
  for (const auto& [name, _] : symbols.defined) defined.insert(name);
  EXPECT_EQ(defined, (std::set<std::string>{".rs.info", ".rs.dtor", "rsAllocationOut", "rsAllocationIn", "root.expand",
                                            "h", "w"}));
  EXPECT_EQ(symbols.imported, (std::set<std::string>{"raise", "rsClearObject"}));
  EXPECT_EQ(symbols.defined.at(".rs.info").size, 246u);
  EXPECT_EQ(symbols.defined.at(".rs.info").type, "OBJECT");
  EXPECT_EQ(symbols.defined.at("root.expand").type, "FUNC");
}

// LOCAL binding alone does not hide an entry; only LOCAL together with SECTION does. A local
// object that reaches .dynsym therefore shows up as an extra definition when a library's exports
// are compared.
TEST(ElfSymbols, AnyOtherLocalSymbolInTheDynamicTableCountsAsDefined) {
  const auto tables = rs_elf::parse_symbol_tables(R"(
Symbol table '.dynsym' contains 2 entries:
   Num:    Value          Size Type    Bind   Vis      Ndx Name
     0: 0000000000000000     0 NOTYPE  LOCAL  DEFAULT  UND 
     1: 0000000000001000  0x20 OBJECT  LOCAL  DEFAULT   10 dc_matrix
)");
  const rs_elf::DynamicSymbols symbols = rs_elf::dynamic_symbols(tables.at(".dynsym"));
  ASSERT_EQ(symbols.defined.count("dc_matrix"), 1u);
  // A size with the 0x prefix is read in base 16, so 0x20 is 32; the sizes in the other table have
  // no prefix and are read as decimal.
  EXPECT_EQ(symbols.defined.at("dc_matrix").size, 32u);
}

TEST(ElfSymbols, FindsTheDivisionHelpersLinkedFromLibgcc) {
  const auto tables = rs_elf::parse_symbol_tables(kGnuLdArm);
  ASSERT_EQ(tables.count(".symtab"), 1u);
  // The neighbours that must stay out are .udivsi3_skip_div0_test, which starts with a dot, and
  // the library's own _ZL13divideByLevelj and stackblur_div.
  EXPECT_EQ(rs_elf::runtime_helpers(tables.at(".symtab")),
            (std::set<std::string>{"__aeabi_uidiv", "__udivsi3", "__aeabi_uidivmod", "__aeabi_idiv0"}));
  // In __udivmoddi4 the prefix, the u and then divmod come off, leaving di4. Trying div before
  // divmod would leave moddi4 and miss it.
  for (const char* name : {"__divdi3", "__udivmoddi4", "__umodsi3", "__aeabi_ldivmod", "__modti3", "__divmodsi4"}) {
    const std::vector<rs_elf::SymbolEntry> table = {{name, "FUNC", "LOCAL", "12", 40}};
    EXPECT_EQ(rs_elf::runtime_helpers(table).size(), 1u) << name;
  }
  // Near misses, one per rule: __divide leaves ide, whose first letter is not s, d or t; __udivsi
  // leaves two letters and __divsi33 four; divsi3 lacks the underscores; __mulsi3x has no division
  // operation; __uudivsi3 loses one u only, so no operation follows.
  for (const char* name : {"__divide", "__udivsi", "__divsi33", "divsi3", "__mulsi3x", "__uudivsi3"}) {
    const std::vector<rs_elf::SymbolEntry> table = {{name, "FUNC", "LOCAL", "12", 40}};
    EXPECT_EQ(rs_elf::runtime_helpers(table).size(), 0u) << name;
  }
}

}  // namespace
