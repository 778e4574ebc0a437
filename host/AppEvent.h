// The custom event of the window procedure: menu commands and dropped files.
#pragma once
#include "engine/scene/Event.h"
#include <string>

class AppEvent : public cc::EventCustom {
public:
    enum Kind { kMenuClicked = 1, kFileDropped = 2 };
    AppEvent(const std::string& eventName, int kind) : cc::EventCustom(eventName), _kind(kind) {}
    std::string getDataText() const { return _dataText; }
    void setDataText(const std::string& text) { _dataText = text; }
    int getKind() const { return _kind; }
    void setKind(int kind) { _kind = kind; }

private:
    std::string _dataText;
    int _kind;
};
