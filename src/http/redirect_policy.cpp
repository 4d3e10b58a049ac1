/*
 * Measures each target against the first address visited, not the latest, so a chain of redirects
 * cannot drift away from where it began.
 */
#include "http/redirect_policy.h"

namespace vaxel {

RedirectDecision redirect_same_host_only(const WebUrl& target, const std::vector<WebUrl>& visited) {
  if (visited.empty() || visited.size() >= kMaxRedirectChain) return RedirectDecision::Stop;
  const WebUrl& start = visited.front();
  if (target.host != start.host) return RedirectDecision::Stop;
  bool same_origin = target.scheme == start.scheme && target.port_or_default() == start.port_or_default();
  // A port written on either side rules the upgrade out: http on 8080 to https on 8080 stops.
  bool upgrade = start.scheme == "http" && target.scheme == "https" && !start.port && !target.port;
  return same_origin || upgrade ? RedirectDecision::Follow : RedirectDecision::Stop;
}

}  // namespace vaxel
