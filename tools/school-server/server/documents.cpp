/*
 * Builds the printable HTML pages and SVG images as strings: payment receipts, report cards,
 * result coupons, an error page, a presentation page, a logo and a signature. The page builders
 * start from one shared document head, add their own title and style, then append the body in
 * reading order. Values from JSON records go through the text helper, which supplies fallbacks,
 * and through escapeHtml before they reach the markup. Numbers, amounts in words and dates are
 * formatted in French by the small helpers placed first, which the page builders combine. No state
 * is kept between calls.
 */
#include "documents.hpp"

#include "school_model.hpp"

#include <qrencode.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace orp::school {

namespace {

// Indexed by the number itself, up to 16. Entry 0 is empty so that a zero remainder adds no word.
const char* const kUnits[] = {"",      "un",     "deux",     "trois",  "quatre", "cinq",
                              "six",   "sept",   "huit",     "neuf",   "dix",    "onze",
                              "douze", "treize", "quatorze", "quinze", "seize"};
// Indexed by the tens digit. It stops at 60 because French builds 70 to 99 on top of soixante and
// quatre-vingt, which tensWords does by recursion.
const char* const kTens[] = {"", "", "vingt", "trente", "quarante", "cinquante", "soixante"};

// Spells 0 to 99, with 0 giving an empty string. Callers must stay in that range because the value
// indexes the tables directly. 17 becomes "dix-" plus entry 7, "dix-sept", and 45 becomes
// "quarante-cinq".
std::string tensWords(int n) {
  if (n <= 16) return kUnits[n];
  if (n < 20) return std::string("dix-") + kUnits[n - 10];
  if (n < 70) {
    int unit = n % 10;
    std::string word = kTens[n / 10];
    if (unit == 1) return word + "-et-un";
    if (unit > 1) return word + "-" + kUnits[unit];
    return word;
  }
  // 71 needs its own case because the rule below would give "soixante-onze" without the "et". That
  // rule counts on from 60: 75 is "soixante-" plus the word for 15, "soixante-quinze".
  if (n == 71) return "soixante-et-onze";
  if (n < 80) return "soixante-" + tensWords(n - 60);
  // Only the exact 80 takes the plural "s". Above it the count goes on from 80, so 81 is
  // "quatre-vingt-un" and 97 is "quatre-vingt-dix-sept".
  if (n == 80) return "quatre-vingts";
  return "quatre-vingt-" + tensWords(n - 80);
}

// Spells 0 to 999. A hundred is plain "cent", never "un cent", and the plural "s" appears only
// when nothing follows: 200 is "deux cents", 250 is "deux cent cinquante".
std::string hundredsWords(int n) {
  if (n < 100) return tensWords(n);
  int h = n / 100, r = n % 100;
  std::string word = h == 1 ? "cent" : std::string(kUnits[h]) + " cent" + (r == 0 ? "s" : "");
  if (r > 0) word += " " + tensWords(r);
  return word;
}

// Reads a field as text and treats an empty result like an absent one, so the fallback covers
// both. The result is not escaped; callers putting it into markup must do that.
std::string text(const json::object& o, const char* key, std::string_view fallback = "") {
  std::string value = textOf(o.if_contains(key));
  return value.empty() ? std::string(fallback) : value;
}

// Whole marks print without decimals and other marks with exactly two, using a decimal comma: 15
// stays "15" and 12.5 becomes "12,50".
std::string formatMark(double v) {
  if (v == std::floor(v)) return formatAmount(v);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", v);
  std::string out = buffer;
  for (char& c : out) {
    if (c == '.') c = ',';
  }
  return out;
}

// Keeps the decimal point of printf, unlike formatMark: 66.666 with one decimal gives "66.7%".
std::string percent(double v, int decimals) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*f%%", decimals, v);
  return buffer;
}

// Ends inside an open head element. Each page adds its title and style and then closes the head
// itself. The charset line must stay ahead of the accented text that follows.
constexpr std::string_view kDocumentHead = R"(<!DOCTYPE html>
<html lang="fr">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
)";

}  // namespace

