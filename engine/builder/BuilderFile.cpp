// Reads builder documents of our "builder" format into node trees: nodes by type, their
// outlets and callbacks for the owner or the document root, sequences with their node
// tracks and callback and sound keys, nested documents, and the auto-play sequence.
#include "engine/builder/Builder.h"
#include "engine/base/Log.h"
#include "engine/extension/Controls.h"
#include "engine/files/DocumentNumbers.h"
#include "engine/files/FileUtils.h"
#include "engine/menus/Menus.h"
#include "engine/nodes/Layer.h"
#include "engine/nodes/Sprites.h"
#include "engine/particles/Particles.h"
#include "engine/scene/Director.h"
#include "engine/text/Label.h"
#include "engine/ui/UIScale9Sprite.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

namespace cc::ccb {

namespace {

constexpr const char* kFormat = "builder";
constexpr int kVersion = 1;
// The messages for too many nodes, sequences, nesting levels and text bytes spell their numbers
// out, so changing one of those limits means changing its message too. The messages for keys are
// built from the constants.
constexpr size_t kMaxNodes = 10000;      // nodes of one document
constexpr size_t kMaxSequences = 256;
constexpr size_t kMaxKeys = 100000;      // track, callback and sound keys of one document
constexpr int kMaxNesting = 8;           // documents inside documents
// One read with the documents it nests: each distinct file is parsed once (doc::LoadSet, which
// also bounds the nested references and the bytes read), and these bound what they build.
constexpr size_t kMaxLoadNodes = 65536;
// Parsing a file once does not limit what is built from it, because each reference to it builds
// its tree again. A file with 60000 keys that is referenced seven times stays under kMaxKeys in
// each reading but adds 420000 keys to the load, which is over this limit.
constexpr size_t kMaxLoadKeys = 400000;
constexpr int kMaxSequenceId = 1000000;
constexpr size_t kMaxLabelText = 4096;   // bytes of a label's or button's text
constexpr float kMaxFontSize = 512;
constexpr size_t kMaxEasingParameters = 4; // the most a tween type reads; more are ignored

using doc::Value;

float number(const Value& v, float fallback) { return doc::boundedFloat(v, fallback); }
float number(const Value& object, const char* key, float fallback) { return number(object[key], fallback); }

int integer(const Value& object, const char* key, int fallback, int low, int high) {
    return doc::boundedInt(object[key], fallback, low, high);
}

uint8_t byte(const Value& object, const char* key, int fallback) {
    return static_cast<uint8_t>(integer(object, key, fallback, 0, 255));
}

// Each axis falls back on its own: {"x": 5} with a fallback of (1, 1) gives (5, 1).
Vec2 pair(const Value& object, const char* key, const Vec2& fallback) {
    const Value v = object[key];
    return Vec2(number(v, "x", fallback.x), number(v, "y", fallback.y));
}

// A value that is not an object gives the whole fallback, and an object takes the fallback for
// each part it lacks.
Color4B color(const Value& v, const Color4B& fallback) {
    if (!v.isObject()) return fallback;
    return Color4B(byte(v, "r", fallback.r), byte(v, "g", fallback.g), byte(v, "b", fallback.b),
                   byte(v, "a", fallback.a));
}

std::string at(const std::string& place, size_t index) { return doc::itemPlace(place, index); }

// Which list an outlet or callback joins.
enum class Target { None, Document, Owner };
// An unknown or missing target gives None, which readLinks and the callback keys treat as a fault
// of the document rather than skipping the entry.
Target target(const Value& entry) {
    const std::string name = entry.getString("target");
    return name == "owner" ? Target::Owner : name == "document" ? Target::Document : Target::None;
}

} // namespace

// What one read of a file shares with the documents it nests.
struct BuilderLoad {
    doc::LoadSet documents{"CCBReader"};
    // Running totals of the top document and the ones it nests, compared with kMaxLoadNodes and
    // kMaxLoadKeys. The counts for a single document are in DocumentReading.
    size_t nodes = 0, keys = 0;
};

// One document read into a tree for a reader; nested documents are read by readings of
// their own, one level deeper, sharing the reader, its owner and the load.
class DocumentReading {
public:
    // The document that the reader was asked for has nesting 0, and each File entry below it makes
    // a reading with nesting one higher.
    DocumentReading(CCBReader& reader, BuilderLoad& load, int nesting) : _reader(reader), _load(load), _nesting(nesting) {}

