#pragma once
// Which section the student screens start on, and whether the user may choose another: the one
// place the list's filters, the form and the social cases read it.
#include "session/permissions.hpp"

#include <boost/json/object.hpp>

#include <optional>
#include <string>

namespace orp::students {

// The section head's own section, else the catalog's only section (its id as text); nothing
// when the user chooses among several.
std::optional<std::string> presetSection(const session::SectionScope& scope,
                                         const boost::json::object& catalog);
// Whether the section select is shown but cannot be changed: a section head's, or the only one.
bool sectionFixed(const session::SectionScope& scope, const boost::json::object& catalog);
// Whether the catalog holds a single section (its select then offers no empty choice).
bool singleSection(const boost::json::object& catalog);

}  // namespace orp::students
