#include "link/client/tessel_link.h"

namespace linkclient {

void TesselLink::read(std::int32_t offset, void* value, std::uint32_t size) {
  if (!session.linkOpen(linkResult)) {
    if (handleLinkLoss_) handleLinkLoss_();
    return;
  }
  if (session.linkQueueRead(static_cast<std::uint32_t>(offset), size, value, linkResult)) {
    session.linkProcess(linkResult);
  }
  session.linkClose();
}

void TesselLink::write(std::int32_t offset, const void* value, std::uint32_t size) {
  if (!session.linkOpen(linkResult)) {
    if (handleLinkLoss_) handleLinkLoss_();
    return;
  }
  if (session.linkQueueWrite(static_cast<std::uint32_t>(offset), size, value, linkResult)) {
    session.linkProcess(linkResult);
  }
  session.linkClose();
}

}  // namespace linkclient