// Escapes both kinds of quote, so the result fits attribute values as well as element text. Each
// input character is handled once, so the "&" of an entity just written is not escaped again.
// Applying the function twice would show entities to the reader. UTF-8 accents pass through byte
// by byte, as the five special characters are ASCII.
std::string escapeHtml(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (char c : in) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Formats with grouped thousands, a decimal comma and at most three decimals, dropping trailing
// zeros: 1234.5 becomes "1 234,5" and 2000 becomes "2 000". The sign is set aside first so that
// floor and the digit grouping work on a positive value.
std::string formatAmount(double amount) {
  const bool negative = amount < 0;
  double a = std::fabs(amount);
  auto whole = static_cast<long long>(std::floor(a));
  long long thousandths = std::llround((a - static_cast<double>(whole)) * 1000.0);
  // Rounding the fraction can reach a full unit: 2.9996 gives 1000 thousandths, which must carry
  // to 3 because three digits cannot hold it.
  if (thousandths == 1000) {
    ++whole;
    thousandths = 0;
  }
  std::string digits = std::to_string(whole);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in wherever the number of digits left is a multiple of three. For "1234567"
    // that is before index 1 and index 4. U+202F is a narrow no-break space, so the amount does
    // not split across lines.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += "\u202F";
    out.push_back(digits[i]);
  }
  if (thousandths > 0) {
    char buffer[8];
    // Padding to three digits keeps leading zeros: 50 thousandths become "050", then "05" once
    // trimmed, and not "5". The value is above zero here, so trimming leaves at least one digit.
    std::snprintf(buffer, sizeof buffer, "%03lld", thousandths);
    std::string fraction = buffer;
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    out += "," + fraction;
  }
  return negative ? "-" + out : out;
}

// An empty currency falls back to FC, the code that receiptHtml also uses when a payment names
// none. The currency is not escaped here.
std::string formatMoney(double amount, std::string_view currency) {
  return formatAmount(amount) + " " + std::string(currency.empty() ? "FC" : currency);
}

// Spells the amount for the receipt. Dollars and euros are recognised by the exact spellings
// listed, and any other currency text reads as Congolese francs. The sign is dropped.
std::string amountInWords(double amount, std::string_view currency) {
  std::string word = "francs congolais";
  if (currency == "$" || currency == "USD" || currency == "usd") word = "dollars";
  if (currency == "€" || currency == "EUR" || currency == "eur") word = "euros";
  // Rounds to the nearest whole unit, halves upward, since the words carry no cents: 1234.5 is
  // spelled as 1235. Zero is answered at once because the groups below would all be empty.
  auto n = static_cast<long long>(std::floor(std::fabs(amount) + 0.5));
  if (n == 0) return "Zéro " + word;
  std::string out;
  auto add = [&](const std::string& part) {
    if (part.empty()) return;
    if (!out.empty()) out += ' ';
    out += part;
  };
  // Splits into groups of three digits. For 1235040 the parts are 1, 235 and 40, giving "Un
  // million deux cent trente-cinq mille quarante".
  long long millions = n / 1000000, thousands = (n % 1000000) / 1000, units = n % 1000;
  if (millions == 1) add("un million");
  if (millions > 1) {
    // hundredsWords stops at 999, so larger counts of millions are written in digits.
    std::string m =
        millions > 999 ? std::to_string(millions) : hundredsWords(static_cast<int>(millions));
    add(m + " millions");
  }
  // French says "mille" alone for one thousand, so 1 is kept away from the general case, which
  // would write "un mille".
  if (thousands == 1) add("mille");
  if (thousands > 1) add(hundredsWords(static_cast<int>(thousands)) + " mille");
  if (units > 0) add(hundredsWords(static_cast<int>(units)));
  // Capitalises the first letter by ASCII offset. The range test leaves a leading digit alone when
  // the millions were written as a number.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out + " " + word;
}

