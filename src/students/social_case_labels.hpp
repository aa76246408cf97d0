#pragma once
// How a social-case type reduces fees, in words: one label per fee constraint.
#include <boost/json/object.hpp>

#include <map>
#include <string>
#include <string_view>

namespace orp::students {

namespace json = boost::json;

using FeeTitles = std::map<std::string, std::string, std::less<>>;  // fee id as text → intitule

FeeTitles feeTitles(const json::object& catalog);
// "percent", "fixed" or "exempt" (anything else counts as "exempt").
std::string_view constraintMode(const json::object& constraint);
// "Minerval · paie 50 %", "Tous les frais · paie 10 000", "Frais · exempté".
std::string constraintLabel(const json::object& constraint, const FeeTitles& titles);

}  // namespace orp::students
