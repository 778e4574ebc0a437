// The package downloader and the manifest updater end to end against a loopback peer: updates,
// events in order, refused packages and manifests, verification, lifetime, names and versions.
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/files/UserDefault.h"
#include "engine/assets/AssetsManager.h"
#include "engine/assets/AssetsManagerEx.h"
#include "engine/assets/Manifest.h"
#include "engine/scene/EventDispatcher.h"
#include "tests/modules/http/LoopbackPeer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

using namespace cc::extension;
using testsupport::TempDir;

namespace {

// The peer starts at the first call and is shared by the tests that follow, until the process
// ends.
LoopbackPeer& peer() {
    static LoopbackPeer p("tests/engine/assets/assets_peer.py");
    return p;
}
std::string url(const std::string& path) { return peer().url(path); }
// The folder the peer serves (and where the bundled manifests are).
std::string served(const std::string& name) {
    std::istringstream line(peer().line());
    std::string port, folder;
    // The peer's line begins with the port and then the folder. The port is read just to get past
    // it.
    line >> port >> folder;
    return folder + "/" + name;
}
bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Keeps the delegate's reports as short texts in the order they arrive, so a whole run can be
// compared with one list.
struct Recorder : AssetsManagerDelegateProtocol {
    std::vector<std::string> calls;
    void onError(int code) override { calls.push_back("error " + std::to_string(code)); }
    void onProgress(int percent) override {
        // A run of progress reports is folded into one entry, while lastPercent still follows each
        // of them.
        if (calls.empty() || calls.back() != "progress") calls.push_back("progress"); // counts vary with timing
        lastPercent = percent;
    }
    void onSuccess() override { calls.push_back("success"); }
    int lastPercent = -1;
    // An update is over once the latest report is something other than progress. The list has to
    // be cleared before a new run, or the old ending would satisfy this at once.
    bool ended() const { return !calls.empty() && calls.back() != "progress"; }
};

class AssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The writable path moves to this test's folder before UserDefault is dropped, so the
        // instance created next belongs to the new place and carries no version over from an
        // earlier test.
        cc::FileUtils::getInstance()->setWritablePath(data.path() + "/");
        cc::UserDefault::destroyInstance();
        // A successful update puts the storage folder in front of the search paths, so they are
        // saved here and put back in TearDown.
        searchPaths = cc::FileUtils::getInstance()->getSearchPaths();
    }
    void TearDown() override {
        // The condition is never true, so frames run for the full 0.05 seconds.
        runFramesUntil([] { return false; }, 0.05); // lets autoreleased objects go
        cc::FileUtils::getInstance()->setSearchPaths(searchPaths);
        cc::UserDefault::destroyInstance();
    }

    // An old-style manager on `package`, retained by the test; its reports go to `recorder`.
    AssetsManager* manager(const std::string& package, Recorder& recorder) {
        auto* m = new AssetsManager((url("/") + package).c_str(), url("/version.txt").c_str(),
                                    (storage.path() + "/").c_str());
        // The manager gets a plain pointer, so the recorder has to outlive the reports. The tests
        // declare it before they create the manager.
        m->setDelegate(&recorder);
        return m;
    }
    void runUpdate(AssetsManager* m, Recorder& recorder) {
        // Clearing comes before update(), so that a report made during the call itself is kept.
        recorder.calls.clear();
        m->update();
        EXPECT_TRUE(runFramesUntil([&] { return recorder.ended(); }));
    }

    TempDir data, storage;
    std::vector<std::string> searchPaths;
};

