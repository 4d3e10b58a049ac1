/*
 * Filters dictionary codes and sets them on the view's web context, so views sharing that context
 * are affected too.
 */
#include "app/web_spell_checking.h"

#include <webkit2/webkit2.h>

#include "spell/dictionary_cache.h"

namespace vaxel {

void set_web_spell_checking(void* main_view, const std::vector<std::string>& codes) {
  if (!main_view) return;
  WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(main_view));
  std::vector<const char*> languages;
  for (const std::string& code : codes) {
    if (is_dictionary_code(code)) languages.push_back(code.c_str());
  }
  // The list must end in null, and that entry counts: size 1 means no code passed, so checking
  // goes off.
  languages.push_back(nullptr);
  // Languages without an installed dictionary are dropped by the checker itself.
  webkit_web_context_set_spell_checking_languages(context, languages.data());
  webkit_web_context_set_spell_checking_enabled(context, languages.size() > 1);
}

}  // namespace vaxel
