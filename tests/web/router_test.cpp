/*
 * Gives one RouteMatcher a set of patterns, then checks which pattern each path selects and what
 * its parameter captures.
 */
#include "web/router.hpp"

#include <gtest/gtest.h>

namespace orp::web {
namespace {

TEST(RouteMatcher, StaticSegmentsWinOverParameters) {
  RouteMatcher routes;
  for (const char* p : {"/login", "/home", "/eleves", "/eleves/:id/modifier", "/eleves/nouveau",
                        "/eleves/cas-sociaux", "/eleves/:id/dossier"})
    routes.add(p);
  // Captured values are percent-decoded text, so a%20b gives "a b". A trailing slash or a query
  // does not affect the choice. "/eleves/57" finds nothing because the patterns with :id need a
  // third segment.
  const struct {
    const char* path;
    const char* pattern;  // nullptr: no route
    const char* id;
  } cases[] = {
      {"/eleves/nouveau", "/eleves/nouveau", ""},
      {"/eleves/cas-sociaux", "/eleves/cas-sociaux", ""},
      {"/eleves/57/dossier", "/eleves/:id/dossier", "57"},
      {"/eleves/1734000000000/modifier", "/eleves/:id/modifier", "1734000000000"},
      {"/eleves/a%20b/dossier", "/eleves/:id/dossier", "a b"},
      {"/eleves/", "/eleves", ""},
      {"/home?x=1", "/home", ""},
      {"/nulle-part", nullptr, ""},
      {"/eleves/57", nullptr, ""},
  };
  for (const auto& c : cases) {
    auto match = routes.match(c.path);
    if (!c.pattern) {
      EXPECT_FALSE(match) << c.path;
      continue;
    }
    ASSERT_TRUE(match) << c.path;
    EXPECT_EQ(match->pattern, c.pattern) << c.path;
    // Looked up just for rows that name an id, since at throws when the key is absent.
    if (*c.id) EXPECT_EQ(match->params.at("id"), c.id) << c.path;
  }
}

}  // namespace
}  // namespace orp::web