TEST_F(AssetsTest, PackageUpdateInstallsVersionTwoOnce) {
    Recorder recorder;
    AssetsManager* m = manager("package.zip", recorder);
    // An old file is already in place, which shows that unpacking overwrites instead of skipping
    // names that exist.
    storage.write("top.txt", "top v1");
    EXPECT_EQ(m->getVersion(), "");
    runUpdate(m, recorder);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"progress", "success"}));
    EXPECT_EQ(recorder.lastPercent, 100);
    EXPECT_EQ(TempDir::read(storage / "data/hello.txt"), "hello v2");
    EXPECT_EQ(TempDir::read(storage / "top.txt"), "top v2");
    // The downloaded archive lies in the storage folder under this dotted name and has to be gone
    // after unpacking.
    EXPECT_FALSE(exists(storage / ".package.zip"));
    EXPECT_EQ(m->getVersion(), "2");
    EXPECT_EQ(cc::FileUtils::getInstance()->getSearchPaths().front(), storage.path() + "/");

    // Installed: the same version is no news, for an update and for a check.
    runUpdate(m, recorder);
    // Code 2 stands for "no new version", and it is the single report: nothing was downloaded, so
    // there is no progress.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"error 2"}));
    recorder.calls.clear();
    EXPECT_TRUE(m->checkUpdate());
    // The refused second call must not report anything of its own; the list below holds the one
    // ending of the first.
    EXPECT_FALSE(m->checkUpdate()) << "a check is under way";
    EXPECT_TRUE(runFramesUntil([&] { return recorder.ended(); }));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"error 2"}));
    // This forgets the recorded version, so the manager again looks like one that has installed
    // nothing.
    m->deleteVersion();
    EXPECT_EQ(m->getVersion(), "");
    m->release();
}

TEST_F(AssetsTest, OlderVersionIsNoNewVersion) {
    Recorder recorder;
    AssetsManager* m = manager("package.zip", recorder);
    runUpdate(m, recorder);
    ASSERT_EQ(m->getVersion(), "2");
    // Marks an installed file. If the older version were fetched after all, unpacking would
    // replace "mine" with the package's text.
    storage.write("top.txt", "mine");
    // The served version differs from the installed "2" but is lower, so a plain test for
    // inequality would wrongly start a download.
    m->setVersionFileUrl(url("/version-older.txt").c_str()); // "1"
    runUpdate(m, recorder);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"error 2"}));
    recorder.calls.clear();
    EXPECT_TRUE(m->checkUpdate());
    EXPECT_TRUE(runFramesUntil([&] { return recorder.ended(); }));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"error 2"}));
    EXPECT_EQ(TempDir::read(storage / "top.txt"), "mine");
    EXPECT_EQ(m->getVersion(), "2");
    m->release();
}

TEST_F(AssetsTest, RefusedPackagesLeaveThePreviousFiles) {
    const struct {
        const char* package;
        const char* error;
    } cases[] = {
        {"climbing.zip", "error 3"}, // "../escaped.txt"
        {"absolute.zip", "error 3"}, // "/tmp/absolute.txt"
        {"link.zip", "error 3"},     // a symbolic link entry, then a file through it
        {"broken.zip", "error 3"},   // not an archive
        {"missing.zip", "error 1"},  // 404
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        // The storage folder is one level below the temporary root, so "../escaped.txt" would land
        // in root, where the test can look for it and where it is removed with the folder.
        TempDir root;
        const std::string folder = root / "store/";
        Recorder recorder;
        auto* m = new AssetsManager((url("/") + c.package).c_str(), url("/version.txt").c_str(), folder.c_str());
        m->setDelegate(&recorder);
        root.write("store/fine.txt", "old");
        runUpdate(m, recorder);
        // Progress may come before the error, so just the last report is compared.
        EXPECT_EQ(recorder.calls.back(), c.error);
        EXPECT_EQ(TempDir::read(root / "store/fine.txt"), "old");
        EXPECT_FALSE(exists(root / "escaped.txt"));
        // The link itself must not be left behind either, because a later package could write
        // through it.
        EXPECT_FALSE(exists(root / "store/link"));
        EXPECT_FALSE(exists(root / "store/.package.zip"));
        // A refused package must not be recorded as installed, or the next update would find
        // nothing new.
        EXPECT_EQ(m->getVersion(), "");
        m->release();
    }
    // This path is outside the temporary folders and is therefore checked once, after all the
    // cases.
    EXPECT_FALSE(exists("/tmp/absolute.txt"));
}

