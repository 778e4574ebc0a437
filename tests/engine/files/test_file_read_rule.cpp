// The one rule for files a game or another file names, through each loader: a FIFO without a
// writer, a device and a folder are refused at once with one log line, a sparse file of a
// gigabyte (no disk used) is refused from its size before a byte is read, and a regular file
// of the same name loads.
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/files/FileUtils.h"
#include "engine/three_d/Bundle3D.h"
#include "engine/tilemaps/TileMaps.h"
#include "tests/support/LogLines.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::LogLines;
using testsupport::TempDir;

// A loader that waits for a writer on a FIFO would hold the test for good. After 20 seconds
// (only ever reached when the loader waits) the watchdog opens the FIFO for writing and closes
// it again, so the waiting read sees its end, and the case fails instead of hanging.
class FifoWatchdog {
public:
    explicit FifoWatchdog(std::string fifo) : _fifo(std::move(fifo)), _thread([this] { watch(); }) {}
    ~FifoWatchdog() {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _done = true;
        }
        _wake.notify_all();
        _thread.join();
    }
    bool fired() const { return _fired; }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(_mutex);
        if (_wake.wait_for(lock, std::chrono::seconds(20), [this] { return _done; })) return;
        _fired = true;
        while (!_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return _done; })) {
            const int fd = ::open(_fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }

    std::string _fifo;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _done = false;
    std::atomic<bool> _fired{false};
    std::thread _thread;
};

std::string wavOfSilence() {
    auto put = [](std::string& out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const std::string samples(2 * 441, '\0');  // 10 ms of mono 16-bit silence at 44.1 kHz
    std::string out = "RIFF";
    put(out, 36 + static_cast<uint32_t>(samples.size()), 4);
    out += "WAVEfmt ";
    put(out, 16, 4), put(out, 1, 2), put(out, 1, 2), put(out, 44100, 4), put(out, 88200, 4), put(out, 2, 2);
    put(out, 16, 2);
    out += "data";
    put(out, static_cast<uint32_t>(samples.size()), 4);
    return out + samples;
}

const char* kTileset =
    "<tileset tilewidth=\"8\" tileheight=\"8\"><image source=\"t.png\" width=\"16\" height=\"16\"/></tileset>";

std::string mapNaming(const std::string& tileset) {
    return "<map orientation=\"orthogonal\" width=\"2\" height=\"2\" tilewidth=\"8\" tileheight=\"8\">"
           "<tileset firstgid=\"1\" source=\"" + tileset + "\"/><layer name=\"l\" width=\"2\" height=\"2\">"
           "<data encoding=\"csv\">1,2,3,4</data></layer></map>";
}

// A loader pointed at the file in its folder named `name`: true when it loaded what a regular
// file of `content` holds.
struct Loader {
    const char* what;
    std::string content;    // what the regular file holds
    bool byAbsolutePath;    // a device (outside the game folders) can be named to it; if not, the
                            // file is named by another, and a FIFO or a folder is not taken for
                            // the file that name means: "is not there as a regular file"
    std::function<bool(const TempDir&, const std::string& name)> load;
};

std::vector<Loader> loaders() {
    using cc::FileUtils;
    return {
        {"getDataFromFile", "bytes", true,
         [](const TempDir& dir, const std::string& name) {
             const cc::Data data = FileUtils::getInstance()->getDataFromFile(name[0] == '/' ? name : dir / name);
             return !data.isNull() && data.getSize() == 5;
         }},
        {"getStringFromFile (a script, decoded)", "print(1)", true,
         [](const TempDir& dir, const std::string& name) {
             return FileUtils::getInstance()->getStringFromFile(name[0] == '/' ? name : dir / name, true) == "print(1)";
         }},
        {"getValueMapFromFile (a plist)",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>b</string></dict></plist>", true,
         [](const TempDir& dir, const std::string& name) {
             const cc::ValueMap map = FileUtils::getInstance()->getValueMapFromFile(name[0] == '/' ? name : dir / name);
             return map.count("a") == 1;
         }},
        {"an effect's sound file", wavOfSilence(), true,
         [](const TempDir& dir, const std::string& name) {
             const std::string path = name[0] == '/' ? name : dir / name;
             LogLines log;
             simpleaudio::SimpleAudioEngine::getInstance()->preloadEffect(path.c_str());
             simpleaudio::SimpleAudioEngine::getInstance()->unloadEffect(path.c_str());
             return !log.contain("preloadEffect failed");
         }},
        {"an .obj model's material file", "newmtl red\nKd 1 0 0\n", false,
         [](const TempDir& dir, const std::string& name) {
             const std::string model = dir.write("m.obj", "mtllib " + name + "\nusemtl red\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
             auto data = cc::Bundle3D::readModelAt(model, "m.obj");
             return data && data->meshes.size() == 1 && data->meshes[0].materialName == "red";
         }},
        {"a tile map's external tileset", kTileset, false,
         [](const TempDir& dir, const std::string& name) {
             cc::TMXMapInfo* info = cc::TMXMapInfo::createWithXML(mapNaming(name), dir.path() + "/");
             return info != nullptr && info->getTilesets().size() == 1;
         }},
    };
}

TEST(FileReadRule, EveryLoaderRefusesWhatIsNotARegularFileAndFilesPastTheCap) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
    {
        // A gigabyte that takes no disk: reading it would cost the gigabyte and seconds.
        const int fd = ::open((dir / "huge").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(1) << 30), 0);
        ::close(fd);
    }
    struct Kind {
        const char* name;
        const char* logged;  // the words of the one line
    };
    const Kind kinds[] = {
        {"pipe", "it is not a regular file"},
        {"folder", "it is not a regular file"},
        {"/dev/zero", "it is not a regular file"},
        {"huge", "it is larger than such a file may be (1073741824 bytes, at most"},
    };
    // The sound output says once that it mixes silently: said here, before the lines are counted.
    const std::string warm = dir.write("warm.wav", wavOfSilence());
    simpleaudio::SimpleAudioEngine::getInstance()->preloadEffect(warm.c_str());
    simpleaudio::SimpleAudioEngine::getInstance()->unloadEffect(warm.c_str());
    for (const Loader& loader : loaders()) {
        for (const Kind& kind : kinds) {
            if (kind.name[0] == '/' && !loader.byAbsolutePath) continue;
            SCOPED_TRACE(std::string(loader.what) + " of " + kind.name);
            LogLines log;
            bool loaded = true;
            {
                FifoWatchdog watchdog(dir / "pipe");
                loaded = loader.load(dir, kind.name);
                EXPECT_FALSE(watchdog.fired()) << "the loader waited on the FIFO";
            }
            EXPECT_FALSE(loaded);
            const bool named = !loader.byAbsolutePath && std::string(kind.name) != "huge";
            EXPECT_EQ(log.count(named ? "is not there as a regular file" : kind.logged), 1) << log.first();
            EXPECT_EQ(log.lines().size(), 1u) << log.first();
        }
        SCOPED_TRACE(loader.what);
        dir.write("plain", loader.content);
        LogLines log;
        EXPECT_TRUE(loader.load(dir, "plain")) << log.first();
        EXPECT_EQ(log.lines().size(), 0u) << log.first();
    }
}