// Turns "2024-03-15T14:30" into "vendredi 15 mars 2024 à 14:30". Text that does not begin with a
// date, or whose month or day is out of range, gives a dash, so a page can print the result
// directly. The time is shown as written, with no time zone conversion.
std::string longDateTime(std::string_view iso) {
  int y = 0, m = 0, d = 0, hh = -1, mm = -1;
  std::string s(iso);
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3 || m < 1 || m > 12 || d < 1 ||
      d > 31) {
    return "—";
  }
  // The clock starts at index 11, after ten date characters and a separator. When it is absent or
  // unreadable, hh or mm keeps its -1 and the time is left out below.
  if (s.size() >= 16 && (s[10] == 'T' || s[10] == ' ')) {
    std::sscanf(s.c_str() + 11, "%2d:%2d", &hh, &mm);
  }
  // Days since 1970-01-01 (civil calendar), for the weekday.
  int yy = y - (m <= 2);
  // A 400-year era has a fixed 146097 days. Years before zero are shifted by 399 because integer
  // division rounds toward zero, and the era must round down.
  int era = (yy >= 0 ? yy : yy - 399) / 400;
  int yoe = yy - era * 400;
  // Counts the year from March, with January and February belonging to the year before, so the
  // leap day falls last and needs no special case. For 15 March the month term is 0 and doy is 14.
  int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 moves day zero from 1 March of year 0 to 1 January 1970. For 15 March 2024: 5 * 146097
  // + 8780 - 719468 = 19797.
  long days = static_cast<long>(era) * 146097 + doe - 719468;
  // Starts on Thursday because 1 January 1970, day 0, was one. 19797 leaves 1 when divided by 7,
  // which is "vendredi".
  static const char* kDays[] = {"jeudi", "vendredi", "samedi",  "dimanche",
                                "lundi", "mardi",    "mercredi"};
  static const char* kMonths[] = {"janvier",   "février", "mars",     "avril",
                                  "mai",       "juin",    "juillet",  "août",
                                  "septembre", "octobre", "novembre", "décembre"};
  // The remainder is negative for dates before 1970, so 7 is added before the second modulo: day
  // -1 gives index 6, "mercredi".
  std::string out = std::string(kDays[((days % 7) + 7) % 7]) + " " + std::to_string(d) + " " +
                    kMonths[m - 1] + " " + std::to_string(y);
  if (hh >= 0 && mm >= 0) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, " à %02d:%02d", hh, mm);
    out += buffer;
  }
  return out;
}

// Draws a QR code as inline SVG with no outside image. It returns an empty string when encoding
// fails, for instance when the content is too long for a QR code, and the caller must cope with
// that.
std::string qrSvg(std::string_view content) {
  struct Free {
    void operator()(QRcode* q) const { QRcode_free(q); }
  };
  std::string input(content);
  // The encoder needs a null-terminated string, hence the copy above. Version 0 lets it choose the
  // smallest symbol that fits, and the unique_ptr frees the result on each exit.
  std::unique_ptr<QRcode, Free> code(QRcode_encodeString8bit(input.c_str(), 0, QR_ECLEVEL_M));
  if (!code) return {};
  const int w = code->width;
  // Leaves the four-module blank border that scanners expect on each side. A 21-module code gets a
  // 29-unit view box, and the offsets of 4 below centre it.
  const int size = w + 8;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                    std::to_string(size) + " " + std::to_string(size) +
                    "\" width=\"120\" height=\"120\" shape-rendering=\"crispEdges\">"
                    "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/><path fill=\"#000\" d=\"";
  for (int y = 0; y < w; ++y) {
    for (int x = 0; x < w; ++x) {
      // Only the lowest bit of a module byte tells dark from light; the others hold encoder
      // details. Each dark module adds a one-unit square to the same path.
      if (code->data[y * w + x] & 1) {
        svg += "M" + std::to_string(x + 4) + " " + std::to_string(y + 4) + "h1v1h-1z";
      }
    }
  }
  svg += "\"/></svg>";
  return svg;
}

// The message goes into both the title and the body and is escaped each time, so callers pass
// plain text and not markup.
std::string errorPage(int status, std::string_view message) {
  std::string out(kDocumentHead);
  out += "<title>" + escapeHtml(message) +
         "</title>\n<style>body{font-family:Arial,sans-serif;"
         "background:#f8fbff;color:#0f172a;padding:48px}.exception-message{font-size:20px;"
         "font-weight:bold;margin-top:12px}</style>\n</head>\n<body>\n<p>Erreur " +
         std::to_string(status) + "</p>\n<div class=\"exception-message\">" + escapeHtml(message) +
         "</div>\n</body>\n</html>\n";
  return out;
}

