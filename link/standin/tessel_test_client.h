// What tessel_test_client's roundtrip writes to its OUT file, for the benchmark that reads it.
#pragma once

struct RoundTrip {
  // Median and then fastest times in ns.
  long long medianCall, medianBareSend, medianSession;
  long long fastestCall, fastestBareSend, fastestSession;
  // How many of each answered as they should.
  long long callsAnswered, bareSendsAnswered, sessionsAnswered;
};
