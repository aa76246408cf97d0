// The demo school is what a newcomer looks at first: its payments must follow the fee rules the
// cashier screens apply (never more than a student owes after the social-case reductions), come
// in tranches, and leave most students settled, some partly paid and some not paid at all.
#include "cashier/fee_rules.hpp"
#include "catalog.hpp"
#include "core/json_fields.hpp"
#include "generator.hpp"
#include "json_text.hpp"
#include "storage.hpp"
#include "support/async_test.hpp"

#include <gtest/gtest.h>

#include <map>

namespace orp::school {
namespace {

using orp::testing::TempDir;

// The catalogs of both years of one generated school, the previous year first.
std::vector<json::object> catalogsOf(int students, int payments, int expenses) {
  TempDir dir;
  auto storage = Storage::open((dir.path() / "fees.db").string());
  EXPECT_TRUE(storage.has_value());
  GenerationOptions options;
  options.seed = 5;
  options.students = students;
  options.payments = payments;
  options.expenses = expenses;
  options.demoPassword = "pw";
  options.hashIterations = 1000;
  generateDemoData(*storage, options);
  auto school = storage->school(1);
  std::vector<json::object> catalogs;
  for (const auto year : {kPreviousYearId, kCurrentYearId}) {
    auto parsed =
        parseJson(buildCatalogText(*storage, 1, year, school->at("settings").as_object()));
    EXPECT_TRUE(parsed && parsed->is_object());
    catalogs.push_back(parsed && parsed->is_object() ? parsed->as_object() : json::object{});
  }
  return catalogs;
}

struct Shares {
  int settled = 0, partial = 0, unpaid = 0, exempt = 0;
  int total() const { return settled + partial + unpaid; }
};

// Checks every fee of every student against what the cashier would say is owed; returns how the
// main fee (the first fee type) stands across the school.
Shares checkNoOverpayment(const json::object& catalog) {
  using namespace orp::cashier;
  const PaymentIndex index(catalog);
  const auto& fees = listOf(catalog, "fees");
  const std::string mainFee(fees.at(0).at("intitule").as_string());
  Shares shares;
  for (const auto* student : index.students()) {
    const auto* id = student->if_contains("id");
    for (const auto* config : feeConfigsOf(catalog, *student)) {
      const double paid = paidForFee(index, id, Fee::config(*config));
      const double expected = expectedFee(config, *student, FeeContext{.catalog = &catalog}).owed;
      EXPECT_LE(paid, expected + 0.005) << "student " << fields::text(*student, "id")
                                        << ", configuration " << fields::text(*config, "id");
    }
    for (const auto& fee : fees) {
      const auto label = fields::text(fee.as_object(), "intitule");
      const auto balance = feeBalance(catalog, *student, Fee::label(label), &index);
      EXPECT_LE(balance.paid, balance.expected + 0.005)
          << "student " << fields::text(*student, "id") << ", " << label;
      if (label != mainFee || !balance.config) continue;
      if (balance.expected <= 0)
        ++shares.exempt;
      else if (balance.remaining <= 0)
        ++shares.settled;
      else if (balance.paid > 0)
        ++shares.partial;
      else
        ++shares.unpaid;
    }
  }
  for (const auto& p : listOf(catalog, "payments")) {
    const auto& payment = p.as_object();
    EXPECT_GT(fields::numberOr0(payment, "montant"), 0);
    const auto tranche = fields::numberOr0(payment, "tranche");
    EXPECT_GE(tranche, 1);
    EXPECT_LE(tranche, 3);
  }
  return shares;
}

TEST(DemoFees, NoFeeIsPaidAboveWhatTheStudentOwes) {
  const struct {
    int students, payments, expenses;
  } sizes[] = {{60, 200, 20}, {400, 3000, 300}, {5000, 60000, 5000}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.students) + " students");
    const auto catalogs = catalogsOf(size.students, size.payments, size.expenses);
    for (std::size_t year = 0; year < catalogs.size(); ++year) {
      const auto& catalog = catalogs[year];
      const auto shares = checkNoOverpayment(catalog);
      if (year + 1 != catalogs.size()) continue;
      // The benchmarks' sizes stay what they ask for.
      EXPECT_EQ(static_cast<int>(cashier::listOf(catalog, "payments").size()), size.payments);
      if (size.students < 400) continue;
      const double total = shares.total();
      EXPECT_NEAR(shares.settled / total, 0.60, 0.06);
      EXPECT_NEAR(shares.partial / total, 0.25, 0.06);
      EXPECT_NEAR(shares.unpaid / total, 0.15, 0.06);
      EXPECT_GT(shares.exempt, 0);
      std::map<std::string, int> expensesBy;
      for (const auto& e : cashier::listOf(catalog, "expenses"))
        ++expensesBy[fields::text(e.as_object(), "devise")];
      EXPECT_GT(expensesBy["FC"], 0);
      EXPECT_GT(expensesBy["USD"], 0);
    }
  }
}

}  // namespace
}  // namespace orp::school