TEST(FileReadRule, MaterialAndTilesetFilesOfOneLoadShareTheirCap) {
    // One file named under many names is read once, and files under the cap each but past it
    // together are refused: an .obj or a map of a few lines costs no more than its cap.
    TempDir dir;
    const std::string material = "newmtl red\nKd 1 0 0\n" + std::string(9u << 20, '#') + "\n";
    dir.write("a.mtl", material);
    dir.write("b.mtl", material);
    std::string names;
    for (int i = 0; i < 200; ++i) names += "mtllib " + std::string(i % 2 ? "./" : "") + "a.mtl\n";
    {
        LogLines log;
        auto data = cc::Bundle3D::readModelAt(dir.write("many.obj", names + "usemtl red\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"), "many.obj");
        ASSERT_TRUE(data);
        EXPECT_EQ(data->meshes[0].materialName, "red");
        EXPECT_EQ(log.lines().size(), 0u) << log.first();
    }
    {
        LogLines log;
        auto data = cc::Bundle3D::readModelAt(dir.write("two.obj", "mtllib a.mtl\nmtllib b.mtl\nusemtl red\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"), "two.obj");
        ASSERT_TRUE(data);
        EXPECT_EQ(log.count("\"b.mtl\" of"), 1) << log.first();
        EXPECT_EQ(log.count("with the material files read before it"), 1) << log.first();
    }
    dir.write("a.tsx", std::string(kTileset) + "\n<!--" + std::string(9u << 20, ' ') + "-->");
    std::string map = "<map orientation=\"orthogonal\" width=\"2\" height=\"2\" tilewidth=\"8\" tileheight=\"8\">";
    for (int i = 0; i < 2; ++i)
        map += "<tileset firstgid=\"" + std::to_string(1 + 4 * i) + "\" source=\"a.tsx\"/>";
    map += "<layer name=\"l\" width=\"2\" height=\"2\"><data encoding=\"csv\">1,2,3,4</data></layer></map>";
    LogLines log;
    EXPECT_EQ(cc::TMXMapInfo::createWithXML(map, dir.path() + "/"), nullptr);
    EXPECT_EQ(log.count("with the tileset files read before it"), 1) << log.first();
}

} // namespace
