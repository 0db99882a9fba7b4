// The program's main resource module.
#pragma once

#include "foundation/resource.h"

const CResourceModule* KstMainResources();

// Makes the main module the one that string-table loads and resource lookups use by default.
inline void KstRegisterMainResources() { SetMainResourceModule(KstMainResources()); }
