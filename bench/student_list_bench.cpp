// The student list on a large generated school (5,000 students by default): filtering, one page
// and the rendering of the whole list screen, as a ratio against rendering the list of an empty
// catalog in the same run. The target is at most 5 ms per render on the core.
//   empty list                 the floor (1.00): header, filters, figures, empty table
//   no filter                  every student passes; one page of ten rows drawn
//   search "mu"                a search over names, codes, family and phone of everyone
//   section + age bucket       two select filters, ages computed from birth dates
//   page 250                   the last page of the unfiltered list
//   index                      what a catalog change costs once: the students prepared for
//                              filtering (the list keeps it until the catalog changes again)
#include "large_school.hpp"

#include "students/student_list.hpp"
#include "students/student_list_screen.hpp"

#include <boost/json/parse.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

namespace json = boost::json;
using namespace orp;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::size_t sink = 0;

double medianRender(int runs, const json::object& catalog, const session::SessionRecord& session,
                    const students::StudentFilters& filters, std::size_t page,
                    const students::StudentIndex& index) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const auto html = students::renderStudentList(
        {&session, catalog, filters, page, students::CalendarDate{2026, 12, 15}, 1, &index});
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    sink += html.str().size();
  }
  return median(times);
}

}  // namespace

int main(int argc, char** argv) {
  bench::LargeSchoolOptions options;
  if (argc > 1) options.students = std::atoi(argv[1]);
  options.payments = 0;
  options.expenses = 0;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 51;

  const auto session = json::parse(R"({"user":{"id":1,"name":"Bench","permissions":[
      "eleves.voir","eleves.gerer","paiements.voir"]},"school":{"id":1,"modules":[]},
      "year":{"id":2,"annee":"2025-2026"}})")
                           .as_object();
  const auto catalog = bench::generateLargeSchool(options);
  auto empty = catalog;
  empty["students"] = json::array();

  students::StudentFilters none;
  students::StudentFilters search;
  search.search = "mu";
  students::StudentFilters sectionAge;
  sectionAge.sectionId = "1";  // the generated students spread over sections 1 to 4
  sectionAge.age = "11-15";

  const students::StudentIndex emptyIndex(students::listOf(empty, "students"));
  std::vector<double> builds;
  for (int i = 0; i < 11; ++i) {
    const auto start = Clock::now();
    const students::StudentIndex once(students::listOf(catalog, "students"));
    builds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    sink += once.entries().size();
  }
  const double build = median(builds);
  const students::StudentIndex index(students::listOf(catalog, "students"));

  const double floor = medianRender(runs, empty, session, none, 1, emptyIndex);
  const double all = medianRender(runs, catalog, session, none, 1, index);
  const double searched = medianRender(runs, catalog, session, search, 1, index);
  const double filtered = medianRender(runs, catalog, session, sectionAge, 1, index);
  const double last = medianRender(runs, catalog, session, none, 250, index);

  std::printf("catalog: %zu students\n", students::listOf(catalog, "students").size());
  std::printf("floor: rendering the empty list = %.3f ms (1.00)\n", floor);
  std::printf("no filter, page 1              %6.2f x floor (%.2f ms)\n", all / floor, all);
  std::printf("search \"mu\"                    %6.2f x floor (%.2f ms)\n", searched / floor,
              searched);
  std::printf("section + age bucket           %6.2f x floor (%.2f ms)\n", filtered / floor,
              filtered);
  std::printf("page 250                       %6.2f x floor (%.2f ms)\n", last / floor, last);
  std::printf("index, once per catalog change %6.2f x floor (%.2f ms)\n", build / floor, build);
  return sink == 0 ? 1 : 0;
}
