/*
 * Checks how an outbox row is put into words for a user: its kind, action and state labels, its
 * description, and its line in the CSV export. The description is built from the row's JSON
 * payload, a catalog that turns student ids into names, and the permissions of the session passed
 * in. The tables need no store or screen, just rows built by a small helper.
 */
#include "shell/local_changes.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::shell {
namespace {

namespace json = boost::json;

// The one student the catalog knows; id 57 resolves to a name, while any other id falls back to
// its number.
const json::object kCatalog = json::parse(R"({"students": [
  {"id": 57, "nom": "Kanku", "postnom": "Mbuyi", "prenom": "Grâce"}]})")
                                  .as_object();

// A user who may see students, payments and expenses.
const json::object kCashier =
    json::parse(
        R"({"user":{"id":1,"permissions":["paiements.voir","depenses.voir","eleves.voir"]}})")
        .as_object();

// Fills the fixed fields alike for each row. The entity uuid matters, as it is the text shown when
// a payload has nothing better to offer.
store::OutboxRow row(std::string type, std::string action, std::string payload) {
  store::OutboxRow r;
  r.entityType = std::move(type);
  r.action = std::move(action);
  r.payload = std::move(payload);
  r.entityUuid = "6f1c-uuid";
  r.operationUuid = "op-1";
  r.syncStatus = "pending";
  return r;
}

TEST(LocalChanges, DescriptionTable) {
  // The cases cover the order of choice. A name inside the payload is used as it is, an eleve_id
  // is looked up in the catalog, and 999, not found there, gives "élève n° 999". An amount given
  // as the text "12.5" reads "12,5", thousands are parted by a narrow no-break space, and a
  // missing currency reads FC.
  const struct {
    const char* type;
    const char* action;
    const char* payload;
    const char* kind;
    const char* actionText;
    const char* what;
  } cases[] = {
      {"eleve", "CREATE", R"({"nom":"Kanku","postnom":"Mbuyi","prenom":"Grâce","year_id":2})",
       "Élève", "Création", "Kanku Mbuyi Grâce"},
      {"eleve", "DELETE", R"({"id":1733000000000,"nom":"","prenom":""})", "Élève", "Suppression",
       "n° 1733000000000"},
      {"paiement", "CREATE", R"({"montant":25000,"devise":"FC","eleve":"Kanku Mbuyi Grâce"})",
       "Paiement", "Création", "25\u202f000 FC — Kanku Mbuyi Grâce"},
      {"paiement", "UPDATE", R"({"montant":"12.5","devise":"USD","eleve_id":57})", "Paiement",
       "Modification", "12,5 USD — Kanku Mbuyi Grâce"},
      {"paiement", "CREATE", R"({"montant":1500,"eleve_id":999})", "Paiement", "Création",
       "1\u202f500 FC — élève n° 999"},
      {"depense", "CREATE", R"({"motif":"Craies","montant":8000,"devise":"FC"})", "Dépense",
       "Création", "Craies — 8\u202f000 FC"},
      {"frais", "UPDATE", R"({"intitule":"MINERVAL","montant":50000})", "Frais", "Modification",
       "MINERVAL — 50\u202f000 FC"},
      {"presence", "CREATE", R"({"eleve_id":57,"date":"2026-01-12"})", "Présence", "Création",
       "Kanku Mbuyi Grâce — 2026-01-12"},
      {"enseignant", "UPDATE", R"({"name":"M. Ilunga"})", "Enseignant", "Modification",
       "M. Ilunga"},
      {"presence_personnel", "CREATE", R"({"name":"M. Ilunga","date":"2026-01-12"})",
       "Présence du personnel", "Création", "M. Ilunga — 2026-01-12"},
      {"stock", "DELETE", R"({"designation":"Cahiers"})", "Stock", "Suppression", "Cahiers"},
      {"horaire", "CREATE", R"({})", "Horaire", "Création", "6f1c-uuid"},
      {"inconnu", "PATCH", R"({"nom":"X"})", "inconnu", "PATCH", "X"},
      {"paiement", "CREATE", R"({"montant": 25)", "Paiement", "Création",
       "Données illisibles (6f1c-uuid)"},
      {"eleve", "CREATE", R"(["Kanku"])", "Élève", "Création", "Données illisibles (6f1c-uuid)"},
      {"depense", "CREATE", "", "Dépense", "Création", "Données illisibles (6f1c-uuid)"},
  };
  // An unknown type or action passes through as its own text. A payload that is cut short, empty
  // or not an object gives a sentence with the uuid, while an empty object gives the uuid alone.
  for (const auto& c : cases) {
    const auto r = row(c.type, c.action, c.payload);
    EXPECT_EQ(kindLabel(r.entityType), c.kind) << c.payload;
    EXPECT_EQ(actionLabel(r.action), c.actionText) << c.payload;
    EXPECT_EQ(describeChange(r, kCatalog, &kCashier), c.what) << c.payload;
  }
  EXPECT_EQ(stateLabel("pending"), "En attente");
  EXPECT_EQ(stateLabel("failed"), "Refusée");
  EXPECT_EQ(stateLabel("synced"), "Envoyée");
}

