// The process's budget for model data: every model read and not yet freed holds its charge.
#include "engine/three_d/ModelReaders.h"

#include <atomic>

namespace cc {
namespace model_files {

namespace {
std::atomic<std::size_t> s_held{0};
std::atomic<std::size_t> s_budget{kMaxModelBytes};

std::string passes(std::size_t bytes, std::size_t held) {
    return "its data (" + std::to_string(bytes) + " bytes and more) would pass the budget of " +
           std::to_string(s_budget.load()) + " bytes for the models held (" + std::to_string(held) + " held)";
}
} // namespace

std::size_t modelBytesHeld() { return s_held.load(); }
std::size_t modelBytesBudget() { return s_budget.load(); }
// Zero puts the default back.
void setModelBytesBudget(std::size_t bytes) { s_budget.store(bytes > 0 ? bytes : kMaxModelBytes); }

ModelCharge::~ModelCharge() {
    if (_bytes) s_held.fetch_sub(_bytes);
}

bool ModelCharge::fits(std::size_t bytes, std::string* why) const {
    const std::size_t held = s_held.load(), budget = s_budget.load();
    // Compares by subtraction so that a huge request cannot wrap round: with a budget of 100 and
    // 70 held, 30 more fit and 31 do not.
    if (bytes <= budget && held <= budget - bytes) return true;
    if (why) *why = passes(_bytes + bytes, held - _bytes);
    return false;
}

bool ModelCharge::add(std::size_t bytes, std::string* why) {
    std::size_t held = s_held.load();
    // A failed exchange puts the current total into `held`, so the room is judged again before the
    // next try; two readers at once cannot both take the last bytes.
    for (;;) {
        const std::size_t budget = s_budget.load();
        if (bytes > budget || held > budget - bytes) {
            if (why) *why = passes(_bytes + bytes, held - _bytes);
            return false;
        }
        if (s_held.compare_exchange_weak(held, held + bytes)) break;
    }
    _bytes += bytes;
    return true;
}

std::shared_ptr<const ModelData> ModelCharge::hold(std::unique_ptr<ModelData> model) {
    const std::size_t bytes = _bytes;
    // The charge passes to the model's deleter: with `_bytes` at zero the destructor gives nothing
    // back, and the bytes return once, when the last shared pointer goes.
    _bytes = 0;
    return std::shared_ptr<const ModelData>(model.release(), [bytes](const ModelData* data) {
        delete data;
        s_held.fetch_sub(bytes);
    });
}

} // namespace model_files
} // namespace cc
