/*
 * Keeps the preferences in a map in memory and saves them in two steps. A change rewrites the
 * whole map as a JSON file in Emscripten's file system, then FS.syncfs copies that to IndexedDB,
 * which answers later through lk_web_store_synced and Synced. Three counters share one scale:
 * written_ counts changes, inFile_ is the last change the file holds, durable_ the last one
 * IndexedDB has confirmed. syncing_ is the change a running hand-over covers, with 0 meaning idle;
 * SetInt and Flush start a new one only then.
 */
#include "backends/store/WebPreferenceStore.h"

#include <emscripten.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

namespace lk {

namespace {

// The browser's answer carries no store pointer, so it finds its store here. Set when Open returns
// a file-backed store, null again once that store is destroyed.
WebPreferenceStore* current = nullptr;

constexpr const char* kFormat = "larkspan-prefs";

std::string UtcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &utc);
  return buf;
}

// The values of a store file, or an explanation of why it is not one.
bool Parse(const std::string& text, std::map<std::string, std::int32_t, std::less<>>& values, std::string& why) {
  // The false turns exceptions off: bad syntax, empty text included, gives a discarded value
  // instead.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    why = "not JSON";
    return false;
  }
  // The object test has to come first, because value() throws on anything that is not an object.
  if (!doc.is_object() || doc.value("format", std::string()) != kFormat || !doc.contains("values") ||
      !doc["values"].is_object()) {
    why = "not a preference file";
    return false;
  }
  for (const auto& [key, v] : doc["values"].items()) {
    // One bad value refuses the whole file: 2147483648 (one past the 32-bit maximum) or 1.5 ends
    // the parse. Entries read before it are already in the map, so the caller must clear it.
    if (!v.is_number_integer() || v.get<std::int64_t>() < std::numeric_limits<std::int32_t>::min() ||
        v.get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()) {
      why = "the value of '" + key + "' is not a 32-bit integer";
      return false;
    }
    values[key] = static_cast<std::int32_t>(v.get<std::int64_t>());
  }
  return true;
}

}  // namespace

WebPreferenceStore* CurrentWebPreferenceStore() { return current; }

std::unique_ptr<PreferenceStore> WebPreferenceStore::Open(const std::filesystem::path& file, Log& log) {
  std::unique_ptr<WebPreferenceStore> store(new WebPreferenceStore(file, log));
  // The page has to set this flag before Open runs; it is read once, here.
  const bool inUse = EM_ASM_INT({ return Module.lkStoreInUse ? 1 : 0; }) != 0;
  std::error_code ec;
  const std::string name = file.string();
  // symlink_status does not follow links, so a dangling link counts as present, fails to read and
  // is moved aside like a damaged file.
  if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string why;
    if (!in || std::filesystem::is_directory(file, ec)) why = "not a readable file";
    if (why.empty() && !Parse(text.str(), store->values_, why)) {
      store->values_.clear();
    }
    // While another tab has the folder, a bad file stays where it is and this run starts from an
    // empty map.
    if (!why.empty() && !inUse) {
      std::string aside = name + ".corrupt-" + UtcStamp();
      // A second move within the same second finds its name taken and gets "-1" appended, then
      // "-2", so no earlier copy is replaced.
      for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(aside, ec)); ++n)
        aside = name + ".corrupt-" + UtcStamp() + "-" + std::to_string(n);
      std::filesystem::rename(file, aside, ec);
      if (ec) {
        log.Error("Preference store: " + name + " is not a valid store (" + why + ") and could not be moved aside (" +
                  ec.message() + "); progress this run will not be saved");
        return std::make_unique<MemoryPreferenceStore>();
      }
      log.Error("Preference store: " + name + " is not a valid store (" + why + "); moved aside to " + aside +
                "; starting with defaults");
      // The move is kept as well: the damaged copy must not come back from IndexedDB.
      store->written_ = 1;
      // The move counts as change 1, which also gives StartSync a non-zero number; with 0,
      // syncing_ would read as idle during the hand-over.
      store->inFile_ = 1;
      store->StartSync();
    }
  }
  if (inUse) {
    // Another tab of the game owns the folder: its progress is read, never overwritten.
    auto memory = std::make_unique<MemoryPreferenceStore>();
    for (const auto& [k, v] : store->values_) memory->SetInt(k, v);
    log.Error("Preference store: " + name + " is in use by the game in another tab; progress this run will not be saved");
    return memory;
  }
  current = store.get();
  log.Info("Preference store: " + name + " (IndexedDB), " + std::to_string(store->values_.size()) + " keys");
  return store;
}

WebPreferenceStore::~WebPreferenceStore() {
  // Whatever is not on IndexedDB yet is handed over once more; the page lives on after the game.
  if (durable_ < written_ && !syncing_) {
    std::string error;
    if (inFile_ < written_ && WriteFile(error)) inFile_ = written_;
    StartSync();
  }
  // Open also destroys stores it never registered (file in use, failed move); those must not clear
  // another store's entry. An answer arriving after this finds null and is dropped.
  if (current == this) current = nullptr;
}

