/*
 * Keeps one lazily loaded text per known status id in a heap cache that is never freed, so
 * GetStatusText can hand out references that stay valid through static destruction. The lookup is
 * a linear search of kIds, and the index found selects both the text and its loaded flag.
 */
#include "foundation/statustext.h"

namespace {

// The order fixes each id's slot in the cache's parallel arrays.
constexpr unsigned kIds[] = {kStatusSourceEmpty, kStatusSourceLoading, kStatusNoResult,   kStatusNoContent,
                             kStatusFrameset,    kStatusTimedOut,      kStatusRedirected, kStatusLoadError,
                             kStatusCheckFailed};
constexpr int kCount = int(sizeof(kIds) / sizeof(kIds[0]));

struct CStatusTextCache {
    CWideText texts[kCount];
    bool loaded[kCount] = {};
};

CStatusTextCache& Cache()
{
    // Never destroyed: callers may hold the references until the very end.
    static CStatusTextCache* cache = new CStatusTextCache;
    return *cache;
}

}  // namespace

const CWideText& GetStatusText(unsigned id)
{
    static const CWideText empty;
    for (int i = 0; i < kCount; ++i) {
        if (kIds[i] != id)
            continue;
        CStatusTextCache& cache = Cache();
        if (!cache.loaded[i]) {
            // The flag is set before loading, so an id whose entry is missing is looked up only
            // once.
            cache.loaded[i] = true;
            if (cache.texts[i].LoadString(nullptr, id) <= 0 &&
                (id == kStatusSourceEmpty || id == kStatusSourceLoading))
                cache.texts[i].Set(u"*");
        }
        return cache.texts[i];
    }
    return empty;
}