// Lays out one payment as a 72 mm thermal receipt. The payment supplies the money fields. The
// student record is optional: without it the name comes from the payment, the class and code rows
// are dropped, and the QR box shows a notice.
std::string receiptHtml(const ReceiptData& data) {
  const auto& p = data.payment;
  const std::string currency = text(p, "devise", "FC");
  // An amount that cannot be read as a number counts as 0, so the figures and the words below
  // still agree.
  const double amount = numberOf(p.if_contains("montant")).value_or(0);
  // The heading and the QR code fall back to the payment id when there is no reference, while the
  // RÉFÉRENCE row further down shows a dash.
  const std::string reference = text(p, "reference", textOf(p.if_contains("id")));
  std::string out(kDocumentHead);
  out +=
      "<title>Reçu de Paiement</title>\n<style>\n"
      "@page{size:72mm auto;margin:0}*{box-sizing:border-box}\n"
      "html,body{width:72mm;margin:0 auto;padding:0;background:#fff;color:#000;"
      "font-family:Arial,sans-serif;font-size:14px;-webkit-print-color-adjust:exact;"
      "print-color-adjust:exact}\n"
      "body{padding:2mm 1.4mm}\n"
      ".header{border:1px solid #000;padding:5px 2px;text-align:center}\n"
      ".logo{display:block;width:44px;max-height:44px;object-fit:contain;margin:3px auto 4px}\n"
      ".receipt-title{font-size:15px;font-weight:bold;margin:2px 0;line-height:1.15}\n"
      ".address{font-size:12px;margin:0 0 3px;padding:0 6px;line-height:1.25}\n"
      ".divider{border-top:1px dashed #000;margin:4px 0}\n"
      ".divider-thick{border-top:2px solid #000;margin:5px 0}\n"
      ".info-section{font-size:13px;margin:5px 0;line-height:1.28;padding:0 3px}\n"
      ".info-section div{margin:2px 0}.info-label{font-weight:bold}\n"
      ".nom-eleve{font-weight:bold;text-transform:uppercase}\n"
      ".amount-box{border:1px solid #000;padding:5px;margin:6px 0;text-align:center}\n"
      ".amount-label{font-size:13px;font-weight:bold;margin-bottom:2px}\n"
      ".amount{font-size:20px;font-weight:bold}\n"
      ".qrcode{margin:6px auto;text-align:center;padding:1px;border:1px dashed #000;width:30mm}\n"
      ".qrcode svg{width:28mm;height:28mm}.qrcode div{font-size:11px;margin-top:2px}\n"
      ".signature{text-align:right;font-style:italic;font-size:12px;margin-top:5px}\n"
      ".footer{font-size:11px;text-align:center;margin-top:5px;line-height:1.25}\n"
      ".button-group{text-align:center;margin-top:8px}\n"
      "@media print{.button-group,.print-button,.return-button{display:none!important}}\n"
      "</style>\n</head>\n<body>\n<article class=\"orp-thermal-receipt\">\n"
      "<div class=\"header\">";
  // Without a logo the whole tag is left out, since an empty src would print as a broken image.
  if (!data.logoUrl.empty()) {
    out += "<img class=\"logo\" src=\"" + escapeHtml(data.logoUrl) + "\" alt=\"\">";
  }
  out += "<h1 class=\"receipt-title\">" + escapeHtml(text(data.school, "designation")) + "</h1>";
  std::string address = text(data.school, "adresse");
  if (!address.empty()) out += "<p class=\"address\">" + escapeHtml(address) + "</p>";
  out += "<h2 class=\"receipt-title\">REÇU DE PAIEMENT #" + escapeHtml(reference) +
         "</h2></div>\n<div class=\"divider-thick\"></div>\n<section class=\"info-section\">";
  std::string name = data.student ? fullName(*data.student) : text(p, "eleve", "—");
  out += "<div><span class=\"info-label\">ÉLÈVE :</span> <span class=\"nom-eleve\">" +
         escapeHtml(name) + "</span></div>";
  if (data.student) {
    std::string classe = text(*data.student, "classe", "—");
    std::string section = text(*data.student, "section");
    out += "<div><span class=\"info-label\">CLASSE :</span> " + escapeHtml(classe) +
           (section.empty() ? "" : " / " + escapeHtml(section)) + "</div>";
    out += "<div><span class=\"info-label\">CODE :</span> " +
           escapeHtml(text(*data.student, "code", "—")) + "</div>";
  }
  out +=
      "</section>\n<div class=\"divider\"></div>\n<section class=\"info-section\">"
      "<div><span class=\"info-label\">INTITULÉ FRAIS :</span> " +
      escapeHtml(text(p, "frais", "MINERVAL"));
  // Zero or a negative number means no instalment, and the fee name then stands alone; 2 appends "
  // (T2)".
  if (auto tranche = intOf(p.if_contains("tranche")); tranche > 0) {
    out += " (T" + std::to_string(tranche) + ")";
  }
  out += "</div><div><span class=\"info-label\">ANNÉE SCOLAIRE :</span> " +
         escapeHtml(data.yearLabel.empty() ? "—" : data.yearLabel) +
         "</div></section>\n<div class=\"amount-box\"><div class=\"amount-label\">MONTANT "
         "PAYÉ</div><div class=\"amount\">" +
         escapeHtml(formatMoney(amount, currency)) +
         "</div></div>\n<section class=\"info-section\"><div><span class=\"info-label\">MONTANT "
         "EN LETTRES :</span> " +
         escapeHtml(amountInWords(amount, currency)) +
         "</div></section>\n<section class=\"info-section\">"
         "<div><span class=\"info-label\">PERCEPTEUR :</span> " +
         escapeHtml(text(p, "agent", "La Direction")) +
         "</div><div><span class=\"info-label\">DATE ET HEURE :</span> " +
         escapeHtml(longDateTime(text(p, "date"))) +
         "</div><div><span class=\"info-label\">MODE :</span> " +
         escapeHtml(text(p, "mode", "especes") == "especes" ? "Espèces" : text(p, "mode")) +
         "</div><div><span class=\"info-label\">RÉFÉRENCE :</span> " +
         escapeHtml(text(p, "reference", "—")) + "</div></section>\n<div class=\"qrcode\">";
  // The QR code is tied to the student's code, so a payment without a student, or a student
  // without a code, takes the notice instead.
  std::string code = data.student ? text(*data.student, "code") : "";
  if (!code.empty()) {
    out += qrSvg("Reçu " + reference + " — élève " + code);
  } else {
    out += "Code<br>absent";
  }
  out +=
      "<div>Scannez pour vérifier</div></div>\n<div class=\"signature\">Signature &amp; "
      "cachet</div>\n<footer class=\"footer\">Ce reçu est valide uniquement avec le cachet "
      "de l'école<br>Merci pour votre confiance</footer>\n</article>\n<div "
      "class=\"button-group\"><button class=\"print-button\" "
      "type=\"button\">Imprimer</button></div>\n</body>\n</html>\n";
  return out;
}

