// Views keep the delegates and data sources that are reference counted alive while they are set.
#pragma once
#include "engine/base/Ref.h"

namespace cc::extension {

// Keeps a reference-counted callback object alive while it is installed; never the owner itself.
inline Ref* swapKept(Ref* kept, Ref* next, const Ref* owner) {
    if (next == owner) next = nullptr;
    if (next) next->retain();
    if (kept) kept->release();
    return next;
}

} // namespace cc::extension