    // The order matters. Sequences come first because readTracks checks its sequence ids against
    // theirs, then the nodes are built, and the collected tracks are handed over last. Any fault
    // gives null, and the caller drops what was built so far.
    Node* read(const doc::Document& document, const Size& parentSize) {
        _document = &document;
        // The manager is autoreleased so that the early returns below need no cleanup. After a
        // successful read the tree keeps it alive as its user object.
        _manager = new CCBAnimationManager();
        _manager->autorelease();
        const Value root = document.root();
        if (!readSequences(root)) return nullptr;
        _manager->setRootContainerSize(parentSize);
        _manager->setDocumentControllerName(root.getString("controller"));
        const Value top = root["root"];
        if (!top.isObject()) return fail("root", "no root node");
        Node* tree = readNode(top, parentSize, "root");
        if (!tree) return nullptr;
        // Tracks name their nodes: they join the manager once the root is known.
        _manager->setRootNode(tree);
        // The manager retains the nodes of its tracks except the root, so it must know the root
        // before it takes a track. If it retained the root too, the two would keep each other
        // alive, since the root holds the manager.
        for (PendingTrack& track : _tracks) _manager->addNodeTrack(track.sequence, track.node, track.property, track.keys);
        tree->setUserObject(_manager);
        // The two lists run in parallel, so a manager and its tree share one index. A nested
        // document has finished inside readNode by now, so its pair stands before that of the
        // document around it.
        _reader._managersForNodes.pushBack(_manager);
        _reader._nodesWithManagers.pushBack(tree);
        // -1 stands for no auto-play. The sequence is only checked and recorded here; whoever
        // started this reading runs it, which is the File branch of make or readNodeGraphFromFile.
        const int autoPlay = integer(root, "autoPlay", -1, -1, kMaxSequenceId);
        if (autoPlay != -1 && !_sequenceIds.count(autoPlay)) return fail("autoPlay", "no sequence " + std::to_string(autoPlay));
        _manager->setAutoPlaySequenceId(autoPlay);
        return tree;
    }

    // Null until read has been called. sequences() goes through the same pointer, so it must not
    // be called before read.
    CCBAnimationManager* manager() const { return _manager; }
    const Vector<CCBSequence*>& sequences() const { return _manager->getSequences(); }

private:
    // A track as collected while the tree is being built. The node is not retained here; it has to
    // live until read hands the track to the manager.
    struct PendingTrack {
        int sequence;
        Node* node;
        std::string property;
        std::vector<CCBAnimationManager::TrackKey> keys;
    };

    // Returns null so that functions giving a node can return the call directly. Functions giving
    // a bool write fail(...) != nullptr, which comes out as false.
    Node* fail(const std::string& place, const std::string& what) {
        _document->fail(place, what);
        return nullptr;
    }

    // Called with the size of a key array before its keys are read, so an array over the limit is
    // refused before memory is spent on it. Four documents of 100000 keys each just fit the load's
    // 400000, and one more key fails.
    bool countKeys(size_t more, const std::string& place) {
        _keys += more;
        _load.keys += more;
        if (_keys > kMaxKeys) return fail(place, "more than " + std::to_string(kMaxKeys) + " keys in the document") != nullptr;
        if (_load.keys > kMaxLoadKeys)
            return fail(place, "more than " + std::to_string(kMaxLoadKeys) + " keys with the nested documents") != nullptr;
        return true;
    }