// Builds an A4 report card in one pass over the course lines: each row is written while the column
// totals build up, and the footer, mention and decision are then derived from those totals. Place
// and class size come ready from the caller.
std::string reportCardHtml(const ReportCardData& data) {
  const auto& s = data.student;
  // Sets the number of mark columns and the length of the total vectors, so header, rows and
  // footer all follow this one value.
  const std::size_t periods = data.nursery ? kNurseryTerms : kPeriods.size();
  std::string out(kDocumentHead);
  out +=
      "<title>Bulletin — " + escapeHtml(fullName(s)) +
      "</title>\n<style>\n"
      "@page{size:A4;margin:12mm}*{box-sizing:border-box}\n"
      "body{font-family:Arial,'DejaVu Sans',sans-serif;font-size:11px;color:#111827;margin:0}\n"
      ".bulletin{width:186mm;margin:0 auto}\n"
      ".band{background:#0f3557;color:#fff;font-weight:bold;text-transform:uppercase;"
      "padding:4px 8px;font-size:10px}\n"
      ".head{display:grid;grid-template-columns:80px 1fr 80px;align-items:center;gap:8px;"
      "margin:8px 0}\n.head img{width:72px;height:72px;object-fit:contain}\n"
      ".head .centre{text-align:center}.head h1{font-size:17px;margin:2px 0;color:#0f3557;"
      "text-transform:uppercase}\n.title{border:2px solid #f97316;display:inline-block;"
      "padding:3px 12px;font-weight:bold;font-size:14px;margin-top:4px}\n"
      ".identity{display:grid;grid-template-columns:1fr 1fr;gap:2px 16px;margin:8px 0;"
      "border:1px solid #cbd5e1;padding:6px}\n"
      "table{width:100%;border-collapse:collapse}th,td{border:1px solid #94a3b8;padding:3px 4px;"
      "text-align:center}th{background:#e0f2fe;font-size:10px}td.course{text-align:left}\n"
      "tfoot td{font-weight:bold;background:#f1f5f9}\n"
      ".summary{display:grid;grid-template-columns:repeat(4,1fr);gap:6px;margin:8px 0}\n"
      ".summary div{border:1px solid #cbd5e1;padding:6px;text-align:center}\n"
      ".summary b{display:block;font-size:14px}\n"
      ".signatures{display:grid;grid-template-columns:1fr 1fr;margin-top:18px;text-align:center}\n"
      ".signatures img{height:48px}\n"
      "</style>\n</head>\n<body>\n<div class=\"bulletin\">\n"
      "<div class=\"band\">République Démocratique du Congo — Bulletin scolaire</div>\n"
      "<div class=\"head\"><img src=\"" +
      escapeHtml(data.logoUrl) +
      "\" alt=\"Logo\"><div class=\"centre\"><div>Ministère de "
      "l'Enseignement Primaire, Secondaire et Professionnel</div><h1>" +
      escapeHtml(text(data.school, "designation")) + "</h1><div>" +
      escapeHtml(text(data.school, "adresse")) +
      "</div><div class=\"title\">BULLETIN DE "
      "L’ÉLÈVE — ANNÉE SCOLAIRE " +
      escapeHtml(data.yearLabel) + "</div></div><div></div></div>\n<div class=\"identity\">";
  // Writes one identity cell, with a dash for an empty value. The value is escaped but the label
  // is not, so labels should remain literals from this code.
  auto field = [&](const char* label, const std::string& value) {
    out += "<div><b>" + std::string(label) + "</b> " + escapeHtml(value.empty() ? "—" : value) +
           "</div>";
  };
  field("Nom complet :", fullName(s));
  field("Matricule :", text(s, "code"));
  field("Sexe :", text(s, "sexe") == "F" ? "Féminin" : "Masculin");
  field("Né(e) le :",
        text(s, "date_naissance") +
            (text(s, "lieu_naissance").empty() ? "" : " à " + text(s, "lieu_naissance")));
  field("Section :", text(s, "section"));
  field("Classe :", text(s, "classe") + (text(s, "indice").empty() ? "" : " " + text(s, "indice")));
  field("Option :", text(s, "option"));
  field("Élèves dans la classe :", std::to_string(data.classSize));
  out += "</div>\n<table>\n<thead><tr><th>" + std::string(data.nursery ? "Activités" : "Cours") +
         "</th><th>Max</th>";
  for (std::size_t p = 1; p <= periods; ++p) {
    out += "<th>" + std::string(data.nursery ? "T" : "P") + std::to_string(p) + "</th>";
  }
  out += "<th>Total</th><th>Max total</th></tr></thead>\n<tbody>\n";
  std::vector<double> periodTotals(periods, 0), periodMax(periods, 0);
  // Records whether a period holds at least one mark. A total of 0 alone could not tell a period
  // marked zero from one with no marks yet.
  std::vector<bool> periodOpen(periods, false);
  double total = 0, totalMax = 0;
  for (const auto& line : data.lines) {
    out += "<tr><td class=\"course\">" + escapeHtml(line.cours) + "</td><td>" +
           formatMark(line.max) + "</td>";
    double lineTotal = 0, lineMax = 0;
    // Both bounds matter: the total vectors hold "periods" entries, and a line may carry fewer
    // marks than that.
    for (std::size_t p = 0; p < periods && p < line.periods.size(); ++p) {
      if (line.periods[p]) {
        out += "<td>" + formatMark(*line.periods[p]) + "</td>";
        lineTotal += *line.periods[p];
        // The maximum grows only with marks that exist, so a missing mark does not count as zero.
        // A course out of 20 with 15 in one period and nothing in the next totals 15 out of 20,
        // not 15 out of 40.
        lineMax += line.max;
        periodTotals[p] += *line.periods[p];
        periodMax[p] += line.max;
        periodOpen[p] = true;
      } else {
        out += "<td></td>";
      }
    }
    total += lineTotal;
    totalMax += lineMax;
    out += "<td>" + formatMark(lineTotal) + "</td><td>" + formatMark(lineMax) + "</td></tr>\n";
  }
  out += "</tbody>\n<tfoot><tr><td class=\"course\">Totaux</td><td></td>";
  for (std::size_t p = 0; p < periods; ++p) {
    // A period without marks prints an empty cell, while one whose marks are all zero prints 0.
    out += "<td>" + (periodOpen[p] ? formatMark(periodTotals[p]) : std::string()) + "</td>";
  }
  out += "<td>" + formatMark(total) + "</td><td>" + formatMark(totalMax) +
         "</td></tr><tr><td class=\"course\">Pourcentage</td><td></td>";
  for (std::size_t p = 0; p < periods; ++p) {
    out += "<td>" +
           (periodOpen[p] && periodMax[p] > 0 ? percent(periodTotals[p] * 100 / periodMax[p], 1)
                                              : std::string()) +
           "</td>";
  }
  // Divides the sum of the marks by the sum of their maxima and does not average the period
  // percentages: 15/20 and 5/10 give 20/30, or 66.67%, not 62.5%. With no marks it is 0. The
  // mention and the pass limit of 50 below use this unrounded value.
  const double pct = totalMax > 0 ? total * 100 / totalMax : 0;
  out += "<td colspan=\"2\">" + percent(pct, 2) + "</td></tr></tfoot>\n</table>\n";
  json::object q = qualificationOf(pct, data.nursery);
  // First place reads "1er / 30" and later ones "2e / 30", with N/A when the caller gives no
  // place.
  out += "<div class=\"summary\"><div>Pourcentage<b>" + percent(pct, 2) +
         "</b></div><div>Place<b>" +
         (data.place ? std::to_string(*data.place) + (*data.place == 1 ? "er" : "e") + " / " +
                           std::to_string(data.classSize)
                     : std::string("N/A")) +
         "</b></div><div>Mention<b>" + escapeHtml(text(q, "label")) + "</b></div><div>Décision<b>" +
         (pct >= 50 ? "Admis(e)" : "Ajourné(e)") +
         "</b></div></div>\n<div class=\"signatures\"><div>Le titulaire<br><br><br>"
         "…………………………</div><div>Le chef d’établissement<br><img src=\"" +
         escapeHtml(data.signatureUrl) +
         "\" alt=\"Signature\"></div></div>\n</div>\n</body>\n"
         "</html>\n";
  return out;
}

