// Every engine class of the extension module, for its generated bindings.
#pragma once
#include "engine/extension/AssetsManagers.h"
#include "engine/extension/Controls.h"
#include "engine/extension/Particle3D.h"
#include "engine/extension/ScrollView.h"
#include "engine/extension/TableView.h"
#include "engine/extension/TableViewCell.h"
