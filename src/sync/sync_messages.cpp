/*
 * Sorts a failure text by the fragments found in it and returns at the first group that matches,
 * so the order of the tests decides for a text that fits several. The known French phrases are
 * searched in a lower-cased copy, the other fragments in the text as received, where case counts.
 * The copy serves the search alone: a text passed on keeps its capitals.
 */
#include "sync/sync_messages.hpp"

#include <array>

namespace orp::sync {

namespace {

// Lower-cases ASCII and the accented capitals of Latin-1 (two-byte UTF-8 C3 80-9E, except the
// multiplication sign), which is what French server texts contain.
std::string lowerFrench(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c - 'A' + 'a');
    } else if (c == 0xC3 && i + 1 < out.size()) {
      auto next = static_cast<unsigned char>(out[i + 1]);
      // É is C3 89 and becomes C3 A9, é; 97 is left out because adding 20 would turn × into ÷.
      if (next >= 0x80 && next <= 0x9E && next != 0x97) out[i + 1] = static_cast<char>(next + 0x20);
      ++i;
    }
  }
  return out;
}

template <std::size_t N>
bool containsAny(std::string_view text, const std::array<std::string_view, N>& needles) {
  for (auto n : needles)
    if (text.find(n) != std::string_view::npos) return true;
  return false;
}

constexpr std::array<std::string_view, 4> kKnownLower = {"erreur de base de données",
                                                         "problème de connexion", "session expirée",
                                                         "données sont invalides"};
constexpr std::array<std::string_view, 3> kDatabase = {"SQLSTATE", "Column not found",
                                                       "Unknown column"};
constexpr std::array<std::string_view, 3> kConnection = {"Connection", "timeout", "network"};
constexpr std::array<std::string_view, 3> kSession = {"401", "403", "unauthorized"};
constexpr std::array<std::string_view, 2> kValidation = {"validation", "required"};

}  // namespace

std::string syncErrorMessage(std::string_view text) {
  // Tested first so that "SQLSTATE: Connection refused" passes whole instead of becoming the
  // connection sentence. The three fixed sentences below contain known phrases themselves, so a
  // result run through again stays unchanged.
  if (containsAny(lowerFrench(text), kKnownLower) || containsAny(text, kDatabase))
    return std::string(text);
  if (containsAny(text, kConnection))
    return "Problème de connexion au serveur. Vérifiez votre connexion internet.";
  if (containsAny(text, kSession)) return "Session expirée. Veuillez vous reconnecter.";
  if (containsAny(text, kValidation))
    return "Certaines données sont invalides. Veuillez vérifier les champs obligatoires.";
  if (text.empty()) return "Synchronisation impossible : aucun détail renvoyé par le serveur.";
  return std::string(text);
}

}  // namespace orp::sync
