// Textures from decoded images and the texture cache, its worker-thread loads included.
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/files/Image.h"
#include "engine/base/Scheduler.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"
#include "tests/support/TempDir.h"
#include "tests/support/TiffWriter.h"
#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using cc::Image;
using cc::Texture2D;
using cc::TextureCache;
using PF = Texture2D::PixelFormat;
using testsupport::TempDir;

// Writes a w x h PNG of one colour (RGBA when alpha < 255) and gives its path.
std::string writePng(const TempDir& dir, const std::string& name, int w, int h, std::vector<unsigned char> rgba) {
    // An opaque colour drops its alpha byte: a 3 x 2 image takes 18 bytes with alpha 255 and 24
    // with alpha 128.
    const int channels = rgba[3] == 255 ? 3 : 4;
    std::vector<unsigned char> pixels;
    for (int i = 0; i < w * h; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.begin() + channels);
    Image image;
    // EXPECT rather than ASSERT, since googletest's ASSERT macros return without a value and so
    // cannot be used in a function that returns a string.
    EXPECT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), w, h, 8));
    const std::string path = dir / name;
    EXPECT_TRUE(image.saveToFile(path, false));
    return path;
}

// Gives each test its own temporary directory and takes the shared engine objects down afterwards,
// so no cache, search path or default format carries over to the next test.
class TextureTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The default is static and PixelConversions changes it to RGBA4444. Left that way, tests
        // expecting RGBA8888 for images with alpha would depend on the order they run in.
        Texture2D::setDefaultAlphaPixelFormat(PF::RGBA8888);
        // Cleared before the Director goes, so that objects waiting in the pool are released while
        // the engine's shared state still exists.
        cc::AutoreleasePool::getInstance()->clear();
        cc::Director::destroyInstance();
        cc::FileUtils::destroyInstance();
    }
    // Steps frames until `done` or a generous deadline; the worker needs no particular speed.
    template <class F>
    void stepUntil(F done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // `done` is asked before every frame, at least once in all, so a predicate may also do
        // work per frame. Nothing is returned on a timeout, so callers check the outcome
        // themselves afterwards.
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            cc::Director::getInstance()->mainLoop(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Destroyed with the fixture object, after TearDown has run, so the files outlast the Director
    // and its texture cache.
    TempDir tmp;
};

TEST_F(TextureTest, ImageSizesFormatAndAlpha) {
    Image image;
    // Alpha 128 makes writePng keep four channels, which is what leads to RGBA8888 and
    // premultiplied alpha below.
    ASSERT_TRUE(image.initWithImageFile(writePng(tmp, "a.png", 3, 2, {200, 100, 50, 128})));
    Texture2D* texture = Texture2D::create();
    ASSERT_TRUE(texture->initWithImage(&image));
    EXPECT_EQ(texture->getPixelsWide(), 3);
    EXPECT_EQ(texture->getPixelsHigh(), 2);
    EXPECT_EQ(texture->getContentSizeInPixels(), cc::Size(3, 2));
    EXPECT_EQ(texture->getPixelFormat(), PF::RGBA8888);
    EXPECT_EQ(texture->getBitsPerPixelForFormat(), 32u);
    EXPECT_STREQ(texture->getStringForFormat(), "RGBA8888");
    EXPECT_TRUE(texture->hasPremultipliedAlpha());
    // 3 x 2 pixels at 4 bytes each.
    EXPECT_EQ(texture->getPixelData().size(), 24u);
    // The width of 3 is not a power of two, yet the image fills the whole texture: no padding is
    // added.
    EXPECT_FLOAT_EQ(texture->getMaxS(), 1.0f);

    // Points follow the content scale factor.
    cc::Director::getInstance()->setContentScaleFactor(2);
    // 3 x 2 pixels over a factor of 2 give 1.5 x 1 points; the half is kept, not rounded. The
    // factor was changed after the texture was made, so the size in points is worked out when
    // asked for.
    EXPECT_EQ(texture->getContentSize(), cc::Size(1.5f, 1));

    // No alpha: AUTO keeps RGB888.
    ASSERT_TRUE(image.initWithImageFile(writePng(tmp, "b.png", 2, 2, {1, 2, 3, 255})));
    // The same texture object is initialised again, and format, depth and alpha flag must all
    // follow the new image.
    ASSERT_TRUE(texture->initWithImage(&image));
    EXPECT_EQ(texture->getPixelFormat(), PF::RGB888);
    EXPECT_EQ(texture->getBitsPerPixelForFormat(), 24u);
    EXPECT_FALSE(texture->hasPremultipliedAlpha());

    EXPECT_FALSE(texture->initWithImage(nullptr));
    Image empty;
    EXPECT_FALSE(texture->initWithImage(&empty));
    EXPECT_FALSE(texture->initWithString("text", cc::FontDefinition()));
}

TEST_F(TextureTest, PixelConversions) {
    // Every channel has a different value, so swapped channels show up in the expected bytes.
    const unsigned char rgba[4] = {200, 100, 50, 255};
    Image image;
    ASSERT_TRUE(image.initWithRawData(rgba, 4, 1, 1, 8));
    // Packed formats keep the top bits of each channel. For RGB565, 200 >> 3 = 25, 100 >> 2 = 25
    // and 50 >> 3 = 6 pack to 0xCB26, stored low byte first as 0x26, 0xCB. RGBA4444 gives 0xC63F
    // and RGB5A1 gives 0xCB0D, stored the same way.
    struct Case {
        PF format;
        unsigned bits;
        std::vector<unsigned char> bytes;  // 16-bit formats in native (little-endian) order
    } cases[] = {
        {PF::RGBA8888, 32, {200, 100, 50, 255}},
        {PF::BGRA8888, 32, {50, 100, 200, 255}},
        {PF::RGB888, 24, {200, 100, 50}},
        {PF::A8, 8, {255}},
        {PF::I8, 8, {124}},
        {PF::AI88, 16, {124, 255}},
        {PF::RGB565, 16, {0x26, 0xCB}},     // 11001 011001 00110
        {PF::RGBA4444, 16, {0x3F, 0xC6}},   // c 6 3 f
        {PF::RGB5A1, 16, {0x0D, 0xCB}},     // 11001 01100 00110 1
    };
    for (const Case& c : cases) {
        Texture2D* texture = Texture2D::create();
        ASSERT_TRUE(texture->initWithImage(&image, c.format)) << static_cast<int>(c.format);
        EXPECT_EQ(texture->getPixelFormat(), c.format);
        EXPECT_EQ(texture->getBitsPerPixelForFormat(), c.bits);
        // The grey value 124 in I8 and AI88 fits the usual luma weights: 0.299 * 200 + 0.587 * 100
        // + 0.114 * 50 = 124.2, with the fraction dropped.
        EXPECT_EQ(texture->getPixelData(), c.bytes) << texture->getStringForFormat();
    }
    // The default alpha format applies to images with alpha only.
    Texture2D::setDefaultAlphaPixelFormat(PF::RGBA4444);
    Texture2D* texture = Texture2D::create();
    // The pixel is fully opaque, but the image has four channels. Having an alpha channel is what
    // selects the default format, not the alpha values in it.
    ASSERT_TRUE(texture->initWithImage(&image));
    EXPECT_EQ(texture->getPixelFormat(), PF::RGBA4444);

    // Raw data must hold the pixels it claims.
    const unsigned char two[2] = {1, 2};
    // One RGBA8888 pixel needs 4 bytes and only 2 are given. The same 2 bytes are exactly one AI88
    // pixel, so the next call succeeds.
    EXPECT_FALSE(texture->initWithData(two, 2, PF::RGBA8888, 1, 1, cc::Size(1, 1)));
    EXPECT_TRUE(texture->initWithData(two, 2, PF::AI88, 1, 1, cc::Size(1, 1)));
    // A zero width is refused although the buffer is large enough.
    EXPECT_FALSE(texture->initWithData(two, 2, PF::AI88, 0, 1, cc::Size(1, 1)));
}

TEST_F(TextureTest, MipmapsParametersAndHeldTextures) {
    Image image;
    ASSERT_TRUE(image.initWithImageFile(writePng(tmp, "c.png", 3, 2, {9, 9, 9, 255})));
    Texture2D* texture = Texture2D::create();
    ASSERT_TRUE(texture->initWithImage(&image));
    // A width of 3 is not a power of two, so the call leaves the texture without mipmaps. The 4 x
    // 2 image further down has both sides a power of two and gets them.
    texture->generateMipmap();
    EXPECT_FALSE(texture->hasMipmaps());
    ASSERT_TRUE(image.initWithImageFile(writePng(tmp, "d.png", 4, 2, {9, 9, 9, 255})));
    ASSERT_TRUE(texture->initWithImage(&image));
    texture->generateMipmap();
    EXPECT_TRUE(texture->hasMipmaps());
    texture->setAliasTexParameters();
    EXPECT_EQ(texture->getTexParameters().magFilter, 0x2600u);  // nearest
    texture->setAntiAliasTexParameters();
    EXPECT_EQ(texture->getTexParameters().magFilter, 0x2601u);  // linear
    EXPECT_EQ(texture->getName(), 0u);  // no context: nothing uploaded

    Texture2D* alpha = Texture2D::create();
    texture->setAlphaTexture(alpha);
    // One reference from creation and one held by `texture`; setting the alpha texture to null
    // below gives the second back.
    EXPECT_EQ(alpha->getReferenceCount(), 2u);
    texture->setAlphaTexture(texture);  // refused: it would hold itself
    EXPECT_EQ(texture->getAlphaTexture(), alpha);
    texture->setAlphaTexture(nullptr);
    EXPECT_EQ(alpha->getReferenceCount(), 1u);
}

TEST_F(TextureTest, CacheKeysRemovalAndInfo) {
    const std::string a = writePng(tmp, "a.png", 2, 2, {10, 20, 30, 255});
    const std::string b = writePng(tmp, "b.png", 4, 4, {10, 20, 30, 40});
    // Lets the bare name "a.png" resolve to the same full path that writePng returned.
    cc::FileUtils::getInstance()->addSearchPath(tmp.path());
    TextureCache* cache = cc::Director::getInstance()->getTextureCache();
    Texture2D* ta = cache->addImage("a.png");
    ASSERT_NE(ta, nullptr);
    EXPECT_EQ(cache->addImage(a), ta);  // keyed by the full path
    EXPECT_EQ(cache->getTextureForKey("a.png"), ta);
    EXPECT_EQ(cache->getTextureFilePath(ta), a);
    EXPECT_EQ(ta->getPath(), a);
    EXPECT_EQ(cache->addImage("missing.png"), nullptr);
    Texture2D* tb = cache->addImage(b);
    ASSERT_NE(tb, nullptr);

    const std::string info = cache->getCachedTextureInfo();
    // rc=1 shows that the cache holds the only reference. The size is 2 * 2 * 24 / 8 = 12 bytes,
    // which comes out as 0 KB in whole kilobytes.
    EXPECT_NE(info.find("\"" + a + "\" rc=1 id=0 2 x 2 @ 24 bpp => 0 KB\n"), std::string::npos) << info;
    EXPECT_NE(info.find("TextureCache: 2 textures"), std::string::npos) << info;

    tb->retain();  // held elsewhere: survives the sweep
    // The cache held the only reference to `ta`, so that pointer must not be used after this line.
    cache->removeUnusedTextures();
    EXPECT_EQ(cache->getTextureForKey(a), nullptr);
    EXPECT_EQ(cache->getTextureForKey(b), tb);
    // Gives up the cache's reference; the one left is the test's own from the retain above, and
    // the release below ends it.
    cache->removeTexture(tb);
    EXPECT_EQ(cache->getTextureCount(), 0u);
    EXPECT_EQ(tb->getReferenceCount(), 1u);
    tb->release();

    // Reload keeps the texture object and takes the file's new pixels.
    Texture2D* t = cache->addImage(a);
    // Overwrites the file behind the cached 2 x 2 texture, so a width of 8 can only come from
    // reading it again.
    writePng(tmp, "a.png", 8, 8, {10, 20, 30, 255});
    EXPECT_TRUE(cache->reloadTexture("a.png"));
    EXPECT_EQ(cache->getTextureForKey(a), t);
    EXPECT_EQ(t->getPixelsWide(), 8);
    // Renaming also loads the file at the new key: the width goes from 8 to the 4 of b.png, while
    // the texture object stays the same. The key `b` is free because its texture was removed
    // earlier.
    cache->renameTextureWithKey(a, b);
    EXPECT_EQ(cache->getTextureForKey(b), t);
    EXPECT_EQ(cache->getTextureForKey(a), nullptr);
    EXPECT_EQ(t->getPixelsWide(), 4);
}

TEST_F(TextureTest, AsyncLoadsReachTheMainThreadInOrder) {
    const std::string a = writePng(tmp, "a.png", 2, 2, {10, 20, 30, 255});
    const std::string b = writePng(tmp, "b.png", 3, 3, {10, 20, 30, 40});
    tmp.write("bad.png", "not an image");
    TextureCache* cache = cc::Director::getInstance()->getTextureCache();
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::string> order;
    bool offMain = false;
    // Makes a callback that logs "name:width", or "name:nil" for a failed load. The name is copied
    // into it because the callback runs long after the argument is gone; the log and the flag are
    // captured by reference and must outlive the loads.
    auto record = [&](const std::string& name) {
        return [&, name](Texture2D* texture) {
            // Accumulates with |=, so a single callback on the wrong thread is remembered even if
            // later ones are right.
            offMain |= std::this_thread::get_id() != mainThread;
            order.push_back(name + (texture ? ":" + std::to_string(texture->getPixelsWide()) : ":nil"));
        };
    };
    cache->addImageAsync(b, record("b"));
    cache->addImageAsync(tmp / "bad.png", record("bad"));
    cache->addImageAsync(a, record("a"));
    cache->addImageAsync(tmp / "missing.png", record("missing"));
    cache->addImageAsync(b, record("b again"));
    EXPECT_TRUE(order.empty());  // never inside the call
    stepUntil([&] { return order.size() == 5; });
    // A failed load keeps its place in the queue instead of being answered early, and the second
    // request for `b` is answered separately from the first.
    EXPECT_EQ(order, (std::vector<std::string>{"b:3", "bad:nil", "a:2", "missing:nil", "b again:3"}));
    EXPECT_FALSE(offMain);
    // Only `a` and `b` count: the repeated load of `b` shares one entry and the two failures add
    // none.
    EXPECT_EQ(cache->getTextureCount(), 2u);

    // Cached already: still through the queue, after the loads asked for before it.
    order.clear();
    const std::string c = writePng(tmp, "c.png", 5, 5, {1, 1, 1, 255});
    cache->addImageAsync(c, record("c"));
    cache->addImageAsync(a, record("a cached"));
    stepUntil([&] { return order.size() == 2; });
    // `a` needed no loading, yet it waits behind `c`, which had to be decoded first.
    EXPECT_EQ(order, (std::vector<std::string>{"c:5", "a cached:2"}));

    // Unbound callbacks are not called; the image still reaches the cache.
    order.clear();
    const std::string d = writePng(tmp, "d.png", 6, 6, {1, 1, 1, 255});
    cache->addImageAsync(d, record("d"));
    cache->unbindImageAsync(d);
    cache->addImageAsync(a, record("a last"));
    // The request for `a`, queued after `d`, serves as the marker: once it is answered, the turn
    // of `d` has passed, and a callback from `d` would already be in `order`.
    stepUntil([&] { return order.size() == 1; });
    EXPECT_EQ(order, std::vector<std::string>{"a last:2"});
    EXPECT_NE(cache->getTextureForKey(d), nullptr);
}

TEST_F(TextureTest, TiffDecodesOnTheWorkerWhileTheMainThreadDecodesTiff) {
    // libtiff on two threads at once: the cache's worker decodes three files while the main
    // thread decodes another TIFF frame after frame.
    const auto tiff = [](int side, int channels, uint16_t compression) {
        testsupport::TiffLayout layout;
        layout.width = layout.height = side, layout.channels = channels, layout.compression = compression;
        layout.pixels.assign(static_cast<size_t>(side * side * channels), 90);
        return testsupport::writeTiff(layout);
    };
    TextureCache* cache = cc::Director::getInstance()->getTextureCache();
    std::vector<std::string> loaded;
    // Three different widths, so the log of widths also tells which file each callback belongs to.
    const int sides[] = {40, 24, 64};
    for (int i = 0; i < 3; ++i) {
        // Channels alternate 3, 4, 3, so the worker decodes TIFFs both with and without a fourth
        // channel.
        const std::string path = tmp.write("t" + std::to_string(i) + ".tiff", tiff(sides[i], 3 + i % 2, COMPRESSION_LZW));
        cache->addImageAsync(path, [&loaded](Texture2D* texture) {
            loaded.push_back(texture ? std::to_string(texture->getPixelsWide()) : "nil");
        });
    }
    const std::string here = tiff(32, 4, COMPRESSION_DEFLATE);
    int decodedHere = 0;
    // The predicate does the main thread's share of the decoding. stepUntil asks it before each
    // frame, so these decodes go on for as long as the worker's loads are outstanding.
    stepUntil([&] {
        Image image;
        // The bool result adds 1 for each successful decode and 0 for a failed one.
        decodedHere += image.initWithImageData(reinterpret_cast<const unsigned char*>(here.data()),
                                               static_cast<ssize_t>(here.size()));
        return loaded.size() == 3;
    });
    EXPECT_EQ(loaded, (std::vector<std::string>{"40", "24", "64"}));
    // The predicate runs at least once, so zero would mean that every decode on this thread
    // failed.
    EXPECT_GT(decodedHere, 0);
}

TEST_F(TextureTest, CacheDestroyedWithLoadsUnderWay) {
    const std::string a = writePng(tmp, "a.png", 64, 64, {10, 20, 30, 40});
    int calls = 0;
    // Created directly rather than taken from the Director, so the test owns the only reference
    // and the release below really destroys the cache.
    auto* cache = new TextureCache();
    for (int i = 0; i < 8; ++i) cache->addImageAsync(a, [&](Texture2D*) { ++calls; });
    cache->release();  // joins the worker; pending callbacks are dropped
    // The frames give a callback left behind by the destroyed cache its chance to run, which would
    // raise `calls`.
    for (int i = 0; i < 3; ++i) cc::Director::getInstance()->mainLoop(1.0f / 60);
    EXPECT_EQ(calls, 0);

    auto* quitting = new TextureCache();
    quitting->addImageAsync(a, [&](Texture2D*) { ++calls; });
    // Ends the worker but not the cache, which has to accept new loads afterwards.
    quitting->waitForQuit();
    quitting->addImageAsync(a, [&](Texture2D*) { ++calls; });  // starts the worker again
    // At least one, not exactly one: whether the load from before waitForQuit still calls back is
    // left open.
    stepUntil([&] { return calls >= 1; });
    EXPECT_GE(calls, 1);
    quitting->release();
}

} // namespace

