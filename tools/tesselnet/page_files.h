// The live map page's files, embedded at build time from tools/tesselnet/page/.
#pragma once

#include <span>

#include "tools/tesselnet/tesselnet_core.h"

namespace tesselnet {

std::span<const PageFile> pageFiles();

}  // namespace tesselnet
