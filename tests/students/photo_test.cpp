#include "students/photo.hpp"

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

namespace orp::students {
namespace {

namespace json = boost::json;

// "ORP" in base64, as a photo taken on the device would carry its JPEG bytes.
constexpr const char* kKept = "data:image/jpeg;base64,T1JQ";

json::object student(json::value id, std::string_view photo) {
  json::object s{{"id", id}, {"nom", "Kanku"}};
  if (!photo.empty()) s["photo_url"] = photo;
  return s;
}

TEST(StudentPhoto, KeptPhotosAreNamedByTheStudentsIdOthersShownAsTheyAre) {
  const struct {
    json::value id;
    std::string photo;
    std::string address;  // "" when no image is shown
  } cases[] = {
      {12, "", ""},
      {12, "https://ecole.example/photos/12.jpg", "https://ecole.example/photos/12.jpg"},
      {12, "javascript:alert(1)", ""},
      {1734000000000, kKept, "orp://app/photos/eleves/1734000000000?v="},
      {"12", "data:image/png;base64,iVBO", "orp://app/photos/eleves/12?v="},
      // Neither an id that would need encoding nor a type that is not served leaves the record.
      {"../12", kKept, kKept},
      {12, "data:image/svg+xml;base64,PHN2Zz4=", "data:image/svg+xml;base64,PHN2Zz4="},
  };
  for (const auto& c : cases) {
    const auto url = photoAddress(student(c.id, c.photo));
    SCOPED_TRACE(c.photo);
    if (c.address.empty()) {
      EXPECT_FALSE(url);
      continue;
    }
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->text().starts_with(c.address)) << url->text();
  }
  // The address changes with the photo, so that the page fetches the new one.
  EXPECT_NE(photoAddress(student(3, kKept))->text(),
            photoAddress(student(3, "data:image/jpeg;base64,T1JR"))->text());
}

TEST(StudentPhoto, StoredPhotoGivesTheBytesOfTheStudentWithThatId) {
  const json::object catalog{
      {"students", json::array{student(1, "https://ecole.example/1.jpg"), student(2, kKept),
                               student("3", "data:image/webp;base64,UklG"),
                               student(4, "data:image/jpeg;base64,@@@")}}};
  const auto two = storedPhoto(catalog, "2");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->mimeType, "image/jpeg");
  EXPECT_EQ(two->bytes, "ORP");
  ASSERT_TRUE(storedPhoto(catalog, "3"));
  EXPECT_EQ(storedPhoto(catalog, "3")->mimeType, "image/webp");
  EXPECT_EQ(storedPhoto(catalog, "3")->bytes, "RIF");
  EXPECT_FALSE(storedPhoto(catalog, "1"));  // the server's address is not ours to serve
  EXPECT_FALSE(storedPhoto(catalog, "4"));  // not base64
  EXPECT_FALSE(storedPhoto(catalog, "5"));
  EXPECT_FALSE(storedPhoto(json::object{}, "2"));
}

}  // namespace
}  // namespace orp::students
