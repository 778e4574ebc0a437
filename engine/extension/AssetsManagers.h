// The assets managers of the extension module: the classes scripts see, grown with their updates.
#pragma once
#include "engine/Event.h"
#include "engine/Node.h"
#include "engine/Ref.h"

namespace cc::extension {

class Manifest : public Ref {};

class AssetsManagerEx : public Ref {};

class EventAssetsManagerEx : public EventCustom {
public:
    EventAssetsManagerEx() : EventCustom(std::string()) {}
};

class EventListenerAssetsManagerEx : public EventListenerCustom {};

class AssetsManager : public Node {};

} // namespace cc::extension
