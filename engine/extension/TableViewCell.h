// A table view's cell: a node that knows the index it shows.
#pragma once
#include "engine/scene/Node.h"
#include <sys/types.h>

namespace cc::extension {

class TableViewCell : public Node {
public:
    static TableViewCell* create();
    TableViewCell() = default;
    // Forgets the cell's index (a freed cell has none).
    void reset() { _idx = INVALID_INDEX; }
    ssize_t getIdx() const { return _idx; }
    void setIdx(ssize_t idx) { _idx = idx; }
    static constexpr ssize_t INVALID_INDEX = -1;

private:
    ssize_t _idx = INVALID_INDEX;
};

} // namespace cc::extension
