// Private profile (INI) files: "[section]" headers and "key=value" lines, section and key names
// compared case-insensitively. Reads take the file as it is; every write locks the file
// ("<file>.lock" beside it), reads it again, changes the lines concerned and saves it
// atomically, keeping every other line byte for byte. Files are UTF-8 (a leading byte-order mark
// is skipped); new lines follow the file's line ends.
//
// fileName is the native (UTF-8) path; a name without a '/' lies in the settings folder
// (KstGetRegistryFolder), where the Windows directory would hold it.
#pragma once

#include <cstdint>

// The value of key in section, trimmed of blanks and of one pair of matching quotes around it,
// or defaultText (trailing blanks removed; null: "") when there is none. Copies at most
// bufferChars - 1 characters and a terminator; returns the count copied. With key null: the
// section's key names, with section null: the section names, each terminated, with one more
// terminator at the end.
uint32_t GetPrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* defaultText,
                                  char16_t* buffer, uint32_t bufferChars, const char* fileName);
// The value read as an integer (leading blanks, a sign, decimal or "0x" hex digits; the first
// other character ends it); defaultValue when the key is missing or empty.
uint32_t GetPrivateProfileIntW(const char16_t* section, const char16_t* key, int defaultValue, const char* fileName);
// Sets key to text in section, adding the section and the key as needed. A null text deletes the
// key, a null key the whole section. Names or texts that would break the line structure (line
// breaks, '=' in a key, ']' in a section name) are refused. True on success.
bool WritePrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* text,
                                const char* fileName);
