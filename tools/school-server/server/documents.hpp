#pragma once
// The HTML documents the server renders: cash receipt (72 mm roll), report card (A4), result
// coupons (58 mm roll), error pages and the discovery page; plus the images it serves.
#include "results.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace orp::school {

std::string escapeHtml(std::string_view text);
std::string formatAmount(double amount);
std::string formatMoney(double amount, std::string_view currency);
std::string amountInWords(double amount, std::string_view currency);
// "lundi 3 mars 2025 à 14:05" from an ISO date-time; "—" when unreadable.
std::string longDateTime(std::string_view iso);
std::string qrSvg(std::string_view text);

// An error page as the client expects one: a <title> and an exception-message element.
std::string errorPage(int status, std::string_view message);

struct ReceiptData {
  json::object payment;
  std::optional<json::object> student;
  json::object school;
  std::string yearLabel;
  std::string logoUrl;
};
std::string receiptHtml(const ReceiptData& data);

struct ReportCardData {
  json::object student;
  json::object school;
  std::string yearLabel;
  bool nursery = false;
  std::vector<ResultsBook::CardLine> lines;
  std::optional<int> place;
  std::size_t classSize = 0;
  std::string logoUrl;
  std::string signatureUrl;
};
std::string reportCardHtml(const ReportCardData& data);

struct CouponsData {
  json::object school;
  std::string yearLabel;
  std::string periodLabel;
  ClassResults results;
};
std::string couponsHtml(const CouponsData& data);

std::string discoveryPage(std::string_view baseUrl);
std::string logoSvg(std::string_view initials, std::string_view color);
std::string signatureSvg(std::string_view name);

}  // namespace orp::school
