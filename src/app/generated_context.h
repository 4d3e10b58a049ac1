#pragma once
// The fixed description of the application handed to the window layer at start-up:
// product values, the one window, the content-security policy and the permission
// set that decides which framework commands the page may call.
#include <string>
#include <string_view>
#include <vector>

namespace vaxel {

struct WindowConfig {
  std::string label = "main";
  std::string page = "index.html";
  std::string title = "vaxel";
  int width = 1000;
  int height = 760;
  int min_width = 640;
  int min_height = 480;
};

struct GeneratedContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  WindowConfig window;
  std::string content_security_policy;  // sent as a response header with every asset
  std::vector<std::string> script_hashes;
};

// Built once, before the window exists; takes the embedded asset set unchanged.
GeneratedContext build_generated_context();

// The policy text for the given script hashes ("'sha256-...'").
std::string content_security_policy(const std::vector<std::string>& script_hashes);

// Scopes of the two framework plug-ins that reach outside the program.
bool fetch_url_allowed(std::string_view url);     // only the update feed
bool open_url_allowed(std::string_view url);      // http, https and mailto

}  // namespace vaxel
