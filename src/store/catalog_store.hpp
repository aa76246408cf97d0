#pragma once
// The catalog document in memory for every screen, and the only operations that change it.
// Each change is visible at once (changed() fires before anything is written) and completes when
// the write path has made it durable (its outbox row committed, or the whole document saved when
// it has no row); if that fails, the change is undone. The whole document is written back lazily
// (store/write_path.hpp) and the journal rows it lacks are laid over it at start
// (store/journal.hpp).
#include "core/async.hpp"
#include "core/result.hpp"
#include "core/signal.hpp"
#include "store/catalog.hpp"
#include "store/catalog_summary.hpp"
#include "store/database.hpp"
#include "store/ids.hpp"
#include "store/list_edits.hpp"
#include "store/merge.hpp"
#include "store/write_path.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace orp::store {

class ListEdits;

// Names the record an update or a delete is about. A uuid, when given, finds it whatever id it
// has now (a sync gives a record created here the server's id between a click and the change);
// otherwise the id does, followed through the ids the server gave during this run.
struct RecordKey {
  boost::json::value id;
  std::string uuid;
};

// Why a change was refused before anything was written.
inline constexpr std::string_view kStudentGoneMessage =
    "Cet élève n’est plus dans le catalogue local : rien n’a été enregistré.";
inline constexpr std::string_view kExpenseGoneMessage =
    "Cette dépense n’est plus dans le catalogue local : rien n’a été supprimé.";
inline constexpr std::string_view kNoIdentityMessage =
    "Cet enregistrement n’a pas d’identifiant : il ne peut être ni modifié ni supprimé.";
// What a change that could not be made durable says, before the database's own reason.
inline constexpr std::string_view kNotSavedPrefix =
    "La modification n’a pas pu être enregistrée : ";
// The sentence a screen shows for a write that failed and was undone: the disk sentences say it
// already, the engine's own text gets kNotSavedPrefix.
std::string notSavedMessage(const Error& error);
// Whether a change's error is a write that failed and was undone (its sentence comes from
// notSavedMessage), rather than a refusal before anything was written.
bool wasUndone(const Error& error);

// Used on the core thread only.
class CatalogStore {
 public:
  CatalogStore(Executor executor, std::shared_ptr<Database> db, SessionSource session,
               Clock clock = systemNowMs);
  CatalogStore(const CatalogStore&) = delete;
  CatalogStore& operator=(const CatalogStore&) = delete;

  const boost::json::object& catalog() const { return *catalog_; }
  bool loaded() const { return loaded_; }
  // Fired after every change of catalog() or loaded(), undos included.
  Signal<>& changed() { return changed_; }
  // Fired at each edit of the document, as it is made (a change makes one or a few: the record,
  // the social-case assignments of a student; an undo makes their inverses), and with a Document
  // edit when the whole document is replaced. Indexes kept beside the document follow it by
  // these (store/catalog_cache.hpp).
  Signal<const CatalogEdit&>& edited() { return edited_; }
  // Moves on with every edit and differs between any two stores: what was computed from
  // catalog() holds for as long as revision() gives the number it was computed at.
  std::uint64_t revision() const { return revision_; }
  // An object kept with the store for as long as it lives, one of each type, made on first use:
  // the indexes the screens share, so that coming back to a screen finds its index ready.
  template <class T>
  T& kept() {
    auto& slot = kept_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *std::static_pointer_cast<T>(slot);
  }
  // The notifications for the sync subsystem (waiting count changed, change recorded).
  WritePath& writePath() { return writePath_; }

  // Completes the document and makes it current; it is stored together with any change still
  // being saved. A failed save brings the previous document back and returns the error. When the
  // document loaded differs from it by a few records (a download after another computer's
  // changes), those records are edited in the current document instead (see store/catalog_diff),
  // so that the indexes follow them. Past kMaxDownloadEdits, or once downloads have edited
  // kMaxDownloadEditsKept records since the document was last replaced, it is replaced.
  Task<Result<void>> setCatalog(boost::json::object document);
  // The waiting changes a download is merged with, read from the outbox.
  using ChangesReader = std::function<Task<Result<std::vector<WaitingChange>>>()>;
  // The downloaded document merged with the document loaded and the waiting changes
  // (mergeCatalog; with the empty document when `keepLocal` is false: a download of another
  // year or school), then made current as setCatalog does. The changes are read once every
  // change made so far has its row, and read again when one is made meanwhile, and the merge is
  // made once the changes waiting for the document are made: a record added, changed or deleted
  // while the download was under way stays as the user left it.
  Task<Result<void>> setDownloaded(boost::json::object downloaded, ChangesReader readChanges,
                                   bool keepLocal = true);
  // Reads of the changes setDownloaded makes at most before merging with the last one read.
  static constexpr int kChangesReads = 5;
  // Records a download changes at most by edits: more are as quickly read again whole.
  static constexpr std::size_t kMaxDownloadEdits = 1000;
  // Edited records stay in the document's memory with the records they replaced until the
  // document is replaced: this bounds what downloads leave there (about ten megabytes).
  static constexpr std::size_t kMaxDownloadEditsKept = 10000;
  // Reads the stored document (parsed on the DB thread), completes it, lays the outbox rows it
  // lacks over it, makes it current and sets loaded. No row, an empty or an unreadable payload
  // give the empty document. A database failure is returned and changes nothing. Called once at
  // start, before any change.
  Task<Result<void>> hydrateCatalog();
  // Writes the whole document back now when journaled changes are not in the saved one (at
  // sign-out; it also happens after a quiet period, every few hundred changes and at exit).
  Task<Result<void>> checkpoint();
  // Reads the summary stored with the document (what home shows), at start before
  // hydrateCatalog: a few hundred bytes where the document is tens of megabytes. Kept when it
  // describes what the load will give (see store/journal.hpp).
  Task<Result<void>> readSummary();
  // What home shows, or nullptr while not known: kept with every edit once the document is
  // loaded; before that, the stored one read by readSummary.
  const CatalogSummary* summary();
  // Completes once no load of the stored document is in progress. Every change waits for it, so
  // that none is made on the empty document the load is about to replace; so does a sync run.
  Task<void> loadFinished();

