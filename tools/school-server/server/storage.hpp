#pragma once
// The server's own data: schools, years, accounts, tokens, devices, catalog records, applied
// operations and the per-device map of local ids. Not thread-safe: the caller serialises access.
#include "database.hpp"
#include "json_text.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orp::school {

struct Year {
  std::int64_t id = 0;
  std::string annee;
};

struct Account {
  std::int64_t id = 0;
  std::int64_t schoolId = 0;
  json::object profile;  // the user object the API returns
};

struct StoredRecord {
  std::int64_t id = 0;
  std::int64_t yearId = 0;
  json::object payload;
};

struct Device {
  std::string uuid;
  std::string lastSyncAt;  // empty when the device never synchronised
};

class Storage {
 public:
  static Result<Storage> open(const std::string& path);

  Database& db() { return db_; }
  bool isEmpty();

  std::optional<std::string> meta(std::string_view key);
  void setMeta(std::string_view key, std::string_view value);

  void putSchool(std::int64_t id, const json::object& school);
  std::optional<json::object> school(std::int64_t id);
  void putYear(std::int64_t schoolId, const Year& year);
  std::vector<Year> years(std::int64_t schoolId);

  void putAccount(const Account& account, std::string_view email, std::string_view telephone,
                  std::string_view saltHex, std::string_view hashHex, int iterations);
  // Looks an account up by e-mail (any case) or telephone (digits compared).
  struct Credentials {
    Account account;
    std::string saltHex;
    std::string hashHex;
    int iterations = 0;
  };
  std::optional<Credentials> findLogin(std::string_view login);
  std::optional<Account> account(std::int64_t id);

  void storeToken(std::string_view tokenHash, std::int64_t accountId, std::string_view device,
                  std::string_view now);
  struct TokenOwner {
    std::int64_t accountId = 0;
    std::string deviceUuid;
  };
  std::optional<TokenOwner> activeToken(std::string_view tokenHash);
  void revokeToken(std::string_view tokenHash, std::string_view now);

  void touchDevice(std::string_view uuid, std::int64_t schoolId, std::int64_t accountId,
                   std::string_view name, std::string_view now);
  void setLastSync(std::string_view uuid, std::int64_t schoolId, std::string_view now);
  std::optional<Device> device(std::string_view uuid, std::int64_t schoolId);

  std::int64_t nextId(std::string_view list);
  void insertRecord(std::string_view list, std::int64_t id, std::int64_t schoolId,
                    std::int64_t yearId, const json::object& payload);
  void updateRecord(std::string_view list, std::int64_t id, const json::object& payload);
  void deleteRecord(std::string_view list, std::int64_t id);
  std::optional<StoredRecord> record(std::string_view list, std::int64_t id, std::int64_t schoolId);
  std::optional<StoredRecord> recordByUuid(std::string_view list, std::string_view uuid,
                                           std::int64_t schoolId);
  // Visits the raw JSON text of a school's records of one list: those of yearId and those
  // shared by every year (year 0), by id ascending or descending.
  void forEachRecordText(std::string_view list, std::int64_t schoolId, std::int64_t yearId,
                         bool descending, const std::function<void(std::string_view)>& visit);
  std::vector<StoredRecord> records(std::string_view list, std::int64_t schoolId,
                                    std::int64_t yearId);
  std::int64_t countRecords(std::string_view list, std::int64_t schoolId);

  std::optional<std::string> operationAnswer(std::int64_t schoolId, std::string_view opUuid);
  void saveOperation(std::int64_t schoolId, std::string_view opUuid, std::string_view device,
                     std::string_view entityType, std::int64_t appliedId,
                     std::string_view answerJson, std::string_view now);

  std::optional<std::int64_t> mappedId(std::string_view device, std::string_view entityType,
                                       std::int64_t localId);
  void mapId(std::string_view device, std::string_view entityType, std::int64_t localId,
             std::int64_t serverId);

 private:
  explicit Storage(Database db) : db_(std::move(db)) {}
  void createSchema();
  // Write statements that always run to completion are prepared once.
  Statement& cached(std::string_view sql);
  Database db_;
  std::map<std::string, Statement, std::less<>> statements_;
};

}  // namespace orp::school
