// The extension module's scroll view, table view and table view cell.
#pragma once
#include "engine/Layer.h"
#include "engine/Node.h"

namespace cc::extension {

class ScrollView : public Layer {};

class TableViewCell : public Node {};

class TableView : public ScrollView {};

} // namespace cc::extension