  // The adding operations return the record as stored (with the fields the store sets).
  Task<Result<boost::json::object>> addStudent(boost::json::object fields);
  // Fails, writing nothing, when no student matches the key (kStudentGoneMessage) or the key
  // names nothing (kNoIdentityMessage); ids are compared as text.
  Task<Result<void>> updateStudent(RecordKey key, boost::json::object changes);
  Task<Result<void>> updateStudent(const boost::json::value& id, boost::json::object changes) {
    return updateStudent(RecordKey{id, {}}, std::move(changes));
  }
  Task<Result<void>> deleteStudent(RecordKey key);
  Task<Result<void>> deleteStudent(const boost::json::value& id) {
    return deleteStudent(RecordKey{id, {}});
  }
  // The payment as the cashier built it (cashier::withPaymentDefaults), with its identity added:
  // `id`, `uuid`, `date` and `local`.
  Task<Result<boost::json::object>> addPayment(boost::json::object fields);
  Task<Result<boost::json::object>> addExpense(boost::json::object fields);
  // Fails like deleteStudent (kExpenseGoneMessage, kNoIdentityMessage).
  Task<Result<void>> deleteExpense(RecordKey key);
  Task<Result<void>> deleteExpense(const boost::json::value& id) {
    return deleteExpense(RecordKey{id, {}});
  }
  Task<Result<boost::json::object>> addPresence(const boost::json::value& studentId,
                                                std::string status);
  Task<Result<boost::json::object>> addFeeConfig(boost::json::object fields);
  Task<Result<boost::json::object>> addStock(boost::json::object fields);
  Task<Result<boost::json::object>> addTeacher(boost::json::object fields);
  Task<Result<boost::json::object>> addHoraire(boost::json::object fields);
  Task<Result<boost::json::object>> addStaffPresence(boost::json::object fields);
  // Gives the records the server accepted their server ids (see applyIdRemap), in place, and
  // saves the whole document when that changed something; nothing happens otherwise. The ids
  // stay known for this run, so that a change naming a record by its former id still finds it.
  Task<Result<void>> remapIds(const IdMaps& maps);
  // The id the server gave, this run, to the record of that entity type (eleve, paiement,
  // depense) that had `id`; nothing when it was not renumbered.
  std::optional<double> renumbered(std::string_view entityType, double id) const;

 private:
  // Puts the record first in its list, then saves it through the write path.
  Task<Result<boost::json::object>> create(std::string_view entityType, boost::json::object record);
  Task<Result<void>> remove(std::string_view entityType, RecordKey key,
                            std::string_view goneMessage);
  Task<Result<void>> commit(std::optional<Change> change, std::shared_ptr<ListEdits> edits);
  std::int64_t newLocalId() { return nextLocalId(clock_()); }
  const boost::json::object* userOfSession() const;
  void notifyChanged();
  // What every edit of the document is told to: a new revision, then the edit's listeners.
  EditObserver observer();
  void documentReplaced();
  // Makes the loaded document equal to `next` by edits and returns them, or returns nullptr,
  // having changed nothing, when the document is to be replaced instead (see setCatalog).
  std::shared_ptr<ListEdits> editsTowards(const boost::json::object& next);

  // The positions of the students with that id (see studentPositions_).
  std::vector<std::size_t> studentsWithId(const boost::json::value& id);
  // The positions of the records of that list the key names: every record with its uuid, else
  // every record with its id or with the id the server gave it this run. Nothing for a key
  // without a uuid and without a usable id.
  std::vector<std::size_t> positionsOf(std::string_view entityType, const RecordKey& key);

  Clock clock_;
  Executor executor_;
  SessionSource session_;
  // Always set. Replaced by emplace, so that a document keeps the memory it was parsed into
  // (assigning one json::object to another copies it when their memory differs).
  std::optional<boost::json::object> catalog_;
  bool loaded_ = false;
  bool loading_ = false;
  std::vector<std::shared_ptr<asio::steady_timer>> loadWaiters_;
  std::optional<CatalogSummary> storedSummary_;
  std::optional<SummaryIndex> summary_;  // follows every edit; built on first use otherwise
  std::uint64_t revision_;
  // Where each student is, by id as text, so that an update finds its student without reading
  // thousands. Counted up whenever the students list may have moved (a student added or removed,
  // another document, ids remapped, an undo); an update in place keeps the positions. Positions
  // found are checked all the same, and a stale table is rebuilt.
  std::uint64_t studentsMoved_ = 0;
  std::uint64_t positionsBuiltAt_ = ~std::uint64_t{0};
  std::unordered_map<std::string, std::vector<std::size_t>> studentPositions_;
  // Records downloads changed by edits since the document was last replaced (setCatalog).
  std::size_t downloadEdits_ = 0;
  // Every id the server gave this run (remapIds), by entity type.
  IdMaps renumbered_;
  std::shared_ptr<Database> db_;
  WritePath writePath_;
  Signal<> changed_;
  Signal<const CatalogEdit&> edited_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> kept_;
};

}  // namespace orp::store
