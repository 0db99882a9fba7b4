// Status texts of pages and source views, loaded from the string table once and kept.
#pragma once

#include "foundation/text.h"

// Source-view notes; their texts start with '*' (shown without it, as a message in place of
// the source).
constexpr unsigned kStatusSourceEmpty = 4180;
constexpr unsigned kStatusSourceLoading = 4181;
// Page states.
constexpr unsigned kStatusNoResult = 4370;
constexpr unsigned kStatusNoContent = 4371;
constexpr unsigned kStatusFrameset = 4372;
constexpr unsigned kStatusTimedOut = 4373;
constexpr unsigned kStatusRedirected = 4374;
constexpr unsigned kStatusLoadError = 4375;
constexpr unsigned kStatusCheckFailed = 4208;

// The cached text of one of the ids above: the same object on every call, for the life of the
// program. A source-view note that cannot be loaded gives "*"; any other id the empty text.
const CWideText& GetStatusText(unsigned id);
