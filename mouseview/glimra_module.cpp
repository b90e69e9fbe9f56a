// glimra's module records. The mouse view is not built yet: init and deinit do nothing.
#include "hostmodule/host_module.h"

namespace {
void mouseViewInit() {}
void mouseViewDeinit() {}
}  // namespace

extern "C" {
hostmodule::Linkage Linkage = hostmodule::makeLinkage(0x238A, mouseViewInit, mouseViewDeinit);
hostmodule::ImportEntry ImportTable[] = {{hostmodule::kHostModule1, 0},
                                         {hostmodule::kHostModule2, 0},
                                         {hostmodule::kHostModule3, 0},
                                         {hostmodule::kHostModule10, 0},
                                         {0, 0}};
}
