// The link through the client library's C API, compiled into the program; the host is present
// while its main window exists.
#pragma once

#include "link/tesselclient/tessel_client.h"
#include "tools/tesselnet/link.h"

namespace tesselnet {

class ClientApiLink final : public Link {
 public:
  // Each call waits `timeoutMs` at most for the host's answer.
  explicit ClientApiLink(unsigned timeoutMs) : timeoutMs_(timeoutMs) {}
  ~ClientApiLink() override;
  ClientApiLink(const ClientApiLink&) = delete;
  ClientApiLink& operator=(const ClientApiLink&) = delete;

  int call(std::span<const LinkRecord> records) override;
  bool hostPresent() override;
  std::string resultText(int code) override;

 private:
  int queue(std::span<const LinkRecord> records);
  void closeSession();

  unsigned timeoutMs_;
  TesselSession session_ = 0;
};

}  // namespace tesselnet
