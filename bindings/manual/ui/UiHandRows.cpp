// Hand-written rows of module "ccui": the widget listener rows, the margin rows of layout
// parameters and the focus listener rows of cc.EventListenerFocus.
//
// A Lua function becomes a handler id recorded with ScriptHandlerMgr for the widget (or focus
// listener), so it is released when that object goes; the engine keeps a small callback that
// holds only the id. The callbacks call the handler through the engine's Lua stack and leave
// the stack as they found it: they may run inside a binding (a script's dispatchEvent), whose
// own values must stay.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/manual/ui/lua_ui_bindings.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bindings_ui.h"
#include "bridge/LuaEngine.h"
#include "engine/scene/Events.h"
#include "engine/ui/UICheckBox.h"
#include "engine/ui/UIRadioButton.h"
#include "engine/ui/UILayout.h"
#include "engine/ui/UISlider.h"
#include "engine/ui/UIText.h"
#include "engine/ui/UITextField.h"
#include "engine/ui/UIListView.h"
#include "engine/ui/UIPageView.h"
#include "engine/ui/UIScrollView.h"
#include "bridge/ScriptHandlerMgr.h"

// The core unit's class record of cc.EventListenerFocus (module "cc" is registered first).
extern BindClass bind_class_cc_EventListenerFocus;

