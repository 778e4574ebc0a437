// The shared empty buffer.
#include "engine/Data.h"

namespace cc {
const Data Data::Null;
}
