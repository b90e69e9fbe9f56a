// Tessel's module records. The server itself is not built yet: init and deinit do nothing.
#include "hostmodule/host_module.h"

namespace {
void moduleInit() {}
void moduleDeinit() {}
}  // namespace

extern "C" {
hostmodule::Linkage Linkage = hostmodule::makeLinkage(0x01800000, moduleInit, moduleDeinit);
hostmodule::ImportEntry ImportTable[] = {{hostmodule::kHostModule15, 0}, {0, 0}};
}
