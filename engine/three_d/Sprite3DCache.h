// The models read so far, by path, shared by the sprites made from them.
#pragma once
#include "engine/three_d/Bundle3D.h"
#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace cc {

// Models read once per path, shared by the sprites made from them.
class Sprite3DCache {
public:
    static Sprite3DCache* getInstance();
    // Empties the shared cache; the object stays, since scripts hold it as a plain value.
    static void destroyInstance();
    Sprite3DCache() = default;
    std::shared_ptr<const ModelData> getModel(const std::string& key) const;
    void addModel(const std::string& key, std::shared_ptr<const ModelData> model);
    void removeSprite3DData(const std::string& key);
    void removeAllSprite3DData();
    std::size_t size() const { return _models.size(); }

private:
    std::map<std::string, std::shared_ptr<const ModelData>> _models;
};

} // namespace cc