TEST_F(AssetsTest, ManagerLetGoDuringADownloadReportsNothing) {
    Recorder recorder;
    AssetsManager* m = manager("package.zip", recorder);
    m->update();
    // This drops the test's reference right after the start, with the request still open. Whatever
    // finishes later must not reach the recorder, which the 0.3 seconds of frames give it time to
    // do.
    m->release();
    runFramesUntil([] { return false; }, 0.3);
    EXPECT_TRUE(recorder.calls.empty());
}

// The updater: events of one manager, in order.
struct Seen {
    int code;
    std::string asset;
};

// Adds an event listener to the folders of the base fixture. seen and percents grow together, so
// one index names the same event in both.
class UpdaterTest : public AssetsTest {
protected:
    AssetsManagerEx* updater(const std::string& bundled) {
        // The caller owns the manager and releases it. A second call overwrites listener, so a
        // test that makes another manager has to remove the old listener first, or it would stay
        // registered.
        auto* m = new AssetsManagerEx(served(bundled), storage.path() + "/", "");
        m->setMaxConcurrentTask(1); // one download at a time: the events come in asset order
        listener = EventListenerAssetsManagerEx::create(m, [this](EventAssetsManagerEx* e) {
            seen.push_back({e->getEventCode(), e->getAssetId()});
            percents.push_back(e->getPercentByFile());
        });
        cc::Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
        return m;
    }
    void TearDown() override {
        // The listener goes first, because the base TearDown still runs frames and its callback
        // writes into this fixture.
        if (listener) cc::Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
        AssetsTest::TearDown();
    }
    bool waitFor(int code) {
        // Just the latest event is compared, so a code that is followed by another event within
        // the same frame would be missed. Wait for codes that end a run.
        return runFramesUntil([&] { return !seen.empty() && seen.back().code == code; });
    }
    std::vector<Seen> seen;
    std::vector<float> percents;
    EventListenerAssetsManagerEx* listener = nullptr;
};

// The assertions on whole lists need this comparison, and the operator below makes a mismatch
// readable. Both sit in the namespace of Seen, where the test library's templates can find them.
bool operator==(const Seen& a, const Seen& b) { return a.code == b.code && a.asset == b.asset; }
std::ostream& operator<<(std::ostream& o, const Seen& s) { return o << "{" << s.code << "," << s.asset << "}"; }

TEST_F(UpdaterTest, UpdateToVersionTwoInOrder) {
    storage.write("res/kept.txt", "kept");
    // This file has to disappear with the update, while res/a.txt starts with its old text so that
    // its replacement shows.
    storage.write("res/gone.txt", "gone");
    storage.write("res/a.txt", "asset a v1");
    AssetsManagerEx* m = updater("bundled.manifest");
    ASSERT_NE(m->getLocalManifest(), nullptr);
    EXPECT_EQ(m->getLocalManifest()->getVersion(), "1.0");
    EXPECT_EQ(m->getRemoteManifest(), nullptr);
    int verified = 0;
    m->setVerifyCallback([&](const std::string& path, ManifestAsset asset) {
        ++verified;
        // The check gets the temporary name, so a file is judged before it takes its final place.
        // Returning false rejects it.
        EXPECT_EQ(path, storage.path() + "/" + asset.path + ".download");
        return exists(path);
    });
    m->update();
    ASSERT_TRUE(waitFor(EventAssetsManagerEx::UPDATE_FINISHED));
    // The first and last events belong to the update as a whole and carry no asset id. In between
    // each asset gives 6 and then 5, one asset after the other.
    const std::vector<Seen> expected{{3, ""}, {6, "a"}, {5, "a"}, {6, "b"}, {5, "b"}, {6, "zip"}, {5, "zip"}, {8, ""}};
    EXPECT_EQ(seen, expected);
    // Index 2 is the 5 of "a", with one file of three done, so 33.3 percent. Index 6 is the 5 of
    // "zip", the third of three.
    EXPECT_EQ(percents[2], 100.f / 3);
    EXPECT_EQ(percents[6], 100.f);
    EXPECT_EQ(verified, 3);
    EXPECT_EQ(static_cast<int>(m->getState()), 9);
    EXPECT_EQ(TempDir::read(storage / "res/a.txt"), "asset a v2");
    EXPECT_EQ(TempDir::read(storage / "res/b.txt"), "asset b v2");
    EXPECT_EQ(TempDir::read(storage / "res/pack/inner.txt"), "inner v2");
    // The archive is unpacked next to where it was stored and then deleted; its content stays.
    EXPECT_FALSE(exists(storage / "res/pack.zip"));
    EXPECT_FALSE(exists(storage / "res/gone.txt"));
    EXPECT_FALSE(exists(storage / "res/a.txt.download"));
    EXPECT_EQ(m->getLocalManifest()->getVersion(), "1.2");
    EXPECT_EQ(m->getFileNameByAssetId("b"), storage.path() + "/res/b.txt");
    // An unknown id gives an empty text, so callers have to test for that before they use the
    // path.
    EXPECT_EQ(m->getFileNameByAssetId("nothing"), "");
    const auto& paths = cc::FileUtils::getInstance()->getSearchPaths();
    ASSERT_GE(paths.size(), 2u);
    // The storage folder comes first, ahead of its own res/ folder, so updated files are found
    // before bundled ones.
    EXPECT_EQ(paths[0], storage.path() + "/");
    EXPECT_EQ(paths[1], storage.path() + "/res/");
    m->release();

    // A new manager on the same storage starts from the stored manifest: nothing to do.
    seen.clear();
    cc::Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
    // The bundled manifest passed in still says 1.0. The 1.2 below can only come from the copy
    // that the finished update stored.
    m = updater("bundled.manifest");
    EXPECT_EQ(m->getLocalManifest()->getVersion(), "1.2");
    m->checkUpdate();
    ASSERT_TRUE(waitFor(EventAssetsManagerEx::ALREADY_UP_TO_DATE));
    EXPECT_EQ(seen.size(), 1u);
    m->release();
}