    // A sequence's channel of keys, each read by `readKey` (false: logged, the document
    // fails); null when the sequence has none.
    template <class ReadKey>
    CCBSequenceProperty* readChannel(const Value& sequence, const char* name, const std::string& place, float duration,
                                     ReadKey readKey) {
        const Value keys = sequence[name];
        const std::string channelPlace = place + "." + name;
        // Null stands both for a sequence without this channel and for one over the key limit. The
        // caller tells them apart by asking whether the document failed.
        if (!keys.isArray() || !countKeys(keys.size(), channelPlace)) return nullptr;
        CCBSequenceProperty* channel = CCBSequenceProperty::create();
        channel->setName(name);
        for (size_t k = 0; k < keys.size(); ++k) {
            ValueVector values;
            if (!readKey(keys[k], at(channelPlace, k), values)) return nullptr;
            // A key outside the sequence is moved to its nearest end, so it still falls within the
            // time the sequence runs: in a sequence of 3 seconds, a key at 5 goes to 3 and one at
            // -1 goes to 0.
            channel->addKeyframe(std::clamp(number(keys[k], "time", 0), 0.0f, duration), std::move(values));
        }
        return channel;
    }

    bool readSequences(const Value& root) {
        const Value list = root["sequences"];
        if (!list.isArray()) return true;
        if (list.size() > kMaxSequences) return fail("sequences", "more than 256 sequences") != nullptr;
        // The sequences are gathered here and reach the manager only after their chains have been
        // checked. callbackNames spans all of them, so a callback used in several sequences is
        // listed once.
        Vector<CCBSequence*> sequences;
        std::set<std::string> callbackNames;
        for (size_t i = 0; i < list.size(); ++i) {
            const Value entry = list[i];
            const std::string place = at("sequences", i);
            CCBSequence* sequence = CCBSequence::create();
            // A missing id defaults to the position in the list, and that can clash with a given
            // one: if the first entry has id 1 and the second has none, both are 1 and the
            // document fails.
            sequence->setSequenceId(integer(entry, "id", static_cast<int>(i), 0, kMaxSequenceId));
            if (!_sequenceIds.insert(sequence->getSequenceId()).second)
                return fail(place + ".id", "a sequence id used twice") != nullptr;
            sequence->setName(entry.getString("name"));
            sequence->setDuration(std::max(0.0f, number(entry, "duration", 0)));
            sequence->setChainedSequenceId(integer(entry, "chained", -1, -1, kMaxSequenceId));
            CCBSequenceProperty* callbacks = readChannel(entry, "callbacks", place, sequence->getDuration(),
                [&](const Value& key, const std::string& keyPlace, ValueVector& values) {
                    const Target to = target(key);
                    const std::string name = key.getString("name");
                    if (to == Target::None || name.empty())
                        return fail(keyPlace, "a callback key needs a target and a name") != nullptr;
                    const int targetNumber = to == Target::Document ? 1 : 2;
                    values = ValueVector{cc::Value(targetNumber), cc::Value(name)};
                    // This is the key form that setCallFunc takes: a document callback named
                    // "open" becomes "1:open" and an owner callback of that name "2:open", so the
                    // two stay separate.
                    const std::string combined = std::to_string(targetNumber) + ":" + name;
                    if (callbackNames.insert(combined).second)
                        _manager->getKeyframeCallbacks().push_back(cc::Value(combined));
                    return true;
                });
            CCBSequenceProperty* sounds = readChannel(entry, "sounds", place, sequence->getDuration(),
                [&](const Value& key, const std::string& keyPlace, ValueVector& values) {
                    const std::string path = _document->resolve(key.getString("file"), keyPlace + ".file");
                    values = ValueVector{cc::Value(path), cc::Value(number(key, "pitch", 1)),
                                         cc::Value(number(key, "pan", 0)), cc::Value(number(key, "gain", 1))};
                    return !path.empty();
                });
            // Checked once for both channels, because a null channel alone does not show whether
            // the keys were absent or bad.
            if (_document->failed()) return false;
            sequence->setCallbackChannel(callbacks);
            sequence->setSoundChannel(sounds);
            sequences.pushBack(sequence);
        }
        // Chains are checked after the loop because a sequence may name one that comes later in
        // the list. A sequence may also chain to itself, since its own id is in the set.
        for (CCBSequence* sequence : sequences)
            if (sequence->getChainedSequenceId() != -1 && !_sequenceIds.count(sequence->getChainedSequenceId()))
                return fail("sequence " + std::to_string(sequence->getSequenceId()) + ".chained",
                            "no sequence " + std::to_string(sequence->getChainedSequenceId())) != nullptr;
        _manager->setSequences(sequences);
        return true;
    }

