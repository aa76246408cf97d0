#pragma once
// Pieces the student screens draw alike: a labelled value row, the placeholder for an empty value,
// and the student's photo (or initials) with the name and sex.
#include "web/html.hpp"

#include <boost/json/object.hpp>

#include <string>
#include <string_view>

namespace orp::students {

// "-" for an empty value.
std::string orDash(std::string text);

void writeInfoRow(web::Html& h, std::string_view label, std::string_view value, std::string_view id,
                  bool wide = false);

// The photo (or the initials when there is none or its address is refused), the display name and
// the sex; the element ids are `{idPrefix}-photo` / `{idPrefix}-initials`.
void writeStudentIdentity(web::Html& h, const boost::json::object& student,
                          std::string_view idPrefix);

}  // namespace orp::students