namespace {

TEST_F(TextureTest, AsyncLoadsRefuseWhatTheSynchronousPathRefuses) {
    // A FIFO nobody writes to, an endless device and a file over the size cap (sparse: no disk
    // is used) are refused by both paths, and the asynchronous one calls back.
    const std::string fifo = tmp / "pipe.png";
    // Opening a FIFO for reading normally blocks until a writer appears, so a load that simply
    // opened the path would hang here instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = tmp / "huge.png";
    {
        FILE* f = std::fopen(huge.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // One byte past the cap, the smallest size that has to be refused. ftruncate extends the
        // file without writing any data.
        ASSERT_EQ(ftruncate(fileno(f), static_cast<off_t>(Image::MAX_FILE_BYTES) + 1), 0);
        std::fclose(f);
    }
    TextureCache* cache = cc::Director::getInstance()->getTextureCache();
    std::vector<std::string> answers;
    for (const std::string& path : {fifo, std::string("/dev/zero"), huge}) {
        EXPECT_EQ(cache->addImage(path), nullptr) << path;
        // `path` is copied into the callback, because the list the loop runs over is gone by the
        // time stepUntil delivers the answers.
        cache->addImageAsync(path, [&answers, path](Texture2D* texture) {
            answers.push_back(path + (texture ? " loaded" : " refused"));
        });
    }
    stepUntil([&] { return answers.size() == 3; });
    EXPECT_EQ(answers, (std::vector<std::string>{fifo + " refused", "/dev/zero refused", huge + " refused"}));
}

TEST_F(TextureTest, TheCacheRefusesImagesPastItsPixelBudgetFromTheirHeaders) {
    const std::string a = writePng(tmp, "a.png", 8, 8, {1, 2, 3, 255});
    const std::string b = writePng(tmp, "b.png", 8, 8, {4, 5, 6, 255});
    TextureCache* cache = cc::Director::getInstance()->getTextureCache();
    EXPECT_EQ(cache->getPixelBudget(), TextureCache::MAX_PIXELS);
    // Room for one 8 x 8 image, 64 pixels, but not for two, 128.
    cache->setPixelBudget(100);
    Texture2D* first = cache->addImage(a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache->getPixelsHeld(), 64);
    // Held by someone: 64 + 64 pixels pass the budget, synchronously and asynchronously.
    first->retain();
    EXPECT_EQ(cache->addImage(b), nullptr);
    // A marker that is neither null nor a real texture, so a refusal, which arrives as null, can
    // be told from no answer yet. It is only compared, never dereferenced.
    Texture2D* late = reinterpret_cast<Texture2D*>(1);
    cache->addImageAsync(b, [&late](Texture2D* texture) { late = texture; });
    stepUntil([&] { return late != reinterpret_cast<Texture2D*>(1); });
    EXPECT_EQ(late, nullptr);
    // Once nothing else holds the first, it makes room.
    first->release();
    // Now only the cache holds the first texture, so it is evicted and the count stays at 64.
    // `first` must not be used from here on.
    Texture2D* second = cache->addImage(b);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(cache->getTextureForKey(a), nullptr);
    EXPECT_EQ(cache->getPixelsHeld(), 64);
}

TEST_F(TextureTest, ATextureTakingAnImagesPixelsLeavesOneCopy) {
    // Runs once with three channels and once with four, since writePng drops the alpha byte only
    // for alpha 255.
    for (const std::vector<unsigned char>& colour : {std::vector<unsigned char>{9, 8, 7, 255},
                                                    std::vector<unsigned char>{9, 8, 7, 100}}) {
        Image image;
        ASSERT_TRUE(image.initWithImageFile(writePng(tmp, "t.png", 4, 2, colour)));
        // Copied before the handover, because the image is empty afterwards. Comparing with the
        // decoded pixels rather than the source colour keeps the check independent of what
        // decoding does to colours with alpha.
        const std::vector<unsigned char> pixels(image.getData(), image.getData() + image.getDataLen());
        Texture2D* texture = Texture2D::create();
        ASSERT_TRUE(texture->initWithImageTakingPixels(&image));
        EXPECT_EQ(image.getDataLen(), 0);  // handed over, not copied
        EXPECT_EQ(texture->getPixelData(), pixels);
        EXPECT_EQ(texture->getPixelsWide(), 4);
    }
}

} // namespace