    // An image by sprite frame name, else by file; null (logged) when neither exists.
    SpriteFrame* frameOrFile(const std::string& name, const std::string& place, std::string* path) {
        // There are three outcomes: a frame is returned, or null is returned with *path set for
        // the caller to load, or null is returned with *path still empty, which means failure.
        if (name.empty()) {
            fail(place, "names no image");
            return nullptr;
        }
        // Frames in the cache are tried first, so a loaded frame hides a file of the same name.
        if (SpriteFrame* frame = SpriteFrameCache::getInstance()->findSpriteFrame(name)) return frame;
        *path = _document->resolve(name, place);
        return nullptr;
    }

    Sprite* sprite(const Value& entry, const std::string& place) {
        std::string path;
        if (SpriteFrame* frame = frameOrFile(entry.getString("image"), place + ".image", &path))
            return Sprite::createWithSpriteFrame(frame);
        return path.empty() ? nullptr : Sprite::create(path);
    }

    ui::Scale9Sprite* slices(const std::string& image, const std::string& place) {
        std::string path;
        if (SpriteFrame* frame = frameOrFile(image, place, &path)) return ui::Scale9Sprite::createWithSpriteFrame(frame);
        return path.empty() ? nullptr : ui::Scale9Sprite::create(path);
    }

    Label* label(const Value& entry, const std::string& place) {
        const std::string text = entry.getString("text");
        const std::string font = entry.getString("font");
        // A label draws its whole text into one texture: both stay within reason.
        if (text.size() > kMaxLabelText) {
            fail(place + ".text", "longer than 4096 bytes");
            return nullptr;
        }
        const float size = std::clamp(number(entry, "fontSize", 12), 1.0f, kMaxFontSize);
        // The length test comes first because font.size() - n would wrap round for a name shorter
        // than the ending. The match is case-sensitive, so "Title.TTF" is not taken as a font file
        // and goes on to the system font below.
        auto endsWith = [&font](const char* tail) {
            const size_t n = std::char_traits<char>::length(tail);
            return font.size() >= n && font.compare(font.size() - n, n, tail) == 0;
        };
        if (endsWith(".ttf") || endsWith(".otf")) {
            const std::string path = _document->resolve(font, place + ".font");
            return path.empty() ? nullptr : Label::createWithTTF(text, path, size);
        }
        if (endsWith(".fnt")) {
            const std::string path = _document->resolve(font, place + ".font");
            return path.empty() ? nullptr : Label::createWithBMFont(path, text);
        }
        return Label::createWithSystemFont(text, font.empty() ? "sans" : font, size);
    }

