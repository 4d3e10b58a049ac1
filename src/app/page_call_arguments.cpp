/*
 * Packs an event's name and JSON payloads into one GLib dictionary, converting nested objects
 * recursively; a single value of an unsupported kind makes the whole result null.
 */
#include "app/page_call_arguments.h"

#include <optional>
#include <string>

namespace vaxel {
namespace {

GVariant* string_variant(std::string_view text) {
  return g_variant_new_take_string(g_strndup(text.data(), text.size()));
}

std::optional<GVariant*> argument_variant(const Json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::nullopt;
    return string_variant(text);
  }
  // Integers become doubles as well, so those beyond 2^53 may lose their last digits.
  if (value.is_number()) return g_variant_new_double(value.get<double>());
  if (!value.is_object()) return std::nullopt;
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  for (const auto& [key, item] : value.items()) {
    auto converted = argument_variant(item);
    if (!converted) {
      // Frees the entries added so far, which an abandoned builder would leak.
      g_variant_builder_clear(&builder);
      return std::nullopt;
    }
    g_variant_builder_add(&builder, "{sv}", key.c_str(), *converted);
  }
  return g_variant_builder_end(&builder);
}

}  // namespace

GVariant* page_call_arguments(std::string_view name, const std::vector<Json>& payloads) {
  Json keyed = Json::object();
  // Page script that lists an object's values takes integer keys in ascending order, so payload 2
  // precedes payload 10 whatever the dictionary's own order.
  for (std::size_t i = 0; i < payloads.size(); ++i) keyed[std::to_string(i)] = payloads[i];
  auto ps = argument_variant(keyed);
  if (!ps) return nullptr;
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "n", string_variant(name));
  g_variant_builder_add(&builder, "{sv}", "ps", *ps);
  // Sinking turns the floating reference into a full one, which the caller must unref.
  return g_variant_ref_sink(g_variant_builder_end(&builder));
}

}  // namespace vaxel
