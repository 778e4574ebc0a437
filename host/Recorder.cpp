// Capture threads fill two-second buffers and hand them to the MP3 writer; the
// completion of a recording runs on the main thread.
#include "host/Recorder.h"
#include "engine/scene/Director.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "platform/Thread.h"
#include <stdexcept>

namespace recorder {

// ---- mp3Writer ----

mp3Writer::mp3Writer(Recorder& owner, unsigned int bitrateKbps, unsigned int sampleRate, const std::string& path)
    : _owner(owner) {
    // The library comes first because initLameStream calls through _lame, and the file comes last.
    // If the encoder throws, no file has been created or truncated and no open FILE is left
    // behind, since the destructor doesn't run for a half-built writer.
    _lame = &owner.loadLameLibrary();
    initLameStream(bitrateKbps, sampleRate);
    _file = std::fopen(path.c_str(), "wb");
}

void mp3Writer::initLameStream(unsigned int bitrateKbps, unsigned int sampleRate) {
    _config = lame::Config{};
    _config.inputSampleRate = sampleRate;
    _config.outputSampleRate = sampleRate;
    _config.mode = 1;
    _config.bitrate = bitrateKbps;
    _config.preset = 12;
    // The comparison is strict: the 32 that startRecording passes gives 0, and 33 is the first
    // rate to give 1.
    _config.mpegVersion = bitrateKbps > 32 ? 1 : 0;
    _config.privateBit = _config.copyright = _config.notACopy = _config.noBitReservoir = true;
    if (_lame->beInitStream(&_config, &_samplesPerChunk, &_outputBufferSize, &_stream) != 0)
        throw std::runtime_error("ERRORR in beInitStream.");
}

// After a normal capture the capture thread has already called close(), so the call here returns
// at once. The stream is released separately, because close() leaves it alone when there was no
// file.
mp3Writer::~mp3Writer() {
    close();
    if (_stream) _lame->beCloseStream(_stream);
}

// Runs on the capture thread, while flush() comes from the thread calling stopRecording, so both
// take _fileMutex. Sound arriving after close() is dropped.
void mp3Writer::onData(const unsigned char* bytes, unsigned long count) {
    std::lock_guard<std::mutex> lock(_fileMutex);
    if (!_file) return;
    std::vector<unsigned char> out(kBytesPerSecond);
    unsigned long produced = 0;
    // The encoder counts 16-bit samples over both channels, not bytes: a full buffer of 352800
    // bytes is 176400 samples.
    _lame->beEncodeChunk(_stream, count / 2, reinterpret_cast<const int16_t*>(bytes), out.data(), &produced);
    // The encoder may keep samples back and produce nothing for a chunk; they come out with a
    // later chunk or in close().
    if (produced) std::fwrite(out.data(), 1, produced, _file);
}

void mp3Writer::flush() {
    std::lock_guard<std::mutex> lock(_fileMutex);
    if (_file) std::fflush(_file);
}

void mp3Writer::close() {
    {
        std::lock_guard<std::mutex> lock(_fileMutex);
        if (_closed) return;
        // Set before the file check, so a second call returns above and can't take a completion
        // stored for a later recording.
        _closed = true;
        // A writer that never had a file recorded nothing: a stored completion waits
        // for the end of a real recording.
        if (!_file) return;
        // The encoder keeps the tail of the sound until it is flushed.
        unsigned char tail[7200];
        unsigned long produced = 0;
        if (_lame->beDeinitStream(_stream, tail, &produced) == 0 && produced) std::fwrite(tail, 1, produced, _file);
        std::fclose(_file);
        _file = nullptr;
    }
    // The file lock has been released by now, so it is never held together with the recorder's
    // lock that takeCompletion() takes.
    std::function<void()> completion = _owner.takeCompletion();
    if (completion)
        cc::Director::getInstance()->getScheduler()->performFunctionInMainThread(std::move(completion));
}

// ---- Mixer ----

void Mixer::open() {
    std::lock_guard<std::mutex> lock(_lock);
    if (_open) return;
    if (!_mixer->open()) throw std::runtime_error("Can't open Mixer Device.");
    _open = true;
    loadLinesLocked();
}

void Mixer::loadLines() {
    std::lock_guard<std::mutex> lock(_lock);
    loadLinesLocked();
}

// The caller holds _lock. std::mutex is not recursive, so open() must use this rather than
// loadLines().
void Mixer::loadLinesLocked() {
    _lines.clear();
    for (auto& info : _mixer->lines()) _lines.emplace_back(_mixer, info);
}

// The reference points into _lines and is good only until the lines are reloaded or the mixer is
// closed. Of several lines with one name, the first is returned.
MixerLine& Mixer::findLine(const std::string& name) {
    std::lock_guard<std::mutex> lock(_lock);
    for (auto& line : _lines)
        if (line.name() == name) return line;
    throw std::runtime_error("Mixer's line not found.");
}

void Mixer::close() {
    std::lock_guard<std::mutex> lock(_lock);
    if (!_open) return;
    _lines.clear();
    _mixer->close();
    _open = false;
}

void MixerLine::unmute() { _mixer->unmuteLine(_info.name); }
void MixerLine::setVolume(unsigned int percent) { _mixer->setLineVolume(_info.name, percent > 100 ? 100 : percent); }
void MixerLine::select() { _mixer->selectLine(_info.name); }

// ---- WaveInDevice ----

WaveInDevice::WaveInDevice(int number, std::shared_ptr<platform::CaptureDevice> device)
    : _number(number), _device(std::move(device)), _mixer(new Mixer(&_device->mixer())) {}

WaveInDevice::~WaveInDevice() { stop(); }

void WaveInDevice::openMixer() { _mixer->open(); }

void WaveInDevice::prepareInputLine() {
    try {
        openMixer();
    } catch (const std::exception& e) {
        cc::log("startRecord: %s Recording \"%s\" with its input as it is.", e.what(), productName().c_str());
        return;
    }
    // Closes the mixer on each way out from here, including an exception from a line call. The
    // failed open above returns earlier, with nothing to close.
    struct Closer {
        Mixer& mixer;
        ~Closer() { mixer.close(); }
    } closer{*_mixer};
    if (_mixer->lines().empty()) {
        cc::log("startRecord: the mixer of \"%s\" has no input line; recording with its input as it is.",
                productName().c_str());
        return;
    }
    // lines() gives read-only access, so the first line is looked up again by name to get one that
    // can be changed.
    MixerLine& line = _mixer->findLine(_mixer->lines().front().name());
    line.unmute();
    line.setVolume(100);
    line.select();
}

void WaveInDevice::start(std::shared_ptr<IReceiver> receiver) {
    std::lock_guard<std::mutex> lock(_lock);
    startCapture(std::move(receiver));
}

void WaveInDevice::stop() {
    std::lock_guard<std::mutex> lock(_lock);
    stopCapture();
}

void WaveInDevice::startCapture(std::shared_ptr<IReceiver> receiver) {
    // _open stays true after a device error ends the thread, so a new capture needs stop() first;
    // until then this call does nothing with the receiver.
    if (_open) return;
    _state = 0;
    if (!_device->open()) {
        _state = 2;
        throw std::runtime_error("Can't open WaveIN Device.");
    }
    _open = true;
    try {
        if (_buffers.empty()) _buffers.resize(2 * static_cast<size_t>(kBufferBytes));
    } catch (const std::bad_alloc&) {
        _device->close();
        _open = false;
        _state = 2;
        throw std::runtime_error("Can't allocate memory for WAVE buffer.");
    }
    _receiver = std::move(receiver);
    // Receiver and state must be set before the thread starts: with any state but 1 the capture
    // loop would leave without reading a frame.
    _state = 1;
    try {
        _thread = platform::startThread(&WaveInDevice::captureThread, this);
    } catch (const std::system_error&) {
        _state = 2;
        _receiver.reset();
        _device->close();
        _open = false;
        throw std::runtime_error("Can't create WAVE recording thread.");
    }
}

void WaveInDevice::stopCapture() {
    if (!_open) return;
    // The state changes before the interrupt, so a read that returns early finds the loop told to
    // end. The thread takes no _lock, so joining it while stop() holds that lock can't deadlock.
    _state = 2;
    _device->interrupt();
    if (_thread.joinable()) _thread.join();
    _open = false;
}

void WaveInDevice::captureThread() {
    int current = 0;
    bool deviceError = false;
    while (!deviceError) {
        unsigned char* buffer = _buffers.data() + static_cast<size_t>(current) * kBufferBytes;
        long filled = 0;
        const long frames = kBufferBytes / kBytesPerFrame;
        while (filled < frames && _state.load() == 1) {
            // Read counts are in frames, but the pointer moves in samples, two per frame: after
            // 1000 frames the next read lands 2000 samples, or 4000 bytes, into the buffer.
            long n = _device->read(reinterpret_cast<int16_t*>(buffer) + 2 * filled, frames - filled);
            if (n < 0) {
                deviceError = true;
                break;
            }
            filled += n;
        }
        // A stop or device error can leave the buffer part full, and that part is still delivered:
        // 22050 frames go out as 88200 bytes.
        if (filled > 0) _receiver->onData(buffer, static_cast<unsigned long>(filled) * kBytesPerFrame);
        if (_state.load() != 1) break;
        current ^= 1;
    }
    if (deviceError) cc::log("recorder: capture device \"%s\" stopped delivering sound", _device->name().c_str());
    _device->close();
    _receiver->close();
    _receiver.reset(); // the device held the only owning reference: the writer's destructor runs here
}

// ---- Recorder ----

Recorder& Recorder::instance() {
    static Recorder recorder;
    return recorder;
}

Recorder::Recorder(std::string lameLibrary) : _lame(std::move(lameLibrary)) {}

Recorder::~Recorder() {
    // Nothing is left to run a completion once the recorder goes (at exit, the scripts
    // are gone too); the writer of a running capture finds none to hand over.
    takeCompletion();
    stopAllCaptures();
}

// Each stop() waits for its capture thread while _listLock is held. That works because a closing
// writer takes only _recorderLock.
void Recorder::stopAllCaptures() {
    std::lock_guard<std::mutex> lock(_listLock);
    for (auto& device : _devices) device->stop();
    _currentDevice = nullptr;
    _currentWriter.reset();
}

const lame::Library& Recorder::loadLameLibrary() {
    _lame.load();
    return _lame;
}

void Recorder::setDeviceSource(std::function<std::vector<std::shared_ptr<platform::CaptureDevice>>()> source) {
    std::lock_guard<std::mutex> lock(_listLock);
    _source = std::move(source);
}

void Recorder::reset() {
    // Called before locking, since it takes _listLock itself. A writer closing here can still hand
    // over the stored completion; only one left over is dropped below.
    stopAllCaptures();
    std::lock_guard<std::mutex> lock(_listLock);
    _devices.clear();
    _listed = false;
    std::lock_guard<std::mutex> rlock(_recorderLock);
    _completion = nullptr;
}

void Recorder::buildDeviceList() {
    std::lock_guard<std::mutex> lock(_listLock);
    if (_listed) return;
    auto devices = _source ? _source() : platform::enumerateCaptureDevices();
    int number = 0;
    for (auto& d : devices) {
        if (d && d->supportsCdStereo()) _devices.emplace_back(new WaveInDevice(number, d));
        // Skipped devices are counted too, so a device's number can differ from its list index: if
        // only the second of two is usable, it has number 1 at index 0.
        ++number;
    }
    _listed = true;
}

std::string Recorder::listRecordingDevices() {
    buildDeviceList();
    std::lock_guard<std::mutex> lock(_listLock);
    std::string out;
    for (size_t i = 0; i < _devices.size(); ++i) {
        // The separator goes before each name but the first, so no devices gives an empty string.
        if (i) out += "||||||";
        out += _devices[i]->productName();
    }
    return out;
}

bool Recorder::startRecording(int index, const std::string& path) {
    buildDeviceList();
    WaveInDevice* device = nullptr;
    {
        std::lock_guard<std::mutex> lock(_listLock);
        if (index < 0 || static_cast<size_t>(index) >= _devices.size()) return false;
        // The device at that position, so two devices of one name stay apart.
        device = _devices[static_cast<size_t>(index)].get();
    }
    try {
        if (_currentDevice) {
            // The old capture has to end first: a device that is still open would ignore the new
            // start.
            _currentDevice->stop();
            _currentWriter.reset();
        }
        _currentDevice = device;
        device->prepareInputLine();

        auto writer = std::make_shared<mp3Writer>(*this, 32, kSampleRate, path);
        if (!writer->hasFile()) {
            // Recording into nothing would report a success that produces no file.
            cc::log("startRecord: cannot open '%s' for writing", path.c_str());
            return false;
        }
        _currentWriter = writer;
        // The device gets its own reference and the local one ends on return, leaving the capture
        // thread to destroy the writer.
        device->start(writer);
        return true;
    } catch (const std::exception& e) {
        cc::log("startRecord: %s", e.what());
        _currentWriter.reset();
        return false;
    }
}

bool Recorder::stopRecording(std::function<void()> completion) {
    {
        std::lock_guard<std::mutex> lock(_recorderLock);
        // Stored before the stop below, because the writer takes it while closing on the capture
        // thread. Stored afterwards, it would wait for the next recording.
        _completion = std::move(completion);
    }
    if (auto writer = _currentWriter.lock()) writer->flush();
    if (_currentDevice) {
        _currentDevice->stop();
        _currentDevice = nullptr;
        _currentWriter.reset();
    }
    return true;
}

std::function<void()> Recorder::takeCompletion() {
    std::lock_guard<std::mutex> lock(_recorderLock);
    std::function<void()> action;
    // Swapping under the lock leaves the stored action empty, so each one is handed out once.
    action.swap(_completion);
    return action;
}

} // namespace recorder