TEST_F(UpdaterTest, RejectedFilesFailTheUpdateAndCanBeFetchedAgain) {
    AssetsManagerEx* m = updater("bundled.manifest");
    // The callback holds a reference to this flag, so changing it later changes the verdict
    // without setting a new callback.
    bool acceptB = false;
    m->setVerifyCallback([&](const std::string&, ManifestAsset asset) { return asset.path != "res/b.txt" || acceptB; });
    m->update();
    ASSERT_TRUE(waitFor(EventAssetsManagerEx::UPDATE_FAILED));
    EXPECT_EQ(static_cast<int>(m->getState()), 10);
    EXPECT_FALSE(exists(storage / "res/b.txt"));
    EXPECT_FALSE(exists(storage / "res/b.txt.download"));
    // The manifest isn't stored after a failed update. If it were, the next start would take the
    // new version as installed although b is missing.
    EXPECT_FALSE(exists(storage / "local.manifest"));
    bool rejected = false;
    // The rejection is looked for anywhere in the list, since other assets go on after it.
    for (const Seen& s : seen) rejected |= s == Seen{EventAssetsManagerEx::ERROR_UPDATING, "b"};
    EXPECT_TRUE(rejected);

    seen.clear();
    acceptB = true;
    m->downloadFailedAssets();
    ASSERT_TRUE(waitFor(EventAssetsManagerEx::UPDATE_FINISHED));
    // Just b is fetched again. The assets accepted in the first round give no further events, and
    // the update then finishes as usual.
    EXPECT_EQ(seen, (std::vector<Seen>{{6, "b"}, {5, "b"}, {8, ""}}));
    EXPECT_EQ(TempDir::read(storage / "res/b.txt"), "asset b v2");
    EXPECT_TRUE(exists(storage / "local.manifest"));
    m->release();
}