    // The node of the entry's type, before its common properties; null (logged) when it
    // cannot be made.
    Node* make(const Value& entry, const Size& parentSize, const std::string& place) {
        const std::string type = entry.getString("type", "Node");
        const Color4B tint = color(entry["color"], Color4B(255, 255, 255, 255));
        if (type == "Node") return Node::create();
        if (type == "Layer") return Layer::create();
        // The alpha comes from the entry's "opacity"; an "a" inside its "color" is not used.
        if (type == "LayerColor") return LayerColor::create(Color4B(tint.r, tint.g, tint.b, byte(entry, "opacity", 255)));
        if (type == "LayerGradient")
            return LayerGradient::create(color(entry["startColor"], Color4B(0, 0, 0, 255)),
                                         color(entry["endColor"], Color4B(255, 255, 255, 255)),
                                         pair(entry, "vector", Vec2(0, -1)));
        if (type == "Sprite") return sprite(entry, place);
        if (type == "Scale9Sprite") {
            ui::Scale9Sprite* nine = slices(entry.getString("image"), place + ".image");
            if (nine && entry["insets"].isObject()) {
                const Value insets = entry["insets"];
                nine->setCapInsets(Rect(number(insets, "x", 0), number(insets, "y", 0), number(insets, "width", 0),
                                        number(insets, "height", 0)));
            }
            return nine;
        }
        if (type == "Label") return label(entry, place);
        if (type == "Menu") return Menu::create();
        if (type == "MenuItemImage") {
            std::string paths[3];
            const char* states[3] = {"normal", "selected", "disabled"};
            // Only the normal image is required. A missing selected or disabled image leaves its
            // path empty, and that empty path is passed on to MenuItemImage.
            for (int i = 0; i < 3; ++i) {
                const std::string name = entry.getString(states[i]);
                if (name.empty() && i > 0) continue;
                paths[i] = _document->resolve(name, place + "." + states[i]);
                if (paths[i].empty()) return nullptr;
            }
            return MenuItemImage::create(paths[0], paths[1], paths[2]);
        }
        if (type == "ControlButton") {
            if (entry.getString("title").size() > kMaxLabelText) return fail(place + ".title", "longer than 4096 bytes");
            ControlButton* button = ControlButton::create(entry.getString("title"), entry.getString("font", "sans"),
                                                          std::clamp(number(entry, "fontSize", 12), 1.0f, kMaxFontSize));
            // A button without a background is allowed, but one that names a background that
            // cannot be made fails as a whole.
            if (button && entry.has("background")) {
                ui::Scale9Sprite* background = slices(entry.getString("background"), place + ".background");
                if (!background) return nullptr;
                button->setBackgroundSpriteForState(background, Control::NORMAL);
            }
            return button;
        }
        if (type == "ParticleSystemQuad") {
            const std::string path = _document->resolve(entry.getString("file"), place + ".file");
            if (path.empty()) return nullptr;
            Node* particles = ParticleSystemQuad::create(path);
            return particles ? particles : fail(place + ".file", "not a particle file");
        }
        if (type == "File") {
            // The top document counts as the first of the eight levels: a reading with nesting 6
            // may still open a document, which gets nesting 7, and a File entry in that one is
            // refused.
            if (_nesting + 1 >= kMaxNesting) return fail(place + ".file", "documents nested more than 8 deep");
            const std::string path = _document->resolve(entry.getString("file"), place + ".file");
            if (path.empty()) return nullptr;
            std::string why;
            const doc::Document* document = _load.documents.open(path, kFormat, kVersion, true, &why);
            // A filled `why` has not been logged yet, so it is reported here with the place of
            // this entry. A null document with an empty `why` has already been logged.
            if (!why.empty()) return fail(place + ".file", why);
            if (!document) {
                _quiet = true; // the nested document logged why
                return nullptr;
            }
            // The nested reading has its own manager, sequence ids and per-document counts, so ids
            // may repeat between documents. Owner outlets and callbacks still go to the same
            // reader lists. The parent's size becomes the nested document's container size.
            DocumentReading nested(_reader, _load, _nesting + 1);
            Node* tree = nested.read(*document, parentSize);
            // The nested document logged its own fault: one line names the file and place.
            if (!tree) _quiet = true;
            else if (nested.manager()->getAutoPlaySequenceId() != -1)
                nested.manager()->runAnimationsForSequenceIdTweenDuration(nested.manager()->getAutoPlaySequenceId(), 0);
            return tree;
        }
        return fail(place + ".type", "unknown node type '" + type + "'");
    }

