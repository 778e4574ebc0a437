// The assets managers of the extension module (engine/assets: the package downloader, the
// manifest updater, its manifest, event and listener).
#pragma once
#include "engine/assets/AssetsManager.h"
#include "engine/assets/AssetsManagerEx.h"
#include "engine/assets/Manifest.h"
