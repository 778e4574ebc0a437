// The shared empty buffer.
#include "engine/base/Data.h"

namespace cc {
const Data Data::Null;
}
