// A module that notes what it saw when the host called it, so the loader's test can read it.
#include "hostmodule/host_module.h"

struct ProbeRecordData {
  std::uint32_t initCalls;
  std::uint32_t deinitCalls;
  // Interface addresses as the ImportTable held them when init ran, in table order.
  std::uint32_t importsAtInit[5];
  // The init order against deinit: deinit sees initCalls here.
  std::uint32_t initCallsAtDeinit;
};

extern "C" {
extern hostmodule::ImportEntry ImportTable[];
ProbeRecordData ProbeRecord = {};
}

namespace {

void probeInit() {
  ++ProbeRecord.initCalls;
  for (int i = 0; i < 5; ++i) ProbeRecord.importsAtInit[i] = ImportTable[i].interfaceAddress;
}

void probeDeinit() {
  ++ProbeRecord.deinitCalls;
  ProbeRecord.initCallsAtDeinit = ProbeRecord.initCalls;
}

}  // namespace

extern "C" {
hostmodule::Linkage Linkage = hostmodule::makeLinkage(0x7E57, probeInit, probeDeinit);
hostmodule::ImportEntry ImportTable[] = {{1, 0}, {2, 0}, {3, 0}, {10, 0}, {15, 0}, {0, 0}};
}
