/*
 * The wrapper SQLite sees for each opened file sits in one allocation with the system's own file
 * object right behind it, and its method table forwards each call to that object. Writes,
 * truncations and syncs first ask one shared decision function, which counts matching calls and
 * may return the armed error code instead of touching the disk. The callbacks are plain C
 * functions without an object, so they find the armed fault through a static pointer, hence the
 * limit of one instance. Databases opened through this VFS keep a pointer into it and must be
 * closed before it is destroyed.
 */
#pragma once
// A VFS over the system's default one that fails chosen operations, for tests: writes, syncs or
// truncations of the main database file or of its write-ahead log, after a number of calls let
// through, reporting disk full or an I/O error until cleared. While it lives it is the default
// VFS, so every database opened meanwhile goes through it.
#include <sqlite3.h>

#include <cassert>
#include <cstring>

namespace orp::store::testing {

enum class FileKind { Database, Wal };
enum class Operation { Write, Sync, Truncate };

struct FaultPoint {
  FileKind file = FileKind::Wal;
  Operation operation = Operation::Write;
  // With 3 here, the first three matching calls reach the disk and the fourth is the first to
  // fail.
  int letThrough = 0;  // matching calls that still succeed before the first failure
  int code = SQLITE_FULL;
  int times = -1;  // failures before the fault clears by itself; -1: until cleared
};

class FaultVfs {
 public:
  FaultVfs() {
    assert(!instance_ && "one fault VFS at a time");
    instance_ = this;
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;  // same pAppData: the system's methods, called with this VFS, stay valid
    vfs_.pNext = nullptr;
    vfs_.zName = "orp-fault";
    // SQLite allocates this many bytes per file, so the sum leaves room for the wrapper and the
    // system's file object behind it.
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.xOpen = &open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FaultVfs() {
    sqlite3_vfs_unregister(&vfs_);
    // Registering the system VFS again with 1 makes it the default explicitly, rather than leaving
    // the choice to SQLite.
    sqlite3_vfs_register(real_, 1);
    instance_ = nullptr;
  }
  FaultVfs(const FaultVfs&) = delete;
  FaultVfs& operator=(const FaultVfs&) = delete;

  // Both per-fault counters restart here, but the injected total does not, so a test compares it
  // with the value read before its own fault.
  void arm(FaultPoint point) {
    point_ = point;
    armed_ = true;
    seen_ = 0;
    failed_ = 0;
  }
  void clear() { armed_ = false; }
  int injected() const { return injected_; }

 private:
  struct File {
    // Must stay the first member: SQLite passes a pointer to it, and the casts treat that pointer
    // as one to the whole wrapper.
    sqlite3_file base;
    FileKind kind;
    bool watched;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };

  static File* self(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
  static sqlite3_file* real(sqlite3_file* f) { return self(f)->real(); }

  // Counts only calls matching the armed file kind and operation. With letThrough 1 and times 1,
  // the first match passes, the second fails, and the third passes again because one failure has
  // been spent.
  static bool fails(sqlite3_file* f, Operation operation) {
    auto* vfs = instance_;
    const auto* file = self(f);
    if (!vfs || !vfs->armed_ || !file->watched || file->kind != vfs->point_.file ||
        operation != vfs->point_.operation)
      return false;
    if (vfs->seen_++ < vfs->point_.letThrough) return false;
    if (vfs->point_.times >= 0 && vfs->failed_ >= vfs->point_.times) return false;
    ++vfs->failed_;
    ++vfs->injected_;
    return true;
  }

  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags,
                  int* outFlags) {
    auto* f = self(file);
    // SQLite closes a file only when its method table is set, so it starts null in case the real
    // open fails.
    f->base.pMethods = nullptr;
    // Rollback journals and temporary files are not watched. The flag is needed because the next
    // line labels them Database too.
    f->watched = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) != 0;
    f->kind = (flags & SQLITE_OPEN_WAL) ? FileKind::Wal : FileKind::Database;
    const int rc = instance_->real_->xOpen(instance_->real_, name, f->real(), flags, outFlags);
    // This depends on the method table, not on the result code: a failed open that still set
    // methods must be closed, and the close has to be forwarded.
    if (f->real()->pMethods) f->base.pMethods = &kMethods;
    return rc;
  }

  static int close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
  static int read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
    return real(f)->pMethods->xRead(real(f), out, amount, offset);
  }
  // An injected failure returns before the real call, so none of the data reaches the file.
  static int write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    if (fails(f, Operation::Write)) return instance_->point_.code;
    return real(f)->pMethods->xWrite(real(f), data, amount, offset);
  }
  static int truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (fails(f, Operation::Truncate)) return instance_->point_.code;
    return real(f)->pMethods->xTruncate(real(f), size);
  }
  static int sync(sqlite3_file* f, int flags) {
    if (fails(f, Operation::Sync)) return instance_->point_.code;
    return real(f)->pMethods->xSync(real(f), flags);
  }
  static int fileSize(sqlite3_file* f, sqlite3_int64* size) {
    return real(f)->pMethods->xFileSize(real(f), size);
  }
  static int lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
  static int unlock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xUnlock(real(f), level);
  }
  static int checkReserved(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
  }
  static int fileControl(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
  }
  static int sectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
  static int device(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
  static int shmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
  }
  static int shmLock(sqlite3_file* f, int offset, int n, int flags) {
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
  }
  static void shmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
  static int shmUnmap(sqlite3_file* f, int deleteFlag) {
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
  }
  static int fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return real(f)->pMethods->xFetch(real(f), offset, amount, out);
  }
  static int unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return real(f)->pMethods->xUnfetch(real(f), offset, page);
  }

  // The initialiser is positional and must follow SQLite's member order. Version 3 tells SQLite
  // that the shared-memory methods, needed for a write-ahead log, and the fetch pair are present.
  static constexpr sqlite3_io_methods kMethods = {
      3,        &close,      &read,          &write,       &truncate,   &sync,   &fileSize,
      &lock,    &unlock,     &checkReserved, &fileControl, &sectorSize, &device, &shmMap,
      &shmLock, &shmBarrier, &shmUnmap,      &fetch,       &unfetch};

  static inline FaultVfs* instance_ = nullptr;
  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  FaultPoint point_;
  bool armed_ = false;
  int seen_ = 0;
  int failed_ = 0;
  int injected_ = 0;
};

}  // namespace orp::store::testing
