// The layout component: places a node against its parent's size.
#pragma once
#include "engine/scene/Component.h"
#include "engine/scene/Node.h"

namespace cc {
namespace ui {

// Places its owner against the owner's parent: edges with margins, percent positions, percent or
// stretched sizes. refreshLayout applies the rules; the setters apply them at once while the owner
// has a parent, and setPosition/setSize turn the owner's new place back into margins and percents.
class LayoutComponent : public Component {
public:
    enum class HorizontalEdge { None = 0, Left, Right, Center };
    enum class VerticalEdge { None = 0, Bottom, Top, Center };
    static const char* const COMPONENT_NAME;

    static LayoutComponent* create();
    // The node's layout component, added when it has none; null for a null node.
    static LayoutComponent* bindLayoutComponent(Node* node);
    LayoutComponent();
    bool init() override;

    void setUsingPercentContentSize(bool using_);
    bool getUsingPercentContentSize() const { return _usingPercentWidth && _usingPercentHeight; }
    void setPercentContentSize(const Vec2& percent);
    Vec2 getPercentContentSize() const { return Vec2(_percentWidth, _percentHeight); }

    const Vec2& getAnchorPosition() const;
    void setAnchorPosition(const Vec2& point);
    const Vec2& getPosition() const;
    void setPosition(const Vec2& position);
    bool isPositionPercentXEnabled() const { return _positionPercentXEnabled; }
    void setPositionPercentXEnabled(bool enabled);
    float getPositionPercentX() const { return _positionPercentX; }
    void setPositionPercentX(float percent);
    bool isPositionPercentYEnabled() const { return _positionPercentYEnabled; }
    void setPositionPercentYEnabled(bool enabled);
    float getPositionPercentY() const { return _positionPercentY; }
    void setPositionPercentY(float percent);

    HorizontalEdge getHorizontalEdge() const { return _horizontalEdge; }
    void setHorizontalEdge(HorizontalEdge edge);
    VerticalEdge getVerticalEdge() const { return _verticalEdge; }
    void setVerticalEdge(VerticalEdge edge);
    float getLeftMargin() const { return _leftMargin; }
    void setLeftMargin(float margin);
    float getRightMargin() const { return _rightMargin; }
    void setRightMargin(float margin);
    float getTopMargin() const { return _topMargin; }
    void setTopMargin(float margin);
    float getBottomMargin() const { return _bottomMargin; }
    void setBottomMargin(float margin);

    const Size& getSize() const;
    void setSize(const Size& size);
    float getSizeWidth() const;
    void setSizeWidth(float width);
    float getSizeHeight() const;
    void setSizeHeight(float height);
    bool isPercentWidthEnabled() const { return _usingPercentWidth; }
    void setPercentWidthEnabled(bool enabled);
    float getPercentWidth() const { return _percentWidth; }
    void setPercentWidth(float percent);
    bool isPercentHeightEnabled() const { return _usingPercentHeight; }
    void setPercentHeightEnabled(bool enabled);
    float getPercentHeight() const { return _percentHeight; }
    void setPercentHeight(float percent);
    bool isStretchWidthEnabled() const { return _stretchWidth; }
    void setStretchWidthEnabled(bool enabled);
    bool isStretchHeightEnabled() const { return _stretchHeight; }
    void setStretchHeightEnabled(bool enabled);
    // Percent positions only: the edges and margins are not applied.
    void setPercentOnlyEnabled(bool enabled);
    void setActiveEnabled(bool enabled);
    void refreshLayout();

private:
    Size ownerParentSize() const;
    // Margins and percents from the owner's present place and size.
    void takeOwnerPlace();
    void refreshIfPlaced();

    HorizontalEdge _horizontalEdge = HorizontalEdge::None;
    VerticalEdge _verticalEdge = VerticalEdge::None;
    float _leftMargin = 0, _rightMargin = 0, _topMargin = 0, _bottomMargin = 0;
    bool _positionPercentXEnabled = false, _positionPercentYEnabled = false;
    float _positionPercentX = 0, _positionPercentY = 0;
    bool _usingPercentWidth = false, _usingPercentHeight = false;
    float _percentWidth = 0, _percentHeight = 0;
    bool _stretchWidth = false, _stretchHeight = false;
    bool _percentOnly = false, _active = true;
};

} // namespace ui
} // namespace cc