std::int32_t WebPreferenceStore::GetInt(std::string_view key, std::int32_t defaultValue) const {
  const auto it = values_.find(key);
  return it == values_.end() ? defaultValue : it->second;
}

bool WebPreferenceStore::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

std::vector<std::pair<std::string, std::int32_t>> WebPreferenceStore::All() const {
  return {values_.begin(), values_.end()};
}

void WebPreferenceStore::SetInt(std::string_view key, std::int32_t value) {
  const auto it = values_.find(key);
  // An unchanged value costs no file write and no hand-over.
  if (it != values_.end() && it->second == value) return;
  values_.insert_or_assign(std::string(key), value);
  ++written_;
  std::string error;
  // After a failed write the value stays in memory and written_ stays ahead of inFile_. The next
  // successful write catches up, since it saves the whole map.
  if (!WriteFile(error)) {
    if (!failureLogged_) log_.Error("Preference store: could not write " + file_.string() + " (" + error + ")");
    failureLogged_ = true;
    return;
  }
  inFile_ = written_;
  if (!syncing_) StartSync();
}

// Does not wait: the answer can only arrive once control is back with the browser. False therefore
// means "not confirmed yet", and the caller has to ask again later.
bool WebPreferenceStore::Flush() {
  if (durable_ >= written_) return true;
  std::string error;
  if (inFile_ < written_ && WriteFile(error)) inFile_ = written_;
  if (!syncing_) StartSync();
  return false;
}

bool WebPreferenceStore::WriteFile(std::string& error) const {
  nlohmann::json values = nlohmann::json::object();
  for (const auto& [k, v] : values_) values[k] = v;
  const nlohmann::json doc = {{"format", kFormat}, {"version", 1}, {"values", values}};
  std::filesystem::path temp = file_;
  // Writing beside the file and renaming over it leaves the old contents whole if the write fails.
  // The inner block closes the stream before the rename.
  temp += ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << doc.dump(1);
    out.flush();
    if (!out) {
      error = "cannot write " + temp.string();
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, file_, ec);
  if (ec) {
    error = "cannot replace the file: " + ec.message();
    return false;
  }
  return true;
}

void WebPreferenceStore::StartSync() {
  // Takes inFile_, not written_, because a change that never reached the file is not part of what
  // syncfs copies.
  syncing_ = inFile_;
  // The hand-over runs in the browser; its answer comes back through lk_web_store_synced. The
  // generation goes as a double (exact to 2^53 writes).
  EM_ASM(
      {
        const upTo = $0;
        FS.syncfs(false, function(err) {
          const ok = err ? 0 : 1;
          const text = err ? String(err.message || err.code || err) : "";
          // The text is freed as soon as the call returns, so the receiver must copy it; the
          // std::string parameter of Synced does.
          const buf = stringToNewUTF8(text);
          Module._lk_web_store_synced(upTo, ok, buf);
          _free(buf);
        });
      },
      static_cast<double>(syncing_));
}

// Example: a hand-over starts at 3 and two more changes bring inFile_ to 5. The answer for 3 sets
// durable_ to 3, and as 3 < 5 another starts for 5. After a failure none starts here, which avoids
// a tight retry loop; the next SetInt or Flush does it.
void WebPreferenceStore::Synced(std::uint64_t upTo, bool ok, const std::string& error) {
  syncing_ = 0;
  if (ok) {
    if (upTo > durable_) durable_ = upTo;
    failureLogged_ = false;
  } else if (!failureLogged_) {
    log_.Error("Preference store: IndexedDB did not keep " + file_.string() + " (" + error +
               "); tried again at the next change");
    failureLogged_ = true;
  }
  // Writes that came in during the hand-over go in the next one.
  if (ok && durable_ < inFile_) StartSync();
}

}  // namespace lk

extern "C" EMSCRIPTEN_KEEPALIVE void lk_web_store_synced(double upTo, int ok, const char* error) {
  if (lk::WebPreferenceStore* s = lk::CurrentWebPreferenceStore())
    s->Synced(static_cast<std::uint64_t>(upTo), ok != 0, error ? error : "");
}

// {"written": N, "durable": N, "file": "..."} for the page's test hook; the text lives until the
// next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* lk_web_store_state() {
  // Static so that the returned pointer stays valid after the call. With no store registered,
  // "open" is false and the counters are 0.
  static std::string text;
  const lk::WebPreferenceStore* s = lk::CurrentWebPreferenceStore();
  nlohmann::json j = {{"open", s != nullptr},
                      {"written", s ? s->Written() : 0},
                      {"durable", s ? s->Durable() : 0},
                      {"file", s ? s->File().string() : std::string()}};
  text = j.dump();
  return text.c_str();
}
