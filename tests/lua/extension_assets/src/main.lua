-- The assets managers from Lua against the loopback peer of tests/engine/assets/assets_peer.py:
-- the package downloader's delegate functions, the updater's events in order, the verify
-- function's answers, the manifest and event rows, and the rows' error forms.
local checks = dofile(os.getenv("HOST_TEST_SOURCE_DIR") .. "/tests/lua/common/checks.lua")
local fail, check, raises, count_error = checks.fail, checks.check, checks.raises, checks.count_error

local director = cc.Director:getInstance()
director:runWithScene(cc.Scene:create())
director:mainLoop(0)
local dispatcher = director:getEventDispatcher()

local port = os.getenv("HOST_TEST_ASSETS_PORT")
local served = os.getenv("HOST_TEST_ASSETS_DIR")
local root = served:match("^(.*)/www$") .. "/" -- the peer's temporary folder: storage goes there
-- The installed versions are user defaults: they go there too, not into the project folder.
cc.FileUtils:getInstance():setWritablePath(root)
local function url(path) return "http://127.0.0.1:" .. port .. "/" .. path end
local ok_socket, socket = pcall(require, "socket")

-- Frames until done() holds; the transfers run on worker threads meanwhile.
local function frames_until(done)
    for _ = 1, 20000 do
        if done() then return true end
        director:mainLoop(1 / 60)
        if ok_socket then socket.sleep(0.002) end
    end
    return done()
end

local read = checks.read_file

