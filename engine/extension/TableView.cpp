// The table view: cell sizes and positions, the visible cells, reuse, touches on cells.
#include "engine/extension/TableView.h"
#include "engine/extension/internal/KeptRefs.h"
#include "engine/scene/Touch.h"
#include <algorithm>

namespace cc::extension {

// Shows a long row of cells by keeping only those in the view's window as children of the
// container. The data source gives count, sizes and cells; sizes become running sums in
// _positions, which binary searches turn into indices. The table is its own scroll delegate, so
// each scroll notice leads to layoutCells, which recycles cells that left the window and then asks
// for the missing ones. Cells move between _cellsUsed and _cellsFreed, from which the data source
// can take them again. The data source must already reflect a change when reloadData,
// insertCellAtIndex or removeCellAtIndex is called.
Size TableViewDataSource::tableCellSizeForIndex(TableView* table, ssize_t) { return cellSizeForTable(table); }

TableView* TableView::create() { return create(nullptr, Size(0, 0)); }

TableView* TableView::create(TableViewDataSource* source, Size size, Node* container) {
    auto* table = new TableView();
    if (!table->initWithViewSize(size, container)) {
        delete table;
        return nullptr;
    }
    table->autorelease();
    // The source is set before the size is computed, since count and cell sizes come from it. A
    // null source gives an empty table.
    table->setDataSource(source);
    table->_updateContentSize();
    return table;
}

TableView::TableView() = default;

TableView::~TableView() {
    // Released directly, so the delegate gets no unhighlight call from a table that is being
    // destroyed.
    if (_touchedCell) _touchedCell->release();
    if (_dataSourceRef) _dataSourceRef->release();
    if (_tableDelegateRef) _tableDelegateRef->release();
}

bool TableView::initWithViewSize(Size size, Node* container) {
    if (!ScrollView::initWithViewSize(size, container)) return false;
    // Routes scroll and zoom notices to this table, which passes them on to _tableDelegate. The
    // qualified name is needed because setDelegate in this class takes the table's own delegate.
    ScrollView::setDelegate(this);
    return true;
}

void TableView::setDataSource(TableViewDataSource* source) {
    _dataSourceRef = swapKept(_dataSourceRef, dynamic_cast<Ref*>(source), this);
    _dataSource = source;
}

void TableView::setDelegate(TableViewDelegate* delegate) {
    _tableDelegateRef = swapKept(_tableDelegateRef, dynamic_cast<Ref*>(delegate), this);
    _tableDelegate = delegate;
}

void TableView::setVerticalFillOrder(VerticalFillOrder order) {
    if (order == _fillOrder) return;
    _fillOrder = order;
    // The two orders measure cells from opposite ends of the container, so cells already shown
    // have to be laid out again.
    if (!_cellsUsed.empty()) reloadData();
}

void TableView::setDirection(Direction direction) {
    if (direction == _direction) return;
    ScrollView::setDirection(direction);
    // Only marks the layout as stale; the cells follow the new direction at the next reloadData or
    // _updateContentSize.
    _laidOut = false;
}

ssize_t TableView::cellCount() {
    return _dataSource ? std::max<ssize_t>(0, _dataSource->numberOfCellsInTableView(this)) : 0;
}

void TableView::updateCellPositions() {
    const ssize_t n = cellCount();
    // One entry more than there are cells: entry i is where cell i starts and entry i + 1 where it
    // ends. Lengths of 50, 30 and 40 give 0, 50, 80, 120.
    _positions.assign(static_cast<size_t>(n) + 1, 0.f);
    for (ssize_t i = 0; i < n; ++i) {
        const Size size = _dataSource->tableCellSizeForIndex(this, i);
        const float length = _direction == HORIZONTAL ? size.width : size.height;
        // A negative length counts as 0, which keeps the positions in ascending order for the
        // binary searches.
        _positions[static_cast<size_t>(i) + 1] = _positions[static_cast<size_t>(i)] + std::max(0.f, length);
    }
}

void TableView::resizeContainer() {
    updateCellPositions();
    const float total = _positions.back();
    // A vertical table is at least as high as the view. With cells totalling 120 in a view of 200
    // the container is 200 high, so top-down cells begin at the view's top.
    Size size = _direction == HORIZONTAL ? Size(total, _viewSize.height)
                                         : Size(_viewSize.width, std::max(total, _viewSize.height));
    if (_container) _container->setContentSize(size);
    updateInset();
    // Top-down places are measured from the container's top, so a new height moves the cells
    // already shown.
    for (TableViewCell* cell : _cellsUsed) cell->setPosition(offsetFromIndex(cell->getIdx()));
}

void TableView::_updateContentSize() {
    resizeContainer();
    // A table already laid out keeps its scroll position.
    if (_laidOut) return;
    // A fresh layout shows the first cell: at the top for a top-down table.
    _laidOut = true;
    // These offset calls also fill the table, because the scroll notice they send runs
    // layoutCells.
    if (_direction == HORIZONTAL || _fillOrder == BOTTOM_UP)
        setContentOffset(Vec2(0, 0));
    else
        setContentOffset(Vec2(0, minContainerOffset().y));
}

Vec2 TableView::offsetFromIndex(ssize_t idx) const {
    if (idx < 0 || static_cast<size_t>(idx) + 1 >= _positions.size()) return Vec2();
    if (_direction == HORIZONTAL) return Vec2(axisStart(idx), 0);
    if (_fillOrder == BOTTOM_UP) return Vec2(0, axisStart(idx));
    const float height = _container ? _container->getContentSize().height : 0.f;
    // A cell is placed by its bottom edge, so the end of the cell is subtracted. In a container
    // 200 high with lengths 50, 30 and 40, cell 1 lies at 200 - 80 = 120.
    return Vec2(0, height - axisStart(idx + 1));
}

float TableView::axisValue(const Vec2& point) const {
    if (_direction == HORIZONTAL) return point.x;
    if (_fillOrder == BOTTOM_UP) return point.y;
    return (_container ? _container->getContentSize().height : 0.f) - point.y;
}

ssize_t TableView::indexFromPoint(const Vec2& point) const {
    const float v = axisValue(point);
    const auto n = static_cast<ssize_t>(_positions.size()) - 1;
    if (n <= 0 || v < _positions.front() || v >= _positions.back()) return TableViewCell::INVALID_INDEX;
    // The first position above v ends the cell. With 0, 50, 80, 120 a value of 50 belongs to cell
    // 1, and 120 was refused above.
    return static_cast<ssize_t>(std::upper_bound(_positions.begin(), _positions.end(), v) - _positions.begin()) - 1;
}

void TableView::layoutCells() {
    const auto n = static_cast<ssize_t>(_positions.size()) - 1;
    // _inLayout stops a nested layout when the data source or the delegate scrolls the table from
    // a callback.
    if (n <= 0 || !_container || _inLayout) return;
    _inLayout = true;
    retain();
    // The view's window in the container's space, then along the table's axis.
    const float scale = getZoomScale() > 0 ? getZoomScale() : 1.f;
    const Vec2 offset = getContentOffset();
    // With an offset of -100 at scale 2, a view 200 wide shows the container from 50 to 150.
    const Vec2 a(-offset.x / scale, -offset.y / scale);
    const Vec2 b(a.x + _viewSize.width / scale, a.y + _viewSize.height / scale);
    float lo = axisValue(a), hi = axisValue(b);
    // In a top-down table the axis runs against y, so the lower corner gives the greater value.
    if (lo > hi) std::swap(lo, hi);
    // The first cell that ends after lo and the last that starts before hi. With 0, 50, 80, 120
    // and a window from 50 to 80 both are cell 1; neighbours that only touch the window are left
    // out.
    const auto first = static_cast<ssize_t>(std::upper_bound(_positions.begin() + 1, _positions.end(), lo) -
                                            (_positions.begin() + 1));
    const auto last = static_cast<ssize_t>(std::lower_bound(_positions.begin(), _positions.end() - 1, hi) -
                                           _positions.begin()) - 1;
    // A copy, because moveCellOutOfSight changes _cellsUsed. Recycling comes before filling so
    // that the data source can reuse these cells at once.
    const Vector<TableViewCell*> used = _cellsUsed;
    for (TableViewCell* cell : used)
        if (cell->getIdx() < first || cell->getIdx() > last) moveCellOutOfSight(cell);
    for (ssize_t i = first; i <= last && i < n; ++i)
        if (!cellAtIndex(i)) updateCellAtIndex(i);
    _inLayout = false;
    release();
}

void TableView::scrollViewDidScroll(ScrollView*) {
    retain();
    // Cells come first, so the delegate sees those that belong to the new offset.
    layoutCells();
    if (_tableDelegate) _tableDelegate->scrollViewDidScroll(this);
    release();
}

void TableView::scrollViewDidZoom(ScrollView*) {
    // No layout is needed here: setZoomScale corrects the offset next, and that scroll notice lays
    // out the cells.
    if (_tableDelegate) _tableDelegate->scrollViewDidZoom(this);
}

TableViewCell* TableView::cellAtIndex(ssize_t idx) const {
    if (idx < 0) return nullptr;
    for (TableViewCell* cell : _cellsUsed)
        if (cell->getIdx() == idx) return cell;
    return nullptr;
}

TableViewCell* TableView::dequeueCell() {
    if (_cellsFreed.empty()) return nullptr;
    TableViewCell* cell = _cellsFreed.front();
    // Erasing may drop the last reference, so the cell is handed to the autorelease pool first. A
    // null result above means nothing is free and the data source has to make a cell.
    cell->retain();
    cell->autorelease();
    _cellsFreed.erase(0);
    return cell;
}

void TableView::placeCell(TableViewCell* cell, ssize_t idx) {
    // A cell handed out again for another index leaves its old place first.
    if (_cellsUsed.contains(cell)) _cellsUsed.eraseObject(cell);
    _cellsFreed.eraseObject(cell);
    cell->setAnchorPoint(Vec2(0, 0));
    cell->setIdx(idx);
    cell->setPosition(offsetFromIndex(idx));
    if (cell->getParent() != _container) {
        // Held while it changes parents, since the old parent may own the only reference.
        cell->retain();
        if (cell->getParent()) cell->removeFromParentAndCleanup(true);
        _container->addChild(cell);
        cell->release();
    }
    ssize_t at = 0;
    while (at < _cellsUsed.size() && _cellsUsed.at(at)->getIdx() < idx) ++at;
    // Keeps _cellsUsed in index order: cell 4 goes between 3 and 5.
    _cellsUsed.insert(at, cell);
}

void TableView::updateCellAtIndex(ssize_t idx) {
    const auto n = static_cast<ssize_t>(_positions.size()) - 1;
    if (idx < 0 || idx >= n || !_dataSource || !_container) return;
    // The old cell is freed before the source is asked, so it can come back for the same index.
    if (TableViewCell* old = cellAtIndex(idx)) moveCellOutOfSight(old);
    // The data source answers no cell: the index stays empty.
    if (TableViewCell* cell = _dataSource->tableCellAtIndex(this, idx)) placeCell(cell, idx);
}

void TableView::moveCellOutOfSight(TableViewCell* cell) {
    cell->retain();
    // The order matters to the delegate: it gets the unhighlight, then the recycle notice, both
    // before the cell is reset.
    if (cell == _touchedCell) setTouchedCell(nullptr);
    if (_tableDelegate) _tableDelegate->tableCellWillRecycle(this, cell);
    // Checked after the callback, which may already have recycled the cell; it must not be added
    // to the free list twice.
    if (_cellsUsed.contains(cell)) {
        _cellsUsed.eraseObject(cell);
        _cellsFreed.pushBack(cell);
    }
    cell->reset();
    if (_container && cell->getParent() == _container) _container->removeChild(cell, true);
    cell->release();
}

void TableView::reloadData() {
    retain();
    // Recycles over a copy, then clears _laidOut, so the table returns to its first cell and fills
    // again.
    const Vector<TableViewCell*> used = _cellsUsed;
    for (TableViewCell* cell : used) moveCellOutOfSight(cell);
    _laidOut = false;
    _updateContentSize();
    release();
}

void TableView::shiftCells(ssize_t from, ssize_t by) {
    for (TableViewCell* cell : _cellsUsed)
        if (cell->getIdx() >= from) cell->setIdx(cell->getIdx() + by);
}

void TableView::insertCellAtIndex(ssize_t idx) {
    if (idx < 0 || !_dataSource) return;
    retain();
    // Opens a gap that layoutCells fills if it is in view: used cells 0, 1, 2 with an insertion at
    // 1 become 0, 2, 3.
    shiftCells(idx, 1);
    resizeContainer();
    layoutCells();
    release();
}

void TableView::removeCellAtIndex(ssize_t idx) {
    const auto n = static_cast<ssize_t>(_positions.size()) - 1;
    if (idx < 0 || idx >= n) return;
    retain();
    // Taken out before the shift, or the next cell would get the same index. Used cells 0, 1, 2
    // without 1 become 0, 1.
    if (TableViewCell* cell = cellAtIndex(idx)) moveCellOutOfSight(cell);
    shiftCells(idx + 1, -1);
    resizeContainer();
    layoutCells();
    release();
}

void TableView::setTouchedCell(TableViewCell* cell) {
    TableViewCell* old = _touchedCell;
    // The new state is in place before the delegate is called, so a callback that touches the
    // table does not find the old cell.
    _touchedCell = cell;
    if (cell) cell->retain();
    if (old) {
        if (_tableDelegate) _tableDelegate->tableCellUnhighlight(this, old);
        old->release();
    }
}

bool TableView::onTouchBegan(Touch* touch, Event* event) {
    if (!ScrollView::onTouchBegan(touch, event)) return false;
    retain();
    if (_touches.size() == 1) {
        TableViewCell* cell = cellAtIndex(indexFromPoint(_container->convertTouchToNodeSpace(touch)));
        if (cell) {
            setTouchedCell(cell);
            if (_tableDelegate) _tableDelegate->tableCellHighlight(this, cell);
        }
    } else {
        // A second finger begins a pinch, so the pressed cell is given up.
        setTouchedCell(nullptr);
    }
    release();
    return true;
}

void TableView::onTouchMoved(Touch* touch, Event* event) {
    retain();
    ScrollView::onTouchMoved(touch, event);
    // Once the drag passes its threshold the press ends, so scrolling does not count as touching a
    // cell.
    if (_touchedCell && isTouchMoved()) setTouchedCell(nullptr);
    release();
}

void TableView::onTouchEnded(Touch* touch, Event* event) {
    retain();
    // Handled before the base method, which removes the touch from _touches.
    if (_touchedCell && _touches.size() == 1 && _touches.front() == touch) {
        TableViewCell* cell = _touchedCell;
        // setTouchedCell drops the table's reference, and the delegate may recycle the cell while
        // it is being told.
        cell->retain();
        setTouchedCell(nullptr);
        // A release outside the view only removes the highlight.
        if (_tableDelegate && viewContains(convertTouchToNodeSpace(touch))) _tableDelegate->tableCellTouched(this, cell);
        cell->release();
    }
    ScrollView::onTouchEnded(touch, event);
    release();
}

void TableView::onTouchCancelled(Touch* touch, Event* event) {
    retain();
    setTouchedCell(nullptr);
    ScrollView::onTouchCancelled(touch, event);
    release();
}

} // namespace cc::extension
