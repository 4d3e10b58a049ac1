#include "app/web_spell_checking.h"
#include "bridge/command_registry.h"
#include "spell/spell_check.h"
#include "spell/spell_suggest.h"

namespace vaxel {

void register_spell_commands(CommandTable& table) {
  // A first request loads a dictionary (tens of milliseconds): never on the main thread.
  table.add("spell_suggest", Runs::Task, [](CommandRequest& r) {
    auto word = r.args.required<std::string>("word");
    auto languages = r.args.required<std::vector<std::string>>("languages");
    return Answer::of(Json(spell_suggest(word, languages)));
  });
  // The words of a document no dictionary accepts, for the page's underlining.
  table.add("spell_check", Runs::Task, [](CommandRequest& r) {
    auto words = r.args.required<std::vector<std::string>>("words");
    auto languages = r.args.required<std::vector<std::string>>("languages");
    return Answer::of(Json(spell_check(words, languages)));
  });
  table.add("set_spellcheck", Runs::Main, [](CommandRequest& r) {
    auto languages = r.args.required<std::vector<std::string>>("languages");
    set_web_spell_checking(r.context.main_view, languages);
    return Answer::null();
  });
}

}  // namespace vaxel