    Node* readNode(const Value& entry, const Size& parentSize, const std::string& place) {
        // A node is counted before it is made, so the one over the limit is never built. A File
        // entry counts once here and the nested root counts again in its own reading: a nested
        // document of 5 nodes adds 6 to the load and 1 to this document.
        if (++_nodes > kMaxNodes) return fail(place, "more than 10000 nodes in the document");
        if (++_load.nodes > kMaxLoadNodes)
            return fail(place, "more than " + std::to_string(kMaxLoadNodes) + " nodes with the nested documents");
        Node* node = make(entry, parentSize, place);
        // Reports a fault only when nothing has been logged yet, so that one failure gives one
        // line.
        if (!node) return _document->failed() || _quiet ? nullptr : fail(place, "cannot be made");
        node->setName(entry.getString("name"));
        // From here on the entry's properties are laid over whatever make returned. For a File
        // entry that is the nested root, which keeps its own tag, position, anchor, scale and
        // rotation where the entry gives none.
        node->setTag(integer(entry, "tag", node->getTag(), INT32_MIN / 2, INT32_MAX / 2));
        const float resolution = CCBReader::getResolutionScale();
        if (entry.has("position")) node->setPosition(pair(entry, "position", Vec2()) * resolution);
        if (entry.has("anchor")) node->setAnchorPoint(pair(entry, "anchor", node->getAnchorPoint()));
        const Vec2 scale = pair(entry, "scale", Vec2(node->getScaleX(), node->getScaleY()));
        node->setScaleX(scale.x);
        node->setScaleY(scale.y);
        node->setRotation(number(entry, "rotation", node->getRotation()));
        // An axis missing from a given skew becomes 0, while a missing axis of the scale above
        // keeps the node's current value.
        if (entry.has("skew")) {
            const Vec2 skew = pair(entry, "skew", Vec2());
            node->setSkewX(skew.x);
            node->setSkewY(skew.y);
        }
        // In a parent of 480 by 320, a percent size of 50 by 25 gives 240 by 80, without the
        // resolution scale. A plain size is multiplied by that scale. Negative numbers become 0.
        // This has to come before the children, who measure their own percentages against the
        // content size set here.
        if (const Value size = entry["size"]; size.isObject()) {
            const bool percent = size.getBool("percent", false);
            const float w = std::max(0.0f, number(size, "width", 0)), h = std::max(0.0f, number(size, "height", 0));
            node->setContentSize(percent ? Size(parentSize.width * w / 100, parentSize.height * h / 100)
                                         : Size(w * resolution, h * resolution));
        }
        node->setVisible(entry.getBool("visible", true));
        if (entry.has("color")) {
            const Color4B tint = color(entry["color"], Color4B(255, 255, 255, 255));
            node->setColor(Color3B(tint.r, tint.g, tint.b));
        }
        if (entry.has("opacity")) node->setOpacity(byte(entry, "opacity", 255));
        if (const Value blend = entry["blend"]; blend.isObject()) {
            BlendFunc b;
            b.src = static_cast<unsigned>(integer(blend, "src", 1, 0, 0xFFFF));
            b.dst = static_cast<unsigned>(integer(blend, "dst", 0x0303, 0, 0xFFFF));
            // The blend applies to these three kinds of node; on others it is read and ignored
            // without a log line.
            if (auto* s = dynamic_cast<Sprite*>(node)) s->setBlendFunc(b);
            else if (auto* l = dynamic_cast<LayerColor*>(node)) l->setBlendFunc(b);
            else if (auto* p = dynamic_cast<ParticleSystem*>(node)) p->setBlendFunc(b);
        }
        // Links are read before the children, so a node's outlets and callbacks stand in the lists
        // ahead of those of its children. The entries of a nested document come even before those
        // of its File entry, because make has already read it.
        if (!readLinks(entry, node, place) || !readTracks(entry, node, place)) return nullptr;

        const Value children = entry["children"];
        for (size_t i = 0; children.isArray() && i < children.size(); ++i) {
            const std::string childPlace = at(place + ".children", i);
            Node* child = readNode(children[i], node->getContentSize(), childPlace);
            // One bad child fails the whole document; no partial tree is returned.
            if (!child) return nullptr;
            // The order comes from the child's entry and is read by its parent, so a "z" on a
            // document's top node has no effect.
            node->addChild(child, integer(children[i], "z", 0, -100000, 100000));
        }
        return node;
    }

