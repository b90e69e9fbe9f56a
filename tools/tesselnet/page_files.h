// The live map page's files, embedded at build time from tools/tesselnet/page/.
#pragma once

#include <span>

#include "tools/tesselnet/api.h"

namespace tesselnet {

std::span<const PageFile> pageFiles();

}  // namespace tesselnet
