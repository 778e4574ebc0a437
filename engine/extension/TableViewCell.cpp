// Making a table view's cell.
#include "engine/extension/TableViewCell.h"

namespace cc::extension {

TableViewCell* TableViewCell::create() {
    auto* cell = new TableViewCell();
    cell->init();
    cell->autorelease();
    return cell;
}

} // namespace cc::extension