// Prints the ranked results as one strip of 58 mm coupons, in the order in which the caller ranked
// them. An empty selection still gives a full page, with a notice.
std::string couponsHtml(const CouponsData& data) {
  std::string out(kDocumentHead);
  out +=
      "<title>Coupons de résultats</title>\n<style>\n@page{size:58mm auto;margin:0}\n"
      "body{width:58mm;margin:0 auto;font-family:Arial,sans-serif;font-size:11px;color:#000}\n"
      ".thermal-coupon{padding:2mm 1.5mm;text-align:center}\n"
      ".thermal-coupon h2{font-size:12px;margin:0 0 2px;text-transform:uppercase}\n"
      ".thermal-coupon .name{font-weight:bold;font-size:12px;margin:3px 0}\n"
      ".thermal-coupon table{width:100%;border-collapse:collapse;margin-top:2px}\n"
      ".thermal-coupon td{text-align:left;padding:1px 0}.thermal-coupon td+td{text-align:right}\n"
      ".thermal-coupon-separator{border-top:1px dashed #000;margin:2mm 0}\n"
      "</style>\n</head>\n<body>\n<div class=\"bulk-coupon\">\n";
  // Used as the "out of" figure for each place. It counts the entries without notes too, not just
  // those with a printed place.
  const std::size_t size = data.results.ranked.size();
  bool first = true;
  for (const auto& o : data.results.ranked) {
    // The dashed cutting line goes before each coupon but the first, so none trails after the
    // last.
    if (!first) out += "<div class=\"thermal-coupon-separator\"></div>\n";
    first = false;
    json::object q = qualificationOf(o.percentage, data.results.nursery);
    out += "<div class=\"thermal-coupon\"><h2>" + escapeHtml(text(data.school, "designation")) +
           "</h2><div>Résultat — " + escapeHtml(data.periodLabel) + "</div><div>" +
           escapeHtml(data.yearLabel) + "</div><div class=\"name\">" +
           escapeHtml(fullName(o.student)) + "</div><table><tr><td>Classe</td><td>" +
           escapeHtml(text(o.student, "classe") +
                      (text(o.student, "indice").empty() ? "" : " " + text(o.student, "indice"))) +
           "</td></tr>";
    // Without notes the computed percentage and place are held back and the coupon says that the
    // period is not yet proclaimed, so a pupil does not see a misleading 0%.
    if (o.hasNotes) {
      out += "<tr><td>Total</td><td>" + formatMark(o.totalNote) + " / " + formatMark(o.totalCours) +
             "</td></tr><tr><td>Pourcentage</td><td>" + percent(o.percentage, 2) +
             "</td></tr><tr><td>Place</td><td>" +
             (o.place ? std::to_string(*o.place) + (*o.place == 1 ? "er" : "e") + " / " +
                            std::to_string(size)
                      : std::string("N/A")) +
             "</td></tr><tr><td>" + (data.results.nursery ? "Qualification" : "Mention") +
             "</td><td>" + escapeHtml(text(q, data.results.nursery ? "code" : "label")) +
             "</td></tr>";
    } else {
      out += "<tr><td colspan=\"2\">Période pas encore proclamée</td></tr>";
    }
    out += "</table></div>\n";
  }
  if (size == 0) out += "<div class=\"thermal-coupon\">Aucun élève dans cette sélection.</div>\n";
  out += "</div>\n</body>\n</html>\n";
  return out;
}