namespace {

using cc::ui::Widget;

LuaStack* engineStack() {
    LuaEngine* engine = LuaEngine::getInstance();
    return engine ? engine->stack() : nullptr;
}

// The shared call of the sender rows: (sender, event type).
void call_ui_event_handler(int handler, cc::Ref* sender, int eventType) {
    LuaStack* stack = engineStack();
    if (!stack || !handler) return;
    stack->pushRefObject(sender, "cc.Ref");
    stack->pushInteger(eventType);
    stack->callHandler(handler, 2);
}

// Argument 2 as a handler id recorded for the widget; 0 (silent) for what is no function.
int recordedHandler(lua_State* L, void* object) {
    const int handler = lua_ref_function(L, 2);
    if (!handler) return 0;
    if (ScriptHandlerMgr::getInstance()->registerCustomHandler(object, handler) == ScriptHandlerMgr::kNoCustomKind) {
        lua_remove_function_ref(L, handler);
        return 0;
    }
    return handler;
}

int listenerCountError(lua_State* L, const char* row, const char* cls, int argc) {
    return lua_raise_error(L, "'%s' function of %s has wrong number of arguments: %d, was expecting %d\n", row, cls, argc, 1);
}

// @lua ccui.Widget:addTouchEventListener(handler: function) -> nothing
// @does Calls a function as a touch on the widget (setTouchEnabled(true)) begins, moves, ends
//    or is cancelled; a second function replaces the first.
// @calls handler(sender, kind): the widget and the touch event (0 began, 1 moved, 2 ended,
//    3 cancelled; numbers.md, Widget touch events). Its return value is ignored.
int widgetAddTouchEventListener(lua_State* L) {
    auto* self = bind_self<Widget>(L, bind_class_ccui_Widget, "lua_cc_ui_Widget_addTouchEventListener");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return listenerCountError(L, "addTouchEventListener", "Widget", argc);
    const int handler = recordedHandler(L, self);
    self->addTouchEventListener([handler](cc::Ref* sender, Widget::TouchEventType type) {
        call_ui_event_handler(handler, sender, static_cast<int>(type));
    });
    return 0;
}

// @lua ccui.Widget:addClickEventListener(handler: function) -> nothing
// @does Calls a function when a touch that began on the widget ends on it (a click).
// @calls handler(sender) with the widget; its return value is ignored.
int widgetAddClickEventListener(lua_State* L) {
    auto* self = bind_self<Widget>(L, bind_class_ccui_Widget, "lua_cc_ui_Widget_addClickEventListener");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return listenerCountError(L, "addClickEventListener", "Widget", argc);
    const int handler = recordedHandler(L, self);
    self->addClickEventListener([handler](cc::Ref* sender) {
        LuaStack* stack = engineStack();
        if (!stack || !handler) return;
        stack->pushRefObject(sender, "cc.Ref");
        stack->callHandler(handler, 1);
    });
    return 0;
}

// ---- Sender listeners ---------------------------------------------------------------

// A sender row: the Lua function becomes a callback of the engine member that calls it with
// (sender, event type). `Self` is the row's class; the member may belong to one of its bases.
template <class Self, class Owner, class Event>
int senderListenerRow(lua_State* L, const BindClass& cls, const char* binding, const char* row, const char* className,
                      void (Owner::*member)(const std::function<void(cc::Ref*, Event)>&)) {
    Self* self = bind_self<Self>(L, cls, binding);
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return listenerCountError(L, row, className, argc);
    const int handler = recordedHandler(L, static_cast<cc::Ref*>(self));
    Owner* target = self;
    (target->*member)([handler](cc::Ref* sender, Event type) {
        call_ui_event_handler(handler, sender, static_cast<int>(type));
    });
    return 0;
}

// @lua ccui.Slider:addEventListener(handler: function) -> nothing
// @does Calls a function when the slider's percentage changes or its thumb is pressed or let go.
// @calls handler(sender, kind): the slider and the event (0 percentage changed, 1 slide ball
//    down, 2 up, 3 cancelled; numbers.md, Slider events). Its return value is ignored.
int sliderAddEventListener(lua_State* L) {
    using cc::ui::Slider;
    return senderListenerRow<Slider>(L, bind_class_ccui_Slider, "lua_cc_ui_Slider_addEventListener",
                                     "addEventListener", "Slider", &Slider::addEventListener);
}

// @lua ccui.CheckBox:addEventListener(handler: function) -> nothing
// @does Calls a function when the box is checked or cleared by a touch.
// @calls handler(sender, kind): the check box and the event (0 selected, 1 unselected).
//    Its return value is ignored.
int checkBoxAddEventListener(lua_State* L) {
    using cc::ui::CheckBox;
    return senderListenerRow<CheckBox>(L, bind_class_ccui_CheckBox, "lua_cc_ui_CheckBox_addEventListener",
                                       "addEventListener", "CheckBox", &CheckBox::addEventListener);
}

// @lua ccui.TextField:addEventListener(handler: function) -> nothing
// @does Calls a function as the field starts and stops taking keys and as text is typed or deleted.
// @calls handler(sender, kind): the text field and the event (0 attach with IME, 1 detach,
//    2 insert text, 3 delete backward). Its return value is ignored.
int textFieldAddEventListener(lua_State* L) {
    using cc::ui::TextField;
    return senderListenerRow<TextField>(L, bind_class_ccui_TextField, "lua_cc_ui_TextField_addEventListener",
                                        "addEventListener", "TextField", &TextField::addEventListener);
}

// A radio button's handler hears (radio button, event type); its group's (radio button, index,
// event type).
void call_radio_handler(int handler, cc::ui::RadioButton* button, const int* index, int eventType) {
    LuaStack* stack = engineStack();
    if (!stack || !handler) return;
    stack->pushRefObject(button, "ccui.RadioButton");
    if (index) stack->pushInteger(*index);
    stack->pushInteger(eventType);
    stack->callHandler(handler, index ? 3 : 2);
}

// @lua ccui.RadioButton:addEventListener(handler: function) -> nothing
// @does Calls a function when the button is selected or cleared.
// @calls handler(button, kind): the radio button and the event (0 selected, 1 unselected).
//    Its return value is ignored.
int radioButtonAddEventListener(lua_State* L) {
    using cc::ui::RadioButton;
    auto* self = bind_self<RadioButton>(L, bind_class_ccui_RadioButton, "lua_cc_ui_RadioButton_addEventListener");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return listenerCountError(L, "addEventListener", "RadioButton", argc);
    const int handler = recordedHandler(L, self);
    self->addEventListener([handler](RadioButton* button, RadioButton::EventType type) {
        call_radio_handler(handler, button, nullptr, static_cast<int>(type));
    });
    return 0;
}

// @lua ccui.RadioButtonGroup:addEventListener(handler: function) -> nothing
// @does Calls a function when the group's selected button changes.
// @calls handler(button, index, kind): the button now selected, its index in the group from 0,
//    and the event (0 selection changed). Its return value is ignored.
int radioButtonGroupAddEventListener(lua_State* L) {
    using cc::ui::RadioButtonGroup;
    auto* self = bind_self<RadioButtonGroup>(L, bind_class_ccui_RadioButtonGroup,
                                             "lua_cc_ui_RadioButtonGroup_addEventListener");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return listenerCountError(L, "addEventListener", "RadioButtonGroup", argc);
    const int handler = recordedHandler(L, self);
    self->addEventListener([handler](cc::ui::RadioButton* button, int index, RadioButtonGroup::EventType type) {
        call_radio_handler(handler, button, &index, static_cast<int>(type));
    });
    return 0;
}

// @lua ccui.ScrollView:addEventListener(handler: function) -> nothing
// @does Calls a function as the view scrolls, bounces and reaches its edges. An event the handler
//    itself causes (scrolling the view again) comes once it has returned, never inside it: one of
//    each kind, in the order caused; what those calls cause in turn comes the next frame.
// @calls handler(sender, kind): the scroll view and the event (numbers.md, Scroll view events).
//    Its return value is ignored.
int scrollViewAddEventListener(lua_State* L) {
    using cc::ui::ScrollView;
    return senderListenerRow<ScrollView>(L, bind_class_ccui_ScrollView, "lua_cc_ui_ScrollView_addEventListener",
                                         "addEventListener", "ScrollView", &ScrollView::addEventListener);
}

// @lua ccui.ListView:addEventListener(handler: function) -> nothing
// @does Calls a function when a touch on an item begins and ends (getCurSelectedIndex tells which).
// @calls handler(sender, kind): the list view and the event (0 selection starts, 1 ends).
//    Its return value is ignored.
int listViewAddEventListener(lua_State* L) {
    using cc::ui::ListView;
    void (ListView::*member)(const ListView::ccListViewCallback&) = &ListView::addEventListener;
    return senderListenerRow<ListView>(L, bind_class_ccui_ListView, "lua_cc_ui_ListView_addEventListener",
                                       "addEventListener", "ListView", member);
}

// @lua ccui.ListView:addScrollViewEventListener(handler: function) -> nothing
// @does Calls a function for the list's scroll events, as ccui.ScrollView:addEventListener.
// @calls handler(sender, kind): the list view and the scroll event (numbers.md, Scroll view
//    events). Its return value is ignored.
int listViewAddScrollViewEventListener(lua_State* L) {
    using cc::ui::ScrollView;
    return senderListenerRow<cc::ui::ListView>(L, bind_class_ccui_ListView,
                                               "lua_cc_ui_ListView_addScrollViewEventListener",
                                               "addScrollViewEventListener", "ListView", &ScrollView::addEventListener);
}

// @lua ccui.PageView:addEventListener(handler: function) -> nothing
// @does Calls a function each time the view comes to rest on a page after scrollToPage,
//    scrollToItem or a released drag, also when the drag snaps back to the page it left
//    (getCurrentPageIndex tells which page; setCurrentPageIndex calls it not); after
//    setIsListenAllScrollEvent(true) also for every scroll event as the pages move. Events the
//    handler itself causes come once it has returned, as for ccui.ScrollView:addEventListener.
// @calls handler(sender, kind): the page view and the event (0 turning; listening to all scroll
//    events, the scroll events too: numbers.md, Scroll view events). Its return value is ignored.
int pageViewAddEventListener(lua_State* L) {
    using cc::ui::PageView;
    return senderListenerRow<PageView>(L, bind_class_ccui_PageView, "lua_cc_ui_PageView_addEventListener",
                                       "addEventListener", "PageView", &PageView::addEventListener);
}

// ---- Margins ------------------------------------------------------------------------

const char* const kMarginKeys[] = {"left", "top", "right", "bottom"};

float* marginField(cc::ui::Margin& m, int i) {
    float* fields[] = {&m.left, &m.top, &m.right, &m.bottom};
    return fields[i];
}

// @lua ccui.LayoutParameter:setMargin(margin: table) -> nothing
// @does Sets the space kept around the widget in its layout: {left = , top = , right = ,
//    bottom = } in points (a missing field is 0).
int parameterSetMargin(lua_State* L) {
    auto* self = bind_self<cc::ui::LayoutParameter>(L, bind_class_ccui_LayoutParameter,
                                                    "lua_cc_ui_LayoutParameter_setMargin");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return lua_raise_error(L, "'setMargin' function of LayoutParameter has wrong number of arguments: %d, was expecting %d\n",
                               argc, 1);
    cc::ui::Margin margin;
    for (int i = 0; i < 4; ++i) {
        lua_pushstring(L, kMarginKeys[i]);
        lua_gettable(L, 2); // Lua's own indexing error for what cannot be indexed
        *marginField(margin, i) = lua_isnil(L, -1) ? 0.f : static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    self->setMargin(margin);
    return 0;
}

// @lua ccui.LayoutParameter:getMargin() -> table
// @does The margin as {left = , top = , right = , bottom = }.
int parameterGetMargin(lua_State* L) {
    auto* self = bind_self<cc::ui::LayoutParameter>(L, bind_class_ccui_LayoutParameter,
                                                    "lua_cc_ui_LayoutParameter_getMargin");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return lua_raise_error(L, "'getMargin' function of LayoutParameter has wrong number of arguments: %d, was expecting %d\n",
                               argc, 0);
    cc::ui::Margin margin = self->getMargin();
    lua_newtable(L);
    for (int i = 0; i < 4; ++i) {
        lua_pushstring(L, kMarginKeys[i]);
        lua_pushnumber(L, *marginField(margin, i));
        lua_rawset(L, -3);
    }
    return 1;
}

// ---- Focus listeners ----------------------------------------------------------------

constexpr auto kFocusKind = ScriptHandlerKind::FocusListenerHandler;

void setFocusCallback(cc::EventListenerFocus* listener, int handler) {
    listener->onFocusChanged = [handler](Widget* lost, Widget* got) {
        LuaStack* stack = engineStack();
        if (!stack) return;
        lua_State* L = stack->state();
        lua_push_object<Widget>(L, "ccui.Widget", lost);
        lua_push_object<Widget>(L, "ccui.Widget", got);
        stack->callHandler(handler, 2);
    };
}

void copy_focus_handler(cc::EventListenerFocus* source, cc::EventListenerFocus* copy) {
    if (!source || !copy) return;
    const int handler = ScriptHandlerMgr::getInstance()->findScriptHandler(source, kFocusKind);
    cc::ScriptEngineProtocol* engine = cc::ScriptEngineManager::getInstance()->getScriptEngine();
    if (!handler || !engine) return;
    const int copied = engine->cloneHandler(handler);
    ScriptHandlerMgr::getInstance()->registerScriptHandler(copy, copied, kFocusKind);
    setFocusCallback(copy, copied);
}

int pushFocusListener(lua_State* L, cc::EventListenerFocus* listener) {
    if (!listener) return 0;
    lua_push_ref_object(L, listener->_ID, &listener->_luaID, listener, "cc.EventListenerFocus");
    return 1;
}

// @lua static cc.EventListenerFocus:create() -> cc.EventListenerFocus
// @does A listener for ui focus changes; add it to an event dispatcher.
int focusCreate(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.EventListenerFocus:create", argc, 0);
    return pushFocusListener(L, cc::EventListenerFocus::create());
}

// @lua cc.EventListenerFocus:registerScriptHandler(handler: function) -> nothing
// @does Calls a function when the focus moves from one widget to another.
// @calls handler(lost, got): the ccui.Widget losing the focus and the one getting it (either
//    may be nil). Its return value is ignored.
int focusRegisterScriptHandler(lua_State* L) {
    auto* self = bind_self<cc::EventListenerFocus>(L, bind_class_cc_EventListenerFocus,
                                                   "lua_cc_EventListenerFocus_registerScriptHandler");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.EventListenerFocus:registerScriptHandler", argc, 1);
    const int handler = lua_ref_function(L, 2);
    ScriptHandlerMgr::getInstance()->registerScriptHandler(self, handler, kFocusKind);
    setFocusCallback(self, handler);
    return 0;
}

// @lua cc.EventListenerFocus:clone() -> cc.EventListenerFocus
// @does A new listener with the same function.
int focusClone(lua_State* L) {
    auto* self = bind_self<cc::EventListenerFocus>(L, bind_class_cc_EventListenerFocus, "lua_cc_EventListenerFocus_clone");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.EventListenerFocus:clone", argc, 0);
    cc::EventListenerFocus* copy = cc::EventListenerFocus::create();
    copy_focus_handler(self, copy);
    return pushFocusListener(L, copy);
}

const ManualRow kWidgetRows[] = {{"addTouchEventListener", widgetAddTouchEventListener},
                                 {"addClickEventListener", widgetAddClickEventListener}};
const ManualRow kSliderRows[] = {{"addEventListener", sliderAddEventListener}};
const ManualRow kCheckBoxRows[] = {{"addEventListener", checkBoxAddEventListener}};
const ManualRow kRadioButtonRows[] = {{"addEventListener", radioButtonAddEventListener}};
const ManualRow kRadioButtonGroupRows[] = {{"addEventListener", radioButtonGroupAddEventListener}};
const ManualRow kTextFieldRows[] = {{"addEventListener", textFieldAddEventListener}};
const ManualRow kPageViewRows[] = {{"addEventListener", pageViewAddEventListener}};
const ManualRow kScrollViewRows[] = {{"addEventListener", scrollViewAddEventListener}};
const ManualRow kListViewRows[] = {{"addEventListener", listViewAddEventListener},
                                   {"addScrollViewEventListener", listViewAddScrollViewEventListener}};
const ManualRow kLayoutParameterRows[] = {{"setMargin", parameterSetMargin}, {"getMargin", parameterGetMargin}};
const ManualRow kFocusRows[] = {{"create", focusCreate},
                                {"registerScriptHandler", focusRegisterScriptHandler},
                                {"clone", focusClone}};

} // namespace

// The extender of EditBox joins this list (after the list view's rows) with its class.
int extend_ui_bindings(lua_State* L) {
    if (!L) return 0;
    extend_class(L, "ccui.Widget", kWidgetRows);
    extend_class(L, "ccui.CheckBox", kCheckBoxRows);
    extend_class(L, "ccui.RadioButton", kRadioButtonRows);
    extend_class(L, "ccui.RadioButtonGroup", kRadioButtonGroupRows);
    extend_class(L, "ccui.Slider", kSliderRows);
    extend_class(L, "ccui.TextField", kTextFieldRows);
    extend_class(L, "ccui.PageView", kPageViewRows);
    extend_class(L, "ccui.ScrollView", kScrollViewRows);
    extend_class(L, "ccui.ListView", kListViewRows);
    extend_class(L, "ccui.LayoutParameter", kLayoutParameterRows);
    extend_ui_EditBox(L);
    return 0;
}

int extend_ui_EventListenerFocus(lua_State* L) {
    extend_class(L, "cc.EventListenerFocus", kFocusRows);
    return 0;
}
