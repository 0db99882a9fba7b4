// Embedded resources: modules of named blobs compiled into the program.
#pragma once

#include <cstddef>
#include <cstdint>

struct CResourceEntry {
    const char16_t* name;
    const char16_t* type;
    const unsigned char* data;
    uint32_t size;
    uint16_t language;  // 0 = neutral
};

struct CResourceModule {
    const char* moduleName;
    const CResourceEntry* entries;
    size_t count;
};

// A module handle: which resource module a lookup searches (null = the main module).
using HMODULE = const CResourceModule*;

// The main module is the one the program registers at start (its string table and scripts).
void SetMainResourceModule(HMODULE module);
HMODULE GetMainResourceModule();

// Finds an entry by name and type (names compared case-insensitively, ASCII); null when absent.
const CResourceEntry* FindResourceEntry(HMODULE module, const char16_t* name, const char16_t* type,
                                        uint16_t language = 0);

// String-table lookup: the text of string id in the module's "STRINGS" resource, or null.
// The table is parsed once per module; the pointer stays valid for the life of the process.
const char16_t* FindStringResource(HMODULE module, unsigned id);