// The text is fixed; only the logo address depends on the caller. The path is appended with its
// own slash, so baseUrl should come without a trailing one.
std::string discoveryPage(std::string_view baseUrl) {
  std::string out(kDocumentHead);
  out +=
      "<title>Découvrir ORP Tamuri</title>\n<style>body{font-family:Inter,'Segoe UI',sans-serif;"
      "background:#f8fbff;color:#0f172a;margin:0}main{max-width:880px;margin:0 auto;padding:"
      "48px 24px}h1{font-size:34px}h1 span{color:#0ea5e9}.grid{display:grid;grid-template-"
      "columns:repeat(auto-fit,minmax(220px,1fr));gap:16px}.card{background:#fff;border-radius:"
      "14px;padding:18px;box-shadow:0 8px 24px rgba(15,23,42,.08)}.card b{color:#f97316}"
      "</style>\n</head>\n<body>\n<main>\n<img src=\"" +
      escapeHtml(std::string(baseUrl) + "/images/orp-tamuri-logo.svg") +
      "\" alt=\"ORP Tamuri\" width=\"64\" height=\"64\">\n<h1>Découvrez <span>ORP Tamuri"
      "</span></h1>\n<p>La gestion scolaire complète : inscriptions, caisse, dépenses, "
      "résultats et bulletins, en ligne comme hors ligne.</p>\n<div class=\"grid\">\n"
      "<div class=\"card\"><b>Élèves</b><p>Dossiers, parcours, cas sociaux et cartes "
      "d’élève.</p></div>\n<div class=\"card\"><b>Caisse</b><p>Encaissements, reçus "
      "thermiques et rapports financiers.</p></div>\n<div class=\"card\"><b>Résultats</b>"
      "<p>Délibérations, bulletins et coupons de résultats.</p></div>\n<div class=\"card\">"
      "<b>Hors ligne</b><p>L’application Desktop travaille sans Internet et se synchronise "
      "dès le retour de la connexion.</p></div>\n</div>\n</main>\n</body>\n</html>\n";
  return out;
}

