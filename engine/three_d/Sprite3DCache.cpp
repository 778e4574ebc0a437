/*
 * Keeps models in a map by string key behind one shared object made on first use. It reads no
 * files: getModel gives null for an unknown key, and filling the entry is left to the caller
 * through addModel.
 */
#include "engine/three_d/Sprite3DCache.h"

namespace cc {

namespace {
Sprite3DCache*& sharedCache() {
    static Sprite3DCache* cache = nullptr;
    return cache;
}
} // namespace

Sprite3DCache* Sprite3DCache::getInstance() {
    if (!sharedCache()) sharedCache() = new Sprite3DCache();
    return sharedCache();
}

void Sprite3DCache::destroyInstance() {
    if (sharedCache()) sharedCache()->removeAllSprite3DData();
}

std::shared_ptr<const ModelData> Sprite3DCache::getModel(const std::string& key) const {
    auto found = _models.find(key);
    return found == _models.end() ? nullptr : found->second;
}

void Sprite3DCache::addModel(const std::string& key, std::shared_ptr<const ModelData> model) {
    // A null model is ignored, so a null from getModel means the key is absent.
    if (model) _models[key] = std::move(model);
}

void Sprite3DCache::removeSprite3DData(const std::string& key) { _models.erase(key); }
void Sprite3DCache::removeAllSprite3DData() { _models.clear(); }

} // namespace cc