// The outbox is the device's: a user who may not see payments (or expenses) is told a payment
// waits, not its amount or its student; a cashier who records them sees their own.
TEST(LocalChanges, ChangesAreDescribedOnlyToThoseWhoMaySeeTheirKind) {
  const auto payment = row("paiement", "CREATE", R"({"montant":2500,"eleve":"Kanku"})");
  const auto expense = row("depense", "CREATE", R"({"motif":"Craies","montant":10})");
  const auto student = row("eleve", "UPDATE", R"({"nom":"Kanku"})");
  const auto user = [](const char* permissions) {
    return json::parse(std::string(R"({"user":{"id":2,"permissions":)") + permissions + "}}")
        .as_object();
  };
  // The collector may manage payments without holding paiements.voir, and that is enough to read
  // them, though not to read expenses. The enroller likewise reads students through eleves.creer.
  const auto teacher = user("[]"), collector = user(R"(["paiements.gerer"])");
  const auto registrar = user(R"(["eleves.voir"])");
  EXPECT_EQ(describeChange(payment, kCatalog, &teacher), "—");
  EXPECT_EQ(describeChange(expense, kCatalog, &teacher), "—");
  // Nor a student's name to one who may not see the students.
  EXPECT_EQ(describeChange(student, kCatalog, &teacher), "—");
  EXPECT_EQ(describeChange(student, kCatalog, &registrar), "Kanku");
  const auto enroller = user(R"(["eleves.creer"])");
  EXPECT_EQ(describeChange(student, kCatalog, &enroller), "Kanku");
  EXPECT_EQ(describeChange(payment, kCatalog, &registrar), "—");
  // No session at all is treated as no permission, so the details stay hidden.
  EXPECT_EQ(describeChange(payment, kCatalog, nullptr), "—");
  EXPECT_EQ(describeChange(payment, kCatalog, &collector), "2\u202f500 FC — Kanku");
  EXPECT_EQ(describeChange(expense, kCatalog, &collector), "—");
  // The export must hide the same details as the list, or the file would tell what the page
  // withholds.
  const auto csv = print::csvText(changesCsvRows({payment}, kCatalog, &teacher));
  EXPECT_EQ(csv.find("2\u202f500"), std::string::npos);
}

TEST(LocalChanges, CsvHoldsOneLinePerRow) {
  auto refused = row("paiement", "CREATE", R"({"montant":2500,"eleve":"=cmd|' /C calc'!A0"})");
  refused.syncStatus = "failed";
  refused.retryCount = 2;
  refused.lastError = "Montant invalide, réessayez.";
  // A date that cannot be read is written "Jamais", as is the date the second row leaves unset.
  refused.createdAt = "not a date";
  const auto csv =
      print::csvText(changesCsvRows({refused, row("eleve", "UPDATE", "{")}, kCatalog, &kCashier));
  // The text opens with the UTF-8 byte order mark and has no final newline. Just the server
  // message is quoted, since it holds a comma. The row whose payload is a lone brace still gets
  // its line, so nothing waiting disappears from the export.
  EXPECT_EQ(csv,
            "\xEF\xBB\xBFType,Enregistrement,Action,Date,État,Message du serveur,Essais,"
            "Identifiant\n"
            "Paiement,2\u202f500 FC — =cmd|' /C calc'!A0,Création,Jamais,Refusée,"
            "\"Montant invalide, réessayez.\",2,op-1\n"
            "Élève,Données illisibles (6f1c-uuid),Modification,Jamais,En attente,,0,op-1");
}

}  // namespace
}  // namespace orp::shell
