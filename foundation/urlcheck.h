// The one check and normaliser of web addresses that may become pages.
#pragma once

#include "foundation/arrays.h"
#include "foundation/text.h"

// Results of CheckWebAddress.
constexpr int kAddressAccepted = 0;
constexpr int kAddressBadScheme = 1;      // neither http nor https (or none and no default)
constexpr int kAddressBadHost = 2;        // bad host characters, bad port, or no host
constexpr int kAddressBadParts = 3;       // user or password, or a query or fragment without a path
constexpr int kAddressExcludedType = 4;   // the path's extension is excluded

// defaultScheme value for "no default".
constexpr int kNoDefaultScheme = -999;

// Checks an address; with normalise an accepted address is replaced by its stored form
// (scheme, "//", lower-cased host, port, path without "/./" or "/", query, fragment unless
// dropFragment). Without normalise the address is never changed. defaultScheme (a scheme id,
// 2 for http) names the scheme of an address without one. checkExtension rejects paths that
// end in an excluded file type.
int CheckWebAddress(CWideText& address, bool normalise, int defaultScheme, bool dropFragment, bool checkExtension);

// The excluded file-name extensions (".jpg" and so on), built on first use.
const CTextArray& GetExcludedExtensions();
