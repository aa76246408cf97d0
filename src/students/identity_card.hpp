#pragma once
// "Carte d'élève": the student's identity card as a dialog over the student list, exported as a
// PNG image and printed alone on an 86 × 54 mm card.
#include "session/identity.hpp"

#include <boost/json/object.hpp>

#include <string>
#include <string_view>

namespace orp::web {
class Html;
}

namespace orp::students {

namespace json = boost::json;

inline constexpr const char* kCardOpenAction = "students-card";
inline constexpr const char* kCardCloseAction = "students-card-close";
inline constexpr const char* kCardPngAction = "students-card-png";
inline constexpr const char* kCardPrintAction = "students-card-print";
// The element the PNG export draws.
inline constexpr std::string_view kCardAreaSelector = "#student-card-area";

struct CardInputs {
  const json::object& student;
  std::string schoolName;    // "Établissement" when the school has none
  std::string logoUrl;       // may be empty: the logo letters are drawn instead
  std::string signatureUrl;  // may be empty: a signature line is drawn instead
  std::string year;          // may be empty
};

// The school, its logo (school, else branding, else the application's) and the selected year.
CardInputs cardInputs(const json::object& student, const session::SessionRecord* session);

// What the card shows besides the raw fields.
struct CardValues {
  std::string code;  // may be empty
  std::string fullName;
  std::string guardian;  // "—" when the guardian has no name
  std::string initials;
  std::string logoLetters;
  std::string bornOn;  // "—" when unknown
  std::string place;
  std::string sexe;    // "Féminin", "Masculin" or "—"
  std::string classe;  // "Non assignée" when empty
  std::string sectionOption;
  std::string year;    // "Non définie" when empty
  std::string expiry;  // the year, or "N/A"
  std::string status;  // always "Actif"
  std::string phone, address;
  std::string fileName;  // "carte-{nom}.png", a safe base name
};

CardValues cardValues(const CardInputs& in);
// The first three letters A-Z of the name, upper-cased; "ECO" when it has none.
std::string logoLetters(std::string_view schoolName);

// The dialog: overlay, card area and footer with " Fermer", " Imprimer" and " Exporter PNG".
void writeCardDialog(web::Html& h, const CardInputs& in);
// The card alone as a whole document for the 86 × 54 mm card paper.
web::Html cardDocument(const CardInputs& in);

}  // namespace orp::students