    // Outlets and callbacks join the owner's lists (on the reader) or the document's (on
    // the manager). A callback's control events default to 1 (touch down) for controls.
    bool readLinks(const Value& entry, Node* node, const std::string& place) {
        if (const Value outlet = entry["outlet"]; outlet.isObject()) {
            const std::string name = outlet.getString("name");
            const Target to = target(outlet);
            if (name.empty() || to == Target::None)
                return fail(place + ".outlet", "an outlet needs a target and a name") != nullptr;
            // Names and nodes are added together because the lists are matched by index. The
            // callback lists below follow the same rule with the control events as a third list,
            // so an entry must be added to all three.
            if (to == Target::Owner) {
                _reader.addOwnerOutletName(name);
                _reader.addOwnerOutletNode(node);
            } else {
                _manager->addDocumentOutletName(name);
                _manager->addDocumentOutletNode(node);
            }
        }
        if (const Value callback = entry["callback"]; callback.isObject()) {
            const std::string name = callback.getString("name");
            const Target to = target(callback);
            if (name.empty() || to == Target::None)
                return fail(place + ".callback", "a callback needs a target and a name") != nullptr;
            const auto events = static_cast<Control::EventType>(integer(callback, "events", 1, 0, 0x1FF));
            if (to == Target::Owner) {
                _reader._ownerCallbackNames.push_back(cc::Value(name));
                _reader._ownerCallbackNodes.pushBack(node);
                _reader.addOwnerCallbackControlEvents(events);
            } else {
                _manager->addDocumentCallbackName(name);
                _manager->addDocumentCallbackNode(node);
                _manager->addDocumentCallbackControlEvents(events);
            }
        }
        return true;
    }

    bool readTracks(const Value& entry, Node* node, const std::string& place) {
        const Value tracks = entry["animations"];
        for (size_t i = 0; tracks.isArray() && i < tracks.size(); ++i) {
            const Value track = tracks[i];
            const std::string trackPlace = at(place + ".animations", i);
            // A missing sequence gives -1, which is never in the set because ids start at 0, so
            // the check below rejects it.
            const int sequence = integer(track, "sequence", -1, -1, kMaxSequenceId);
            if (!_sequenceIds.count(sequence)) return fail(trackPlace + ".sequence", "no such sequence") != nullptr;
            const std::string property = track.getString("property");
            if (!CCBAnimationManager::isTrackProperty(property))
                return fail(trackPlace + ".property", "cannot animate '" + property + "'") != nullptr;
            const Value keys = track["keys"];
            if (!keys.isArray() || keys.size() == 0) return fail(trackPlace + ".keys", "no keys") != nullptr;
            if (!countKeys(keys.size(), trackPlace + ".keys")) return false;
            PendingTrack pending{sequence, node, property, {}};
            for (size_t k = 0; k < keys.size(); ++k) {
                const Value key = keys[k];
                CCBAnimationManager::TrackKey out;
                // Only the lower end is limited here. Unlike callback and sound keys, a track key
                // may lie past the end of its sequence: a key at 4 seconds in a sequence of 3
                // stays at 4.
                out.time = std::max(0.0f, number(key, "time", 0));
                const Value easing = key["easing"];
                // Visibility is held whatever easing the key names, as there is nothing between
                // shown and hidden to move through.
                out.instant = easing.asView() == "instant" || property == "visible";
                out.tweenType = doc::tweenType(easing, tweenfunc::Linear);
                const Value parameters = key["easingParameters"];
                for (size_t p = 0; p < parameters.size() && p < kMaxEasingParameters; ++p)
                    if (parameters[p].isNumber()) out.easingParams.push_back(number(parameters[p], 0));
                const Value value = key["value"];
                // Parts that are not given stay 0 and parts after the fourth are ignored: [255,
                // 128] for a color gives 255, 128, 0. A single number or a bool fills only the
                // first part, as "rotation", "opacity" and "visible" need.
                if (value.isArray()) {
                    for (size_t c = 0; c < 4 && c < value.size(); ++c) out.value[c] = number(value[c], 0);
                } else if (value.isBool()) {
                    out.value[0] = value.asBool() ? 1 : 0;
                } else {
                    out.value[0] = number(value, 0);
                }
                // Position keys are scaled like the node's own position, so that the two agree: at
                // a scale of 2, a key at (10, 20) moves the node to (20, 40).
                if (property == "position")
                    for (int c = 0; c < 2; ++c) out.value[c] *= CCBReader::getResolutionScale();
                pending.keys.push_back(std::move(out));
            }
            _tracks.push_back(std::move(pending));
        }
        return true;
    }

