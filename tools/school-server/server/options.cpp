/*
 * Turns command-line words into an Options value, or stops with a French message at the first word
 * it cannot accept. parseOptions sets the defaults, lets the environment password replace the
 * built-in one, then walks the words from left to right, so a repeated option keeps its last
 * value. Numbers pass through a range check and the text list is read from its file during that
 * walk. A control token is drawn at the end when none was given.
 */
#include "options.hpp"

#include "crypto.hpp"

#include <boost/json/parse.hpp>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace orp::school {

namespace {

// The whole text must be one decimal number between lo and hi, both included. from_chars stops at
// the first character it cannot use, so comparing end with the end of the text rejects "80x";
// empty text, a leading space or plus sign, and a value too large for long long are rejected too.
Result<long long> number(const std::string& name, const std::string& text, long long lo,
                         long long hi) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi) {
    return makeError("valeur invalide pour " + name + " : " + text);
  }
  return value;
}

// A JSON file holding a list of strings.
Result<std::vector<std::string>> textsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return makeError("fichier illisible : " + path);
  std::stringstream content;
  content << in.rdbuf();
  std::error_code ec;
  const auto list = boost::json::parse(content.str(), ec);
  // An empty list is refused like malformed JSON, so a successful result holds at least one text.
  if (ec || !list.is_array() || list.as_array().empty())
    return makeError("une liste JSON de textes est attendue dans " + path);
  std::vector<std::string> texts;
  for (const auto& v : list.as_array()) {
    // One element that is not a string rejects the whole file; no partial list is returned.
    if (!v.is_string()) return makeError("une liste JSON de textes est attendue dans " + path);
    texts.emplace_back(v.as_string());
  }
  return texts;
}

}  // namespace

std::string usage() {
  return "Usage : school-server [options]\n"
         "  --port N              port sur 127.0.0.1 (défaut 8787, 0 = un port libre)\n"
         "  --db FICHIER          base SQLite du serveur (défaut : fichier temporaire)\n"
         "  --seed N              graine de génération (défaut 42)\n"
         "  --students N          élèves de l’année en cours (défaut 120)\n"
         "  --payments N          paiements de l’année en cours (défaut 600)\n"
         "  --expenses N          dépenses de l’année en cours (défaut 60)\n"
         "  --demo-password TEXTE mot de passe des comptes de démonstration\n"
         "                        (sinon ORP_DEMO_PASSWORD, sinon " +
         std::string(kDefaultDemoPassword) +
         ")\n"
         "  --control-token TEXTE jeton des points de contrôle (défaut : aléatoire)\n"
         "  --hostile-text FICHIER liste JSON de textes qui remplacent noms, libellés,\n"
         "                        références et motifs de l’école principale\n"
         "  --published-version V --published-code N [--update-required]\n"
         "                        contenu de /download/desktop-version.json\n";
}

Result<Options> parseOptions(const std::vector<std::string>& args,
                             const std::string& environmentPassword) {
  Options o;
  o.generation.demoPassword = kDefaultDemoPassword;
  o.demoPasswordSource = "default";
  if (!environmentPassword.empty()) {
    o.generation.demoPassword = environmentPassword;
    // The source label changes together with the password, because the start banner reports it.
    o.demoPasswordSource = "ORP_DEMO_PASSWORD";
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after the help flag, so a bad option later in the line still gives an
      // error.
      o.help = true;
      continue;
    }
    if (arg == "--update-required") {
      o.server.updateRequired = true;
      continue;
    }
    static const std::vector<std::string> kValued{
        "--port",           "--seed",          "--students",
        "--payments",       "--expenses",      "--db",
        "--demo-password",  "--control-token", "--published-version",
        "--published-code", "--hostile-text"};
    // Names are checked before a value is taken, so an unknown last word is reported as unknown
    // and not as missing its value.
    if (std::find(kValued.begin(), kValued.end(), arg) == kValued.end()) {
      return makeError("option inconnue : " + arg);
    }
    if (i + 1 >= args.size()) return makeError("valeur manquante après " + arg);
    // The next word is consumed whatever it looks like: "--db --seed" sets the database path to
    // "--seed".
    const std::string& value = args[++i];
    // Range-checks the value, then casts it to the type of the target field. The limits passed in
    // must therefore fit that field, as 0 to 65535 does for a port.
    auto setInt = [&](auto& target, long long lo, long long hi) -> Result<void> {
      auto n = number(arg, value, lo, hi);
      if (!n) return n.error();
      target = static_cast<std::remove_reference_t<decltype(target)>>(*n);
      return {};
    };
    // Text options leave this untouched; only setInt assigns it, so the single check after the
    // chain covers the numeric options.
    Result<void> ok;
    if (arg == "--port") {
      ok = setInt(o.server.port, 0, 65535);
    } else if (arg == "--seed") {
      ok = setInt(o.generation.seed, 0, 9'000'000'000'000'000'000LL);
    } else if (arg == "--students") {
      ok = setInt(o.generation.students, 1, 1'000'000);
    } else if (arg == "--payments") {
      ok = setInt(o.generation.payments, 0, 10'000'000);
    } else if (arg == "--expenses") {
      ok = setInt(o.generation.expenses, 0, 1'000'000);
    } else if (arg == "--published-code") {
      ok = setInt(o.server.publishedVersionCode, 0, 1'000'000);
    } else if (arg == "--db") {
      o.dbPath = value;
    } else if (arg == "--demo-password") {
      if (value.empty()) return makeError("le mot de passe de démonstration est vide");
      o.generation.demoPassword = value;
      o.demoPasswordSource = "--demo-password";
    } else if (arg == "--control-token") {
      // An empty token fails this length test as well, so an empty controlToken after the loop can
      // only mean that the option was not given.
      if (value.size() < 16)
        return makeError("le jeton de contrôle doit faire 16 caractères ou plus");
      o.server.controlToken = value;
    } else if (arg == "--hostile-text") {
      auto texts = textsOf(value);
      if (!texts) return texts.error();
      o.generation.texts = std::move(*texts);
    } else if (arg == "--published-version") {
      o.server.publishedVersion = value;
    } else {
      return makeError("option inconnue : " + arg);
    }
    if (!ok) return ok.error();
  }
  if (o.server.controlToken.empty()) o.server.controlToken = randomHex(24);
  return o;
}

}  // namespace orp::school