local ok, err = pcall(function()
    -- ---- cc.AssetsManager --------------------------------------------------------------
    local blank = cc.AssetsManager:new()
    check("new without arguments: package URL", blank:getPackageUrl(), "")
    check("new without arguments: version file URL", blank:getVersionFileUrl(), "")
    check("new without arguments: storage", blank:getStoragePath(), "")
    check("setters chain", blank:setConnectionTimeout(7), blank)
    check("connection timeout", blank:getConnectionTimeout(), 7)
    check("no version file: no check", blank:checkUpdate(), false)

    local am = cc.AssetsManager:create(url("package.zip"), url("version.txt"), root .. "store1", nil, nil, nil)
    am:retain()
    check("create class", tolua.type(am), "cc.AssetsManager")
    check("storage folder", am:getStoragePath(), root .. "store1/")
    local calls = {}
    local first_progress = 0
    am:setDelegate(function() first_progress = first_progress + 1 end, 0)
    am:setDelegate(function(percent) calls[#calls + 1] = "progress " .. percent end, 0)
    am:setDelegate(function(...) calls[#calls + 1] = "success " .. select("#", ...) end, 1)
    am:setDelegate(function(code) calls[#calls + 1] = "error " .. code end, 2)
    check("no version yet", am:getVersion(), "")
    check("update answers the receiver", am:update(), am)
    check("success heard", frames_until(function() return calls[#calls] == "success 0" end), true)
    check("the replaced progress function is not called", first_progress, 0)
    check("progress ends at 100", calls[#calls - 1], "progress 100")
    check("version 2 installed", am:getVersion(), "2")
    check("package file", read(am:getStoragePath() .. "data/hello.txt"), "hello v2")
    calls = {}
    am:update()
    frames_until(function() return #calls > 0 end)
    check("same version again", calls[1], "error 2")

    -- A package with a "../" entry: refused whole.
    local climbing = cc.AssetsManager:new(url("climbing.zip"), url("version.txt"), root .. "store2")
    climbing:retain()
    local codes = {}
    climbing:setDelegate(function(code) codes[#codes + 1] = code end, 2)
    climbing:update()
    frames_until(function() return #codes > 0 end)
    check("climbing package refused", codes[1], 3)
    check("nothing of it written", read(climbing:getStoragePath() .. "fine.txt"), nil)
    check("nothing outside", read(root .. "escaped.txt"), nil)
    check("its version not recorded", climbing:getVersion(), "")
    climbing:release()

    -- ---- cc.AssetsManagerEx, its manifest and its events ------------------------------
    local function updater(storage, bundled)
        local m = cc.AssetsManagerEx:create(served .. "/" .. (bundled or "bundled.manifest"), root .. storage)
        m:retain()
        m:setMaxConcurrentTask(1)
        local seen = {}
        local listener = cc.EventListenerAssetsManagerEx:create(m, function(event)
            seen[#seen + 1] = {event:getEventCode(), event:getAssetId(), event:getPercentByFile()}
            check("the event's manager", event:getAssetsManagerEx(), m)
        end)
        dispatcher:addEventListenerWithFixedPriority(listener, 1)
        return m, seen, listener
    end
    local function last_code(seen) return seen[#seen] and seen[#seen][1] end

    local m, seen, listener = updater("ex1")
    check("updater class", tolua.type(m), "cc.AssetsManagerEx")
    check("listener class", tolua.type(listener), "cc.EventListenerAssetsManagerEx")
    check("state before", m:getState(), 0)
    check("concurrency", m:getMaxConcurrentTask(), 1)
    local lm = m:getLocalManifest()
    check("manifest class", tolua.type(lm), "cc.Manifest")
    check("local version", lm:getVersion(), "1.0")
    check("loaded", lm:isLoaded(), true)
    check("version loaded", lm:isVersionLoaded(), true)
    check("package URL", lm:getPackageUrl(), url("remote/files/"))
    check("manifest URL", lm:getManifestFileUrl(), url("remote/project.manifest"))
    check("version file URL", lm:getVersionFileUrl(), url("remote/version.manifest"))
    check("search paths", table.concat(lm:getSearchPaths(), ","), "res")
    check("no remote manifest yet", m:getRemoteManifest(), nil)

    local verified = {}
    check("setVerifyCallback answers the receiver", m:setVerifyCallback(function(path, md5, asset_path)
        verified[#verified + 1] = asset_path
        check("the file to verify exists", read(path) ~= nil, true)
        check("digest text", #md5, 32)
        return true
    end), m)
    m:update()
    frames_until(function() local c = last_code(seen) return c == 8 or c == 9 end)
    -- One download at a time, in the order of the asset ids ("kept" is not in this storage yet).
    local expected = {{3, ""}, {6, "a"}, {5, "a"}, {6, "b"}, {5, "b"}, {6, "kept"}, {5, "kept"}, {6, "zip"},
                      {5, "zip"}, {8, ""}}
    check("event count", #seen, #expected)
    for i, want in ipairs(expected) do
        local got = seen[i] or {}
        check("event " .. i .. " code", got[1], want[1])
        check("event " .. i .. " asset", got[2], want[2])
    end
    check("percent by file after the first", seen[3] and seen[3][3], 25)
    check("percent by file at the end", seen[9] and seen[9][3], 100)
    check("verified in order", table.concat(verified, ","), "res/a.txt,res/b.txt,res/kept.txt,res/pack.zip")
    check("state after", m:getState(), 9)
    local storage = m:getStoragePath()
    check("asset a", read(storage .. "res/a.txt"), "asset a v2")
    check("unpacked asset", read(storage .. "res/pack/inner.txt"), "inner v2")
    check("file name of an asset", m:getFileNameByAssetId("b"), storage .. "res/b.txt")
    check("remote version", m:getRemoteManifest():getVersion(), "1.2")
    check("local manifest now the remote one", m:getLocalManifest():getVersion(), "1.2")
    check("the updated files are found first", cc.FileUtils:getInstance():fullPathForFilename("b.txt"),
          storage .. "res/b.txt")
    dispatcher:removeEventListener(listener)

    -- The verify function's answers: true and non-zero numbers accept, the rest reject.
    local answers = {
        {"true", function() return true end, 8},
        {"1", function() return 1 end, 8},
        {"false", function() return false end, 9},
        {"0", function() return 0 end, 9},
        {"nil", function() return nil end, 9},
        {"nothing", function() end, 9},
        {"a word", function() return "yes" end, 9},
        {"an error", function() error("broken") end, 9},
        {"not a function", 5, 9},
    }
    for i, a in ipairs(answers) do
        local mv, sv, lv = updater("verify" .. i)
        mv:setVerifyCallback(a[2])
        mv:update()
        frames_until(function() local c = last_code(sv) return c == 8 or c == 9 end)
        check("verify answer " .. a[1], last_code(sv), a[3])
        dispatcher:removeEventListener(lv)
        mv:release()
    end

    -- A remote manifest whose asset climbs out is refused.
    local mc, sc, lc = updater("climb", "bundled-climbing.manifest")
    mc:update()
    frames_until(function() return #sc > 0 end)
    check("climbing manifest refused", last_code(sc), 2)
    dispatcher:removeEventListener(lc)
    mc:release()

    -- Event and listener rows.
    local e = cc.EventAssetsManagerEx:new("name", m, 7, 50, 25, "id", "message", 6, 3)
    check("event code", e:getEventCode(), 7)
    check("percent", e:getPercent(), 50)
    check("percent by file", e:getPercentByFile(), 25)
    check("asset id", e:getAssetId(), "id")
    check("message", e:getMessage(), "message")
    check("transfer code", e:getCURLECode(), 6)
    check("multi code", e:getCURLMCode(), 3)
    local short = cc.EventAssetsManagerEx:new("name", m, 4)
    check("defaults", short:getPercent() .. short:getAssetId() .. short:getCURLECode(), "00")
    local plain = cc.EventListenerAssetsManagerEx:new()
    check("init with a manager", plain:init(m, function() end), true)
    check("init without one", cc.EventListenerAssetsManagerEx:new():init(nil, function() end), false)
    check("create with four strings", tolua.type(cc.AssetsManagerEx:create("none.manifest", root .. "s", "", "x")),
          "cc.AssetsManagerEx")
    local nolocal = cc.AssetsManagerEx:create("none.manifest", root .. "nolocal")
    local heard = {}
    local ln = cc.EventListenerAssetsManagerEx:create(nolocal, function(ev) heard[#heard + 1] = ev:getEventCode() end)
    dispatcher:addEventListenerWithFixedPriority(ln, 1)
    nolocal:checkUpdate()
    check("no local manifest", heard[1], 0)
    dispatcher:removeEventListener(ln)

    -- The verify function goes when a later one replaces it and when its manager goes; a
    -- listener's function goes with its listener.
    local weak = setmetatable({}, {__mode = "k"})
    local function held()
        collectgarbage()
        collectgarbage()
        local n = 0
        for _ in pairs(weak) do n = n + 1 end
        return n
    end
    -- In a function of its own, so no dead local of this frame keeps a function reachable.
    local function make_owners()
        local short_lived = cc.AssetsManagerEx:create(served .. "/bundled.manifest", root .. "weak")
        local first, second = function() return true end, function() return true end
        weak[first], weak[second] = true, true
        short_lived:setVerifyCallback(first)
        short_lived:setVerifyCallback(second)
        local on_event = function() end
        weak[on_event] = true
        cc.EventListenerAssetsManagerEx:create(short_lived, on_event)
    end
    make_owners()
    check("functions held while their owners live", held(), 2)
    director:mainLoop(0) -- the manager and the listener were never retained: they go now
    check("functions released with their owners", held(), 0)

    -- Error forms.
    raises("AssetsManager.create count", count_error("cc.AssetsManager:create", 5, 6, true),
           cc.AssetsManager.create, cc.AssetsManager, "a", "b", "c", nil, nil)
    raises("AssetsManagerEx.create count", count_error("cc.AssetsManagerEx:create", 1, 2, true),
           cc.AssetsManagerEx.create, cc.AssetsManagerEx, "a")
    raises("setDelegate count", checks.plain_count_error("cc.AssetsManager:setDelegate", 1, 2),
           am.setDelegate, am, function() end)
    raises("listener create count", "create has wrong number of arguments: 1, was expecting 2 \n",
           cc.EventListenerAssetsManagerEx.create, cc.EventListenerAssetsManagerEx, m)
    raises("setVerifyCallback count", count_error("cc.AssetsManagerEx:setVerifyCallback", 0, 1),
           m.setVerifyCallback, m)
    local current = m:getLocalManifest()
    raises("getVersion count", count_error("cc.Manifest:getVersion", 1, 0), current.getVersion, current, 1)
    raises("a manifest replaced by an update is gone", "invalid 'self' in function 'lua_cc_extension_Manifest_getVersion'",
           lm.getVersion, lm)
    check("setDelegate on a node fails", pcall(am.setDelegate, cc.Node:create(), function() end, 0), false)
    check("listener of a node fails", pcall(cc.EventListenerAssetsManagerEx.create, cc.EventListenerAssetsManagerEx,
                                             cc.Node:create(), function() end), false)
    am:release()
    m:release()
end)
if not ok then fail("script", err) end

director:endToLua()
director:mainLoop(0)
checks.finish("extension_assets")