    CCBReader& _reader;
    BuilderLoad& _load;
    int _nesting;
    const doc::Document* _document = nullptr;
    CCBAnimationManager* _manager = nullptr;
    // Filled by readSequences, then used to check chains, tracks and the auto-play id.
    std::set<int> _sequenceIds;
    std::vector<PendingTrack> _tracks;
    size_t _nodes = 0, _keys = 0;
    bool _quiet = false; // a nested document already logged why this one fails
};

Node* CCBReader::readNodeGraphFromFile(const char* file, Ref* owner, const Size& parentSize) {
    // The new owner is retained before the old one is released. If both are the same object and
    // the reader holds its last reference, the other order would destroy it. The owner changes
    // even when the read then fails.
    if (owner) owner->retain();
    if (_owner) _owner->release();
    _owner = owner;
    std::string name = file ? file : "";
    FileUtils* files = FileUtils::getInstance();
    // The root path is put in front as it stands, with no separator added: "ui/" and "menu.json"
    // give "ui/menu.json", so the root path needs its final slash.
    if (!name.empty() && !files->isAbsolutePath(name)) name = _ccbRootPath + name;
    _lastReadPath = name;
    // A read describes its own tree: the owner's lists start afresh, and come back as
    // they were when the file cannot be read.
    ValueVector outletNames, callbackNames, callbackEvents;
    Vector<Node*> outletNodes, callbackNodes, nodesWithManagers;
    Vector<CCBAnimationManager*> managers;
    // The first call moves the old lists into the locals and leaves the reader's empty. After a
    // failure the second call puts them back, and the half-filled ones go away with the locals.
    // After a success the old lists are dropped when this method returns.
    auto swapLists = [&] {
        std::swap(outletNames, _ownerOutletNames);
        std::swap(callbackNames, _ownerCallbackNames);
        std::swap(callbackEvents, _ownerCallbackControlEvents);
        std::swap(outletNodes, _ownerOutletNodes);
        std::swap(callbackNodes, _ownerCallbackNodes);
        std::swap(nodesWithManagers, _nodesWithManagers);
        std::swap(managers, _managersForNodes);
    };
    swapLists();
    // Declared before the reading because the reading keeps a pointer to a document opened through
    // the load, which must outlive it.
    BuilderLoad load;
    std::string why;
    const doc::Document* document = load.documents.open(name, kFormat, kVersion, false, &why);
    if (!why.empty()) cc::log("CCBReader: '%s': %s", name.c_str(), why.c_str());
    DocumentReading reading(*this, load, 0);
    Node* tree = document ? reading.read(*document, parentSize) : nullptr;
    if (!tree) {
        // The animation manager and the kept sequences have not been touched yet, so they remain
        // those of the last read that succeeded.
        swapLists();
        return nullptr;
    }
    setAnimationManager(reading.manager());
    _lastSequences = reading.sequences();
    // Started last, once the reader has its new manager and sequences, because starting a sequence
    // without a tween can run its keys at time 0 at once. Nested documents started theirs in make.
    if (reading.manager()->getAutoPlaySequenceId() != -1)
        reading.manager()->runAnimationsForSequenceIdTweenDuration(reading.manager()->getAutoPlaySequenceId(), 0);
    return tree;
}

} // namespace cc::ccb