TEST_F(UpdaterTest, RefusedManifests) {
    // firstCode tells where a case stops. The climbing and garbled manifests fail at once with 2,
    // before any download of assets, while the missing file is found after the update has begun
    // with 3.
    const struct {
        const char* bundled;
        int last;
        int firstCode;
    } cases[] = {
        {"bundled-climbing.manifest", EventAssetsManagerEx::ERROR_PARSE_MANIFEST, 2},
        {"bundled-garbled.manifest", EventAssetsManagerEx::ERROR_PARSE_MANIFEST, 2},
        {"bundled-missing.manifest", EventAssetsManagerEx::UPDATE_FAILED, 3},
        {"no-such.manifest", EventAssetsManagerEx::ERROR_NO_LOCAL_MANIFEST, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundled);
        seen.clear();
        // In the first round there is no listener yet; later rounds must remove the previous one
        // before updater() replaces the pointer.
        if (listener) cc::Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
        AssetsManagerEx* m = updater(c.bundled);
        m->update();
        ASSERT_TRUE(waitFor(c.last));
        EXPECT_EQ(seen.front().code, c.firstCode);
        m->release();
    }
    // The climbing name would end up beside the storage folder, not in it.
    EXPECT_FALSE(exists(storage.path() + "/../outside.txt"));
    EXPECT_TRUE(exists(storage / "there.txt")) << "the asset that arrived is kept";
}

TEST_F(UpdaterTest, OlderRemoteVersionIsNoNewVersion) {
    // Local "1.10", remote "1.9": found by the version file or by the manifest itself.
    for (const char* bundled : {"bundled-newer.manifest", "bundled-newer-unversioned.manifest"}) {
        SCOPED_TRACE(bundled);
        seen.clear();
        if (listener) cc::Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
        AssetsManagerEx* m = updater(bundled);
        m->update();
        ASSERT_TRUE(waitFor(EventAssetsManagerEx::ALREADY_UP_TO_DATE));
        runFramesUntil([] { return false; }, 0.1); // an update that went on would show here
        // The whole list is compared, so an additional event of any kind fails the test.
        EXPECT_EQ(seen, (std::vector<Seen>{{EventAssetsManagerEx::ALREADY_UP_TO_DATE, ""}}));
        EXPECT_EQ(m->getState(), AssetsManagerEx::State::UP_TO_DATE);
        EXPECT_EQ(m->getLocalManifest()->getVersion(), "1.10");
        EXPECT_FALSE(exists(storage / "res/b.txt"));
        EXPECT_FALSE(exists(storage / "local.manifest"));
        m->release();
    }
}

TEST_F(UpdaterTest, ManagerLetGoDuringAnUpdate) {
    AssetsManagerEx* m = updater("bundled.manifest");
    m->update();
    // Waiting for this state makes sure that downloads are under way when the manager is let go,
    // rather than the manifest still being fetched.
    ASSERT_TRUE(runFramesUntil([&] { return m->getState() == AssetsManagerEx::State::UPDATING; }));
    m->release();
    // The count is taken after release(), so events sent during that call are allowed. From then
    // on there must be none.
    const size_t count = seen.size();
    runFramesUntil([] { return false; }, 0.3);
    EXPECT_EQ(seen.size(), count);
}

TEST(AssetsNames, OnlyNamesInsideTheStorageFolder) {
    const struct {
        const char* name;
        // The rule looks at path parts, not at the mere text "..": "a..b/c" is a plain folder name
        // and passes, while "res/../../a" is refused. Backslashes and drive letters are refused on
        // every platform, so a name gets the same answer everywhere.
        bool safe;
    } cases[] = {{"a.txt", true},       {"res/a.txt", true},  {"res/./a", true}, {"..", false},
                 {"../a", false},       {"res/../../a", false}, {"/etc/passwd", false}, {"a\\..\\b", false},
                 {"C:/windows", false}, {"", false},          {"a..b/c", true}};
    for (const auto& c : cases) EXPECT_EQ(isSafeRelativeName(c.name), c.safe) << c.name;
}

TEST(AssetsVersions, NumberByNumber) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {{"1.0", "1.0", 0}, {"1.10", "1.9", 1}, {"1.2", "1.2.1", -1}, {"2", "10", -1}, {"1.0.0", "1", 0},
                 {"1.0a", "1.0b", -1}};
    for (const auto& c : cases) EXPECT_EQ(AssetsManagerEx::compareVersions(c.a, c.b), c.order) << c.a << " " << c.b;
}

} // namespace
