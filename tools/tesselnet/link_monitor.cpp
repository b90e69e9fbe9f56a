#include "tools/tesselnet/link_monitor.h"

#include <nlohmann/json.hpp>

#include "link/tesselclient/tessel_client.h"
#include "link/values/record_values.h"
#include "units/host_units.h"

namespace tesselnet {

using Json = nlohmann::ordered_json;
using linkvalues::offsetText;

namespace {

Json linkStateJson(const LinkState& state) {
  return Json{{"host", state.host},
              {"server", state.server},
              {"lastCode", state.lastCode},
              {"lastResult", state.lastResult}};
}

// The values of /api/values, in the order they are shown; heightAboveGround is composed.
constexpr std::string_view kSnapshotNames[] = {
    "latitude", "longitude",      "altitude",        "groundAltitude",
    "heading",  "bank",           "groundSpeed",     "verticalSpeed",
    "onGround", "cameraLatitude", "cameraLongitude", "cameraAltitude"};

// The lookup is dereferenced unchecked, so each name in the table above must be a known named
// value.
const units::NamedValue& named(std::string_view name) { return *units::findNamedValue(name); }

std::uint32_t snapshotBytes() {
  std::uint32_t bytes = 0;
  for (std::string_view name : kSnapshotNames) bytes += named(name).size;
  return bytes;
}

TrackFix trackFix(const Json& values) {
  const auto value = [&](const char* name) { return values[name].get<double>(); };
  return TrackFix{value("latitude"),
                  value("longitude"),
                  value("altitude"),
                  value("groundSpeed"),
                  values["onGround"].get<bool>(),
                  value("cameraLatitude"),
                  value("cameraLongitude"),
                  value("cameraAltitude")};
}

}  // namespace

std::string valuesAnswer(const LinkState& link, std::uint64_t sequence, std::uint64_t timeMs,
                         Json values) {
  return Json{{"link", linkStateJson(link)},
              {"sequence", sequence},
              {"time", timeMs},
              {"values", std::move(values)}}
      .dump();
}

LinkResult linkResult(Link& link, int code) {
  return LinkResult{code, link.hostPresent(), link.resultText(code)};
}

LinkMonitor::LinkMonitor(std::string_view version) : version_(version) {
  state_.lastCode = TESSEL_ERR_NO_SERVER;
  state_.lastResult = "the link has not been called yet";
  composeValues();
}

// Whatever call leaves it, the values' answer carries the same link state as /api/state.
void LinkMonitor::record(const LinkResult& result) {
  const LinkState before = state_;
  state_.host = result.host;
  state_.server = result.code == TESSEL_OK;
  state_.lastCode = result.code;
  state_.lastResult = result.text;
  if (!state_.sameLink(before)) ++generation_;
  if (!state_.sameLink(before) || state_.lastCode != before.lastCode ||
      state_.lastResult != before.lastResult) {
    composeValues();
  }
}

void LinkMonitor::addSnapshotReads(ReadList& reads) {
  for (std::string_view name : kSnapshotNames) {
    const units::NamedValue& value = named(name);
    reads.add(value.offset, value.size);
  }
}

void LinkMonitor::takeSnapshot(const LinkResult& result, const ReadList& reads,
                               std::uint64_t nowMs) {
  if (snapshotHook_) snapshotHook_();
  ++snapshots_;
  const std::span<const std::uint8_t> answers = reads.bytes();
  std::vector<std::uint8_t> bytes(answers.begin(), answers.begin() + snapshotBytes());
  const LinkState before = state_;
  record(result);
  const bool haveValues = result.code == TESSEL_OK;
  if (!result.host) track_.hostGone();
  const bool valuesChanged = haveValues != haveLastBytes_ || (haveValues && bytes != lastBytes_);
  if (!valuesChanged && state_.lastCode == before.lastCode && state_.sameLink(before)) return;
  if (valuesChanged) ++sequence_;
  haveLastBytes_ = haveValues;
  lastBytes_ = std::move(bytes);
  takeValues(nowMs, haveValues);
  composeValues();
}

void LinkMonitor::takeValues(std::uint64_t nowMs, bool haveValues) {
  Json values = nullptr;
  if (haveValues) {
    values = Json::object();
    const std::uint8_t* bytes = lastBytes_.data();
    for (std::string_view name : kSnapshotNames) {
      const units::NamedValue& value = named(name);
      const double converted =
          units::convertedValue(value.unit, units::signedRaw(bytes, value.size));
      bytes += value.size;
      if (value.unit == units::Unit::OnGround) {
        values[std::string(name)] = converted != 0;
      } else {
        values[std::string(name)] = converted;
      }
      if (name == "groundAltitude") {
        values["heightAboveGround"] =
            values["altitude"].get<double>() - values["groundAltitude"].get<double>();
      }
    }
    track_.add(trackFix(values), nowMs);
  }
  values_ = std::move(values);
  valuesTimeMs_ = nowMs;
}

void LinkMonitor::composeValues() {
  valuesJson_ = valuesAnswer(state_, sequence_, valuesTimeMs_, values_);
}

std::string LinkMonitor::stateJson(const WriteList& writes) const {
  Json json = linkStateJson(state_);
  Json ranges = Json::array();
  for (const WriteRange& range : writes.ranges()) {
    ranges.push_back(Json{{"offset", offsetText(range.offset)}, {"size", range.size}});
  }
  json["writes"] = std::move(ranges);
  json["version"] = version_;
  return json.dump();
}

}  // namespace tesselnet
