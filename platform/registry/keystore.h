// A file-backed key store with the registry's interface: predefined roots, keys opened by
// handle, typed values, and the Reg* calls with their ERROR_ codes.
//
// Each root is one file in the user's configuration folder ($XDG_CONFIG_HOME/kestrane/, else
// ~/.config/kestrane/, created with mode 0700):
//   HKEY_CURRENT_USER   settings-user.ini
//   HKEY_LOCAL_MACHINE  settings-machine.ini
//   HKEY_CLASSES_ROOT   settings-classes.ini
// Key and value names are compared case-insensitively and keep the case they were created
// with. '\' separates the levels of a sub-key path; '/' is an ordinary character of a name.
//
// Every change takes an exclusive lock ("<file>.lock" beside the file), reads the file again,
// applies the change and saves the whole file atomically (written beside, flushed, renamed into
// place), so several stores on one file - in this process or in others - see each other's
// values and never lose each other's changes. Reads use the copy in memory while the file is
// unchanged and parse it again when it changed. A line that cannot be parsed is left out (a key
// line with its values) and the rest loads; a file that cannot be read loads as empty. Before
// the next save such a file is copied aside to "<file>.bad", unless an earlier damaged copy is
// there already.
//
// File format (UTF-8, one item a line, lines starting with ';' or '#' are comments):
//   [Software\Halvorix\Kestrane\Opts]     a key: its levels below the root, '\'-separated;
//                                         "[]" is the root itself. In a level, '%' and control
//                                         characters are written "%XXXX" (the UTF-16 unit in hex).
//   "TTS"=dword:1                         REG_DWORD, unsigned decimal
//   "HomeURL"=sz:"about:blank"            REG_SZ (the stored data is the text and a terminator)
//   "Path"=expand:"%HOME%/x"              REG_EXPAND_SZ, likewise
//   "List"=multi:"a","b"                  REG_MULTI_SZ: the texts, each terminated, then one
//                                         more terminator (an empty list is "multi:")
//   "Blob"=binary:01,ab,ff                REG_BINARY, bytes in hex
//   "Odd"=hex(11):01,00,00,00,00,00,00,00 any other type or shape: the type number and the bytes
// Value names and texts are quoted; inside quotes '\\', '\"', '\n', '\r', '\t' and "\uXXXX"
// (any UTF-16 unit, used for control characters and unpaired surrogates) are escapes. The empty
// value name is the key's default value. A key stands in the file even when it holds no values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

using DWORD = uint32_t;
using LONG = int32_t;
using BYTE = uint8_t;
using REGSAM = uint32_t;

struct HKEY__;
using HKEY = HKEY__*;

// The predefined roots; they are never closed.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_BAD_PATHNAME = 161;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_CANTWRITE = 1013;
constexpr LONG ERROR_KEY_DELETED = 1018;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;  // accepted and ignored: there is one view
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;  // likewise
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens or creates the key at subKey below key (null or empty: a new handle to key itself).
// Creating needs KEY_CREATE_SUB_KEY on key. class, options and security are not used.
LONG RegCreateKeyExW(HKEY key, const char16_t* subKey, DWORD reserved, char16_t* keyClass, DWORD options,
                     REGSAM access, const void* security, HKEY* result, DWORD* disposition);
// Opens an existing key; ERROR_FILE_NOT_FOUND when a level is missing.
LONG RegOpenKeyExW(HKEY key, const char16_t* subKey, DWORD options, REGSAM access, HKEY* result);
// Reads a value (null or empty name: the default value). With data null only the size is
// given; a buffer that is too small gives ERROR_MORE_DATA with the size needed. Needs
// KEY_QUERY_VALUE.
LONG RegQueryValueExW(HKEY key, const char16_t* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataBytes);
// Stores a value; the bytes are kept exactly as given. Needs KEY_SET_VALUE.
LONG RegSetValueExW(HKEY key, const char16_t* valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataBytes);
// Needs KEY_SET_VALUE; ERROR_FILE_NOT_FOUND when there is no such value.
LONG RegDeleteValueW(HKEY key, const char16_t* valueName);
// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED otherwise), with its values.
LONG RegDeleteKeyW(HKEY key, const char16_t* subKey);
// Deletes a key with all its sub-keys and values (null or empty subKey: everything below key,
// which itself stays).
LONG RegDeleteTreeW(HKEY key, const char16_t* subKey);
// The name of the index-th sub-key (stored order); ERROR_NO_MORE_ITEMS past the end. nameChars
// is the buffer size in, the name length out. Needs KEY_ENUMERATE_SUB_KEYS.
LONG RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* nameChars, DWORD* reserved, char16_t* keyClass,
                   DWORD* classChars, void* lastWriteTime);
// The index-th value (stored order). Needs KEY_QUERY_VALUE.
LONG RegEnumValueW(HKEY key, DWORD index, char16_t* name, DWORD* nameChars, DWORD* reserved, DWORD* type,
                   BYTE* data, DWORD* dataBytes);
// Closes a handle; a predefined root is left alone.
LONG RegCloseKey(HKEY key);

// ---- Placement of the stores ----------------------------------------------------------------

// The folder of the root files (with a trailing '/'): the one set by KstSetRegistryFolder, else
// $XDG_CONFIG_HOME/kestrane/ (when it is an absolute path), else $HOME/.config/kestrane/.
std::string KstGetRegistryFolder();
// Moves the roots to another folder (empty: back to the environment's). Handles opened before
// keep the files they were opened on.
void KstSetRegistryFolder(const std::string& folder);
// The path of a root's file; empty for a handle that is not a predefined root.
std::string KstGetRootFilePath(HKEY root);
// A handle to the root key of a separate store on the given file (each call makes a new store
// with its own copy in memory). Closed with RegCloseKey.
LONG KstOpenStoreFile(const std::string& filePath, HKEY* result);

// Test seam: called after a save has written its temporary file and before it is flushed and
// renamed into place; answering false fails the save as a full disk would. An empty function
// removes the hook; the previous one is returned.
using StoreSaveHook = std::function<bool(const std::string& tempPath)>;
StoreSaveHook KstSetStoreSaveHook(StoreSaveHook hook);
