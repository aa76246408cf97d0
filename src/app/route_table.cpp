/*
 * Holds the fixed list of pages the application can show and wraps it in one router shared by its
 * callers. Each entry joins a path pattern to a title, to the conditions for opening it and to a
 * factory, makeScreen, for the screen class that draws it. The list is built once, on the first
 * call of appRouter(), and is not changed here afterwards. App takes that router as its default
 * constructor argument, so a page becomes reachable by getting an entry here.
 */
#include "app/route_table.hpp"

#include "cashier/cash_journal_screen.hpp"
#include "cashier/collections_screen.hpp"
#include "cashier/expenses_screen.hpp"
#include "cashier/inventory_screen.hpp"
#include "cashier/payments_report_screen.hpp"
#include "cashier/student_payments_screen.hpp"
#include "results/report_card_screen.hpp"
#include "results/results_screen.hpp"

#include "shell/dashboard.hpp"
#include "shell/local_changes_screen.hpp"
#include "shell/login_screen.hpp"
#include "shell/year_screen.hpp"
#include "students/dossier_screen.hpp"
#include "students/school_path_screen.hpp"
#include "students/social_cases_screen.hpp"
#include "students/student_form_screen.hpp"
#include "students/student_list_screen.hpp"

namespace orp::app {

using shell::makeScreen;
using shell::RouteKind;
using shell::RouteSpec;

namespace {

// The fields of an entry are designated initialisers, so they must follow the order in which
// RouteSpec declares them; a field left out takes its default. An entry names one permission, a
// set of anyPermissions, or bulletinAccess for the report cards; the login, year, home and
// synchronisation entries name none of these. Each pattern with ":id" also sets recordList to
// "students", and a new page about one student should do the same.
std::vector<RouteSpec> specs() {
  // The patterns with ":id" have at least three segments, while "/eleves/nouveau" and
  // "/eleves/cas-sociaux" have two, so no path fits both kinds. A two-segment "/eleves/:id" would
  // end that, as "nouveau" could then be read as an id. The braces fill the vector through an
  // initializer list, which copies each entry, so RouteSpec has to stay copyable.
  return {
      {.pattern = "/login",
       .title = "Connexion",
       .kind = RouteKind::Login,
       .make = makeScreen<shell::LoginScreen>},
      {.pattern = "/annee-scolaire",
       .title = "Choix de session",
       .kind = RouteKind::Year,
       .make = makeScreen<shell::YearScreen>},
      {.pattern = "/home", .title = "Tableau de bord", .make = makeScreen<shell::DashboardScreen>},
      // Every signed-in user may see what waits on this device and what the server refused.
      {.pattern = "/synchronisation",
       .title = "Modifications locales",
       .make = makeScreen<shell::LocalChangesScreen>},
      {.pattern = "/eleves",
       .title = "Dossiers élèves",
       .permission = "eleves.voir",
       .module = "pedagogique",
       .make = makeScreen<students::StudentListScreen>},
      {.pattern = "/eleves/nouveau",
       .title = "Nouvel élève",
       .anyPermissions = {"eleves.creer", "eleves.gerer"},
       .module = "pedagogique",
       .make = makeScreen<students::StudentFormScreen>},
      {.pattern = "/eleves/:id/modifier",
       .title = "Modifier l’élève",
       .anyPermissions = {"eleves.modifier", "eleves.gerer"},
       .module = "pedagogique",
       .make = makeScreen<students::StudentFormScreen>,
       .recordList = "students"},
      {.pattern = "/eleves/:id/paiements",
       .title = "Paiements de l’élève",
       .anyPermissions = {"paiements.voir", "paiements.gerer"},
       .module = "paiements",
       .make = makeScreen<cashier::StudentPaymentsScreen>,
       .recordList = "students"},
      // The same page with the receipt of one of its payments shown (the quick find opens it).
      {.pattern = "/eleves/:id/paiements/recu/:paiement",
       .title = "Paiements de l’élève",
       .anyPermissions = {"paiements.voir", "paiements.gerer"},
       .module = "paiements",
       .make = makeScreen<cashier::StudentPaymentsScreen>,
       .recordList = "students"},
      {.pattern = "/eleves/cas-sociaux",
       .title = "Cas sociaux",
       .permission = "eleves.voir",
       .module = "paiements",
       .make = makeScreen<students::SocialCasesScreen>},
      {.pattern = "/eleves/:id/parcours",
       .title = "Parcours scolaire",
       .anyPermissions = {"eleves.voir", "eleves.gerer"},
       .module = "pedagogique",
       .make = makeScreen<students::SchoolPathScreen>,
       .recordList = "students"},
      {.pattern = "/eleves/:id/dossier",
       .title = "Dossier de l’élève",
       .anyPermissions = {"eleves.voir", "eleves.gerer"},
       .module = "pedagogique",
       .make = makeScreen<students::DossierScreen>,
       .recordList = "students"},
      {.pattern = "/paiements",
       .title = "Encaissements",
       .permission = "paiements.voir",
       .module = "paiements",
       .make = makeScreen<cashier::CollectionsScreen>},
      {.pattern = "/caisse/journal",
       .title = "Journal de caisse",
       .permission = "paiements.voir",
       .module = "paiements",
       .make = makeScreen<cashier::CashJournalScreen>},
      {.pattern = "/rapports",
       .title = "Rapports financiers",
       .permission = "rapports.voir",
       .module = "paiements",
       .make = makeScreen<cashier::PaymentsReportScreen>},
      {.pattern = "/depenses",
       .title = "Depenses",
       .anyPermissions = {"depenses.voir", "depenses.gerer"},
       .module = "gestion_depenses",
       .make = makeScreen<cashier::ExpensesScreen>},
      {.pattern = "/inventaire-depenses",
       .title = "Inventaire",
       .permission = "inventaire.voir",
       .module = "gestion_depenses",
       .make = makeScreen<cashier::InventoryScreen>},
      {.pattern = "/bulletins",
       .title = "Bulletins",
       .bulletinAccess = true,
       .module = "pedagogique",
       .make = makeScreen<results::ReportCardScreen>},
      {.pattern = "/resultats",
       .title = "Résultats",
       .permission = "resultats.voir",
       .module = "deliberation",
       .make = makeScreen<results::ResultsScreen>},
  };
}

}  // namespace

const shell::Router& appRouter() {
  // A local static is built on the first call, safely even when threads race for it, and lives
  // until the program ends. App keeps a reference to the router and a plain pointer to a
  // RouteSpec, so the router must neither move nor die before it.
  static const shell::Router router(specs());
  return router;
}

}  // namespace orp::app