// The namespace lets the SVG stand alone as an image file. The initials are centred at a fixed
// size and are neither shrunk nor wrapped, so they must be short. The colour lands in an attribute
// and is escaped like the text.
std::string logoSvg(std::string_view initials, std::string_view color) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 120 120\" width=\"120\" "
         "height=\"120\"><rect width=\"120\" height=\"120\" rx=\"26\" fill=\"" +
         escapeHtml(color) +
         "\"/><circle cx=\"60\" cy=\"60\" r=\"42\" fill=\"none\" stroke=\"#fff\" "
         "stroke-width=\"4\" opacity=\".5\"/><text x=\"60\" y=\"74\" font-family=\"Arial\" "
         "font-size=\"40\" font-weight=\"bold\" fill=\"#fff\" text-anchor=\"middle\">" +
         escapeHtml(initials) + "</text></svg>";
}

// Draws the same pen stroke for each name, with only the caption below it changing. As in the
// logo, the text is centred but not fitted to the 240-unit width.
std::string signatureSvg(std::string_view name) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 240 80\" width=\"240\" "
         "height=\"80\"><path d=\"M10 55 C40 10 60 80 90 35 S140 60 170 30 S210 50 230 25\" "
         "fill=\"none\" stroke=\"#1e3a8a\" stroke-width=\"3\"/><text x=\"120\" y=\"76\" "
         "font-family=\"Arial\" font-size=\"12\" fill=\"#1e3a8a\" text-anchor=\"middle\">" +
         escapeHtml(name) + "</text></svg>";
}

}  // namespace orp::school
