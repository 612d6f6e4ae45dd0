// Preference store of the browser build: a JSON file in the page's data folder, which the page
// mounts on IndexedDB (IDBFS). SQLite has no durable file in a page; a JSON map of a few dozen
// integers needs none of it.
//
// The file is {"format": "larkspan-prefs", "version": 1, "values": {"key": integer, ...}}. It is
// read whole when the store opens; reads come from memory. A write changes the value in memory at
// once, and at the end of the call the file is written again in the page's memory (a new file
// renamed over the old, so a torn write is never seen) and the folder is handed to IndexedDB, off
// the frame (the browser does it between frames; one hand-over at a time, the next one takes every
// write since). A write is acknowledged once IndexedDB has confirmed a hand-over that held it:
// Flush returns true then, and from then on a reload or a closed tab has lost none of it. Flush
// never waits (a page cannot block on IndexedDB): while a hand-over is due it starts one and
// returns false. A failed hand-over is logged and retried with the next write or Flush.
//
// One tab at a time owns the folder (the page takes a lock for it): in a second tab Open returns a
// MemoryPreferenceStore holding the progress read, says so in an error line, and never writes, so
// the first tab's progress is never overwritten.
//
// Opening never fails. A file that is not a valid store (not JSON, another layout, a value that is
// not a 32-bit integer) is moved aside to `<file>.corrupt-<UTC time>` (never deleted) with an
// error line, and a fresh store started.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Log.h"
#include "engine/services/PreferenceStore.h"

namespace lk {

class WebPreferenceStore final : public PreferenceStore {
 public:
  /// Opens or creates the store at `file` (in a folder the page keeps on IndexedDB); always usable.
  static std::unique_ptr<PreferenceStore> Open(const std::filesystem::path& file, Log& log);
  ~WebPreferenceStore() override;
  WebPreferenceStore(const WebPreferenceStore&) = delete;
  WebPreferenceStore& operator=(const WebPreferenceStore&) = delete;

  using PreferenceStore::GetInt;
  std::int32_t GetInt(std::string_view key, std::int32_t defaultValue) const override;
  void SetInt(std::string_view key, std::int32_t value) override;
  bool HasKey(std::string_view key) const override;
  std::vector<std::pair<std::string, std::int32_t>> All() const override;
  /// True when every earlier write is on IndexedDB; else starts a hand-over and says false.
  [[nodiscard]] bool Flush() override;

  /// Writes made and writes acknowledged so far (the page's test hook reads them).
  std::uint64_t Written() const { return written_; }
  std::uint64_t Durable() const { return durable_; }
  const std::filesystem::path& File() const { return file_; }

  /// IndexedDB's answer to the hand-over of the writes up to `upTo` (called by the page).
  void Synced(std::uint64_t upTo, bool ok, const std::string& error);

 private:
  WebPreferenceStore(std::filesystem::path file, Log& log) : file_(std::move(file)), log_(log) {}
  bool WriteFile(std::string& error) const;
  void StartSync();

  std::filesystem::path file_;
  Log& log_;
  std::map<std::string, std::int32_t, std::less<>> values_;
  std::uint64_t written_ = 0;   // writes that changed something
  std::uint64_t inFile_ = 0;    // writes up to this one are in the page's copy of the file
  std::uint64_t syncing_ = 0;   // a hand-over of the writes up to this one is under way (0: none)
  std::uint64_t durable_ = 0;   // writes up to this one are on IndexedDB
  bool failureLogged_ = false;
};

/// The open web store, if any (one a page).
WebPreferenceStore* CurrentWebPreferenceStore();

}  // namespace lk
