// Quillbar's module records. The menus are not built yet: init and deinit do nothing.
#include "hostmodule/host_module.h"

namespace {
void moduleInit() {}
void moduleDeinit() {}
}  // namespace

extern "C" {
hostmodule::Linkage Linkage = hostmodule::makeLinkage(0, moduleInit, moduleDeinit);
hostmodule::ImportEntry ImportTable[] = {{0, 0}};
}
