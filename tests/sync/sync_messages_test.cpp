/*
 * Checks how a raw synchronisation error is turned into a readable French sentence. One table
 * feeds each input to syncErrorMessage and compares the answer with a fixed sentence, or with the
 * input itself where the text should pass through. The three shared sentences also appear as
 * inputs, which shows that translating an already translated text changes nothing.
 */
#include "sync/sync_messages.hpp"

#include <gtest/gtest.h>

namespace orp::sync {
namespace {

constexpr const char* kConnection =
    "Problème de connexion au serveur. Vérifiez votre connexion internet.";
constexpr const char* kSession = "Session expirée. Veuillez vous reconnecter.";
constexpr const char* kInvalid =
    "Certaines données sont invalides. Veuillez vérifier les champs obligatoires.";

// The first row contains the trigger words timeout, 401 and required, yet comes back unchanged, so
// the database check has to run before the rules for those words. Lower-case "connection refused"
// and capitalised "Unauthorized" match no rule and fall through as they are, while an empty input
// gets a sentence of its own.
TEST(SyncErrorMessage, RulesInOrder) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      // Texts the HTTP client already produced, and database errors, pass unchanged.
      {"SQLSTATE[23000]: timeout while 401 required",
       "SQLSTATE[23000]: timeout while 401 required"},
      {"Unknown column 'x' in field list", "Unknown column 'x' in field list"},
      {"Column not found: 1054", "Column not found: 1054"},
      {kConnection, kConnection},
      {kSession, kSession},
      {kInvalid, kInvalid},
      {"ERREUR DE BASE DE DONNÉES : verrou", "ERREUR DE BASE DE DONNÉES : verrou"},
      {"Session Expirée depuis hier", "Session Expirée depuis hier"},
      // Case-sensitive rows.
      {"Connection refused", kConnection},
      {"connection refused", "connection refused"},
      {"Operation timeout after 60000 ms", kConnection},
      {"network unreachable", kConnection},
      {"HTTP 401", kSession},
      {"Forbidden 403", kSession},
      {"unauthorized", kSession},
      {"Unauthorized", "Unauthorized"},
      {"validation failed", kInvalid},
      {"The nom field is required.", kInvalid},
      {"Le serveur met trop de temps à répondre. Vérifiez la connexion et réessayez.",
       "Le serveur met trop de temps à répondre. Vérifiez la connexion et réessayez."},
      {"Synchronisation impossible.", "Synchronisation impossible."},
      {"", "Synchronisation impossible : aucun détail renvoyé par le serveur."},
  };
  for (const auto& c : cases) EXPECT_EQ(syncErrorMessage(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace orp::sync
