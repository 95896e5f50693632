/*
 * Turns the update state into a JSON object whose "phase" text tells the reader which further
 * members to expect.
 */
#include "updates/update_state.h"

#include <type_traits>

namespace pellora {

nlohmann::json update_state_json(const UpdateState& state) {
  // nlohmann::json keeps object members in a sorted map, so the keys come out alphabetically.
  nlohmann::json json = nlohmann::json::object();
  json["version"] = state.version;
  std::visit(
      [&json](const auto& phase) {
        using Phase = std::decay_t<decltype(phase)>;
        if constexpr (std::is_same_v<Phase, UpdateDownloading>) {
          json["phase"] = "downloading";
          json["received"] = phase.received;
          // An unknown size is written as null, so "total" is present throughout a download: 500
          // bytes received without a known size give received 500 and total null.
          json["total"] = phase.total ? nlohmann::json(*phase.total) : nlohmann::json(nullptr);
        } else if constexpr (std::is_same_v<Phase, UpdateInstalling>) {
          json["phase"] = "installing";
        } else if constexpr (std::is_same_v<Phase, UpdateRestarting>) {
          json["phase"] = "restarting";
        } else {
          // Takes whatever phase type is left; one without `reason` and `detail` would not compile
          // here.
          json["phase"] = "failed";
          json["reason"] = phase.reason;
          json["detail"] = phase.detail;
        }
      },
      state.phase);
  return json;
}

}  // namespace pellora
