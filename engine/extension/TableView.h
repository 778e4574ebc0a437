// The table view: a scroll view that asks its data source for cells and keeps only the visible
// ones, with the data source and the delegate it tells.
#pragma once
#include "engine/extension/ScrollView.h"
#include "engine/extension/TableViewCell.h"
#include "engine/base/Vector.h"
#include <sys/types.h>
#include <vector>

namespace cc::extension {

class TableView;

// What a table view asks for its cells.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    // Size of the cell at an index; the table's one cell size unless overridden.
    virtual Size tableCellSizeForIndex(TableView* table, ssize_t idx);
    virtual Size cellSizeForTable(TableView*) { return Size::ZERO; }
    virtual TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) = 0;
    virtual ssize_t numberOfCellsInTableView(TableView* table) = 0;
};

// Told of a table view's scrolling and of touches on its cells.
class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual void tableCellTouched(TableView*, TableViewCell*) {}
    virtual void tableCellHighlight(TableView*, TableViewCell*) {}
    virtual void tableCellUnhighlight(TableView*, TableViewCell*) {}
    virtual void tableCellWillRecycle(TableView*, TableViewCell*) {}
};

// A scroll view whose container holds cells laid out in one direction; only the cells that
// overlap the view exist, and cells that leave it are kept for dequeueCell.
class TableView : public ScrollView, public ScrollViewDelegate {
public:
    enum VerticalFillOrder { TOP_DOWN = 0, BOTTOM_UP = 1 };

    static TableView* create();
    static TableView* create(TableViewDataSource* source, Size size, Node* container = nullptr);
    TableView();
    ~TableView() override;
    bool initWithViewSize(Size size, Node* container = nullptr) override;

    TableViewDataSource* getDataSource() const { return _dataSource; }
    // A data source or delegate that is also reference counted is kept alive while it is set.
    void setDataSource(TableViewDataSource* source);
    TableViewDelegate* getDelegate() const { return _tableDelegate; }
    void setDelegate(TableViewDelegate* delegate);
    void setVerticalFillOrder(VerticalFillOrder order);
    VerticalFillOrder getVerticalFillOrder() const { return _fillOrder; }

    // Asks the data source again for the count, the sizes and the visible cells.
    void reloadData();
    void updateCellAtIndex(ssize_t idx);
    void insertCellAtIndex(ssize_t idx);
    void removeCellAtIndex(ssize_t idx);
    // A freed cell to reuse (the oldest), or null.
    TableViewCell* dequeueCell();
    // The cell at an index when it exists (is visible), else null.
    TableViewCell* cellAtIndex(ssize_t idx) const;
    void _updateContentSize();

    void scrollViewDidScroll(ScrollView* view) override;
    void scrollViewDidZoom(ScrollView* view) override;
    void setDirection(Direction direction) override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

protected:
    ssize_t cellCount();
    void updateCellPositions();
    // Position of a cell in the container, and the index whose cell covers a container point.
    Vec2 offsetFromIndex(ssize_t idx) const;
    ssize_t indexFromPoint(const Vec2& point) const;
    // The cell's start along the scroll axis, measured from the table's first edge.
    float axisStart(ssize_t idx) const { return _positions[static_cast<size_t>(idx)]; }
    // Along the table's axis from its first edge, for a point in the container's space.
    float axisValue(const Vec2& point) const;
    void layoutCells();
    // Sizes the container from the cells and moves the existing cells to their places.
    void resizeContainer();
    void shiftCells(ssize_t from, ssize_t by);
    void moveCellOutOfSight(TableViewCell* cell);
    void placeCell(TableViewCell* cell, ssize_t idx);
    void setTouchedCell(TableViewCell* cell);

    TableViewDataSource* _dataSource = nullptr;
    Ref* _dataSourceRef = nullptr;
    TableViewDelegate* _tableDelegate = nullptr;
    Ref* _tableDelegateRef = nullptr;
    VerticalFillOrder _fillOrder = TOP_DOWN;
    std::vector<float> _positions;        // count + 1 edges along the scroll axis
    Vector<TableViewCell*> _cellsUsed;    // sorted by index
    Vector<TableViewCell*> _cellsFreed;
    TableViewCell* _touchedCell = nullptr; // retained while highlighted
    bool _laidOut = false; // the first cell was shown since the last reload or change of direction
    bool _inLayout = false;
};

} // namespace cc::extension
