/*
 * Builds a Bullet triangle-mesh shape with its internal-edge angles, or loads both from a file
 * named by a hash of the mesh. MakeTriangleShape drives it: it hashes the mesh, looks for the
 * file, and hands its bytes to Deserialise, which checks them before filling the shape. A missing
 * or refused file leads to a fresh build, which Serialise turns into bytes for the next run.
 * Serialise and Deserialise must agree on field order and sizes, and a change to either needs a
 * new kFormat. The folder setting, the list of swept folders and the write-failure flag are shared
 * across the process.
 */
#include "backends/physics/TriangleShapeCache.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/Log.h"
#include "engine/services/Files.h"

namespace lk {

namespace {

// Function statics: the folder is set while other files' statics are made.
struct Folder {
  std::mutex mutex;
  std::filesystem::path path;
};
Folder& ShapeFolder() {
  static Folder f;
  return f;
}

}  // namespace

void SetTriangleShapeCacheFolder(std::filesystem::path folder) {
  Folder& f = ShapeFolder();
  std::lock_guard lock(f.mutex);
  f.path = std::move(folder);
}

// Returns a copy made under the lock, so a later change of folder cannot alter the path a caller
// is using.
std::filesystem::path TriangleShapeCacheFolder() {
  Folder& f = ShapeFolder();
  std::lock_guard lock(f.mutex);
  return f.path;
}

namespace bullet {

namespace {

// Goes into the file header and also into the mesh hash, so raising it changes the file names too;
// files of the old format are then no longer looked up and go by age.
constexpr std::uint32_t kFormat = 1;
constexpr char kMagic[8] = {'L', 'K', 'T', 'R', 'I', 'B', 'V', 'H'};
// A city chunk's tree and edges take a few hundred kilobytes; anything far larger is not ours.
constexpr std::size_t kMaxFileBytes = 64u << 20;
// Counted from the file's last write time, which each successful load sets to now.
constexpr std::chrono::hours kUnusedAge{24 * 14};
constexpr std::string_view kPrefix = "trimesh-", kSuffix = ".bin";

// FNV-1a over 64-bit words: the files are megabytes, and a byte at a time would cost more than
// the reading.
struct WordHash {
  std::uint64_t h = 1469598103934665603ull;
  void Word(std::uint64_t w) {
    h ^= w;
    h *= 1099511628211ull;
    // The multiply carries bits only upwards; this folds the high ones back into the low ones.
    h ^= h >> 29;
  }
  // Takes eight bytes at a time, then the remaining 0 to 7 zero-extended. With 11 bytes, one full
  // word is hashed, then a tail of three bytes mixed with 11 in the top byte. The tail never
  // reaches the top byte on a little-endian machine, so data that differs only by trailing zeros
  // still hashes differently.
  void Bytes(const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      Word(w);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, p + i, n - i);
    Word(tail ^ (static_cast<std::uint64_t>(n) << 56));
  }
  void Float(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    Word(u);
  }
};

bool IsShapeFileName(std::string_view name) {
  // The exact length, 8 + 16 + 4 = 28, is tested first, so the range below is exactly the 16 hash
  // digits. Only lowercase passes, as HexDigit writes them.
  if (name.size() != kPrefix.size() + 16 + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix))
    return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(kPrefix.size()),
                     name.end() - static_cast<std::ptrdiff_t>(kSuffix.size()),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Once per process and folder: the files of meshes no build has used for two weeks, and what
// interrupted writes left (a crash mid-write) once their writer is gone.
void RemoveStale(const std::filesystem::path& folder, Log& log) {
  static std::mutex m;
  static std::vector<std::filesystem::path> done;
  {
    // The folder is marked before the sweep and the lock dropped before the slow listing. Another
    // thread asking for the same folder returns at once, perhaps while the sweep still runs, and a
    // failed sweep is not repeated.
    std::lock_guard lock(m);
    if (std::find(done.begin(), done.end(), folder) != done.end()) return;
    done.push_back(folder);
  }
  const auto now = std::chrono::system_clock::now();
  std::size_t removed = 0;
  for (const FolderEntry& e : ListFolder(folder)) {
    std::string ignored;
    const bool stale = IsInterruptedWrite(e, &IsShapeFileName) ||
                       (e.regularFile && IsShapeFileName(e.name) && now - e.lastWrite > kUnusedAge);
    if (stale && DeleteEntry(folder, e.name, ignored)) ++removed;
  }
  if (removed > 0)
    log.Info("triangle shape cache: removed " + std::to_string(removed) + " stale file(s) from " + folder.string());
}

struct Writer {
  std::vector<unsigned char> out;
  template <class T>
  void Put(const T& v) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    out.insert(out.end(), p, p + sizeof v);
  }
};

struct Reader {
  std::span<const unsigned char> in;
  std::size_t at = 0;
  template <class T>
  bool Get(T& v) {
    // `at` never passes the end, so the subtraction cannot wrap. A failed read leaves both `v` and
    // `at` as they were.
    if (in.size() - at < sizeof v) return false;
    std::memcpy(&v, in.data() + at, sizeof v);
    at += sizeof v;
    return true;
  }
};

int TriangleCount(btTriangleMesh& triangles) { return triangles.getNumTriangles(); }

// File: magic, format, mesh hash, triangle count, tree bytes (Bullet's in-place layout), edge
// entries (key, flags, three angles), then a checksum of all before it.
std::vector<unsigned char> Serialise(const TriangleShape& s, std::uint64_t hash, int triangles) {
  btOptimizedBvh* bvh = s.shape->getOptimizedBvh();
  const unsigned treeBytes = bvh->calculateSerializeBufferSize();
  TreeMemory tree(btAlignedAlloc(treeBytes, 16));
  // An empty result means failure; MakeTriangleShape treats it like a failed write.
  if (!tree || !bvh->serializeInPlace(tree.get(), treeBytes, false)) return {};
  Writer w;
  // With float scalars an entry is 4 + 4 + 3 * 4 = 20 bytes, so 100 entries reserve 2000. The 64
  // covers the 28 header bytes, the entry count and the checksum, 40 in all.
  w.out.reserve(treeBytes + 64 + static_cast<std::size_t>(s.edges->size()) * 20);
  w.Put(kMagic);
  w.Put(kFormat);
  w.Put(hash);
  w.Put(triangles);
  w.Put(treeBytes);
  const auto* t = static_cast<const unsigned char*>(tree.get());
  w.out.insert(w.out.end(), t, t + treeBytes);
  const int edges = s.edges->size();
  w.Put(edges);
  for (int i = 0; i < edges; ++i) {
    const btTriangleInfo& info = *s.edges->getAtIndex(i);
    w.Put(s.edges->getKeyAtIndex(i).getUid1());
    w.Put(info.m_flags);
    w.Put(info.m_edgeV0V1Angle);
    w.Put(info.m_edgeV1V2Angle);
    w.Put(info.m_edgeV2V0Angle);
  }
  // Must come last: Deserialise hashes everything but the final eight bytes.
  WordHash sum;
  sum.Bytes(w.out.data(), w.out.size());
  w.Put(sum.h);
  return std::move(w.out);
}

// Every index in the tree stays inside the tree and the mesh, so no query reads outside either.
bool TreeFits(btOptimizedBvh& bvh, int triangles) {
  if (!bvh.isQuantized()) return false;
  QuantizedNodeArray& nodes = bvh.getQuantizedNodeArray();
  const int n = nodes.size();
  for (int i = 0; i < n; ++i) {
    const btQuantizedBvhNode& node = nodes[i];
    if (node.isLeafNode()) {
      if (node.getPartId() != 0 || node.getTriangleIndex() < 0 || node.getTriangleIndex() >= triangles) return false;
    } else if (node.getEscapeIndex() <= 1 || node.getEscapeIndex() > n - i) {
      return false;
    }
  }
  BvhSubtreeInfoArray& subtrees = bvh.getSubtreeInfoArray();
  for (int i = 0; i < subtrees.size(); ++i) {
    const btBvhSubtreeInfo& st = subtrees[i];
    // Compared by subtraction, since root plus size could overflow an int.
    if (st.m_rootNodeIndex < 0 || st.m_subtreeSize < 0 || st.m_rootNodeIndex > n - st.m_subtreeSize) return false;
  }
  return true;
}

// Assigns to `s` only after every check has passed; on failure `why` holds the reason and the
// local tree and edge table free themselves.
bool Deserialise(std::span<const unsigned char> bytes, std::uint64_t hash, btTriangleMesh& triangles, TriangleShape& s,
                 std::string& why) {
  // Room for the magic and the checksum, 16 bytes; it also keeps the `size() - 8` below from
  // wrapping.
  if (bytes.size() < sizeof kMagic + 8) {
    why = "it is too short";
    return false;
  }
  WordHash sum;
  sum.Bytes(bytes.data(), bytes.size() - 8);
  std::uint64_t stored;
  std::memcpy(&stored, bytes.data() + bytes.size() - 8, 8);
  if (stored != sum.h) {
    why = "its checksum does not match";
    return false;
  }
  Reader r{bytes.first(bytes.size() - 8)};
  char magic[sizeof kMagic];
  std::uint32_t format = 0;
  std::uint64_t fileHash = 0;
  int count = 0;
  unsigned treeBytes = 0;
  const int want = TriangleCount(triangles);
  // Each value is compared only once its read has succeeded. The last test bounds the allocation
  // and copy below by the bytes really present.
  if (!r.Get(magic) || std::memcmp(magic, kMagic, sizeof magic) != 0 || !r.Get(format) || format != kFormat ||
      !r.Get(fileHash) || fileHash != hash || !r.Get(count) || count != want || !r.Get(treeBytes) ||
      treeBytes > r.in.size() - r.at) {
    why = "it is of another mesh or format";
    return false;
  }
  TreeMemory tree(btAlignedAlloc(treeBytes, 16));
  if (!tree) {
    why = "no memory for its tree";
    return false;
  }
  std::memcpy(tree.get(), r.in.data() + r.at, treeBytes);
  r.at += treeBytes;
  btOptimizedBvh* bvh = treeBytes >= sizeof(btQuantizedBvh) ? btOptimizedBvh::deSerializeInPlace(tree.get(), treeBytes, false) : nullptr;
  if (!bvh || !TreeFits(*bvh, want)) {
    why = "its tree does not fit the mesh";
    return false;
  }
  auto edges = std::make_unique<btTriangleInfoMap>();
  int entries = 0;
  // The mesh has one part, so a key is a triangle index and there can be at most one entry per
  // triangle.
  if (!r.Get(entries) || entries < 0 || entries > want) {
    why = "its edge table does not fit the mesh";
    return false;
  }
  for (int i = 0; i < entries; ++i) {
    int key = 0;
    btTriangleInfo info;
    if (!r.Get(key) || !r.Get(info.m_flags) || !r.Get(info.m_edgeV0V1Angle) || !r.Get(info.m_edgeV1V2Angle) ||
        !r.Get(info.m_edgeV2V0Angle) || key < 0 || key >= want) {
      why = "its edge table does not fit the mesh";
      return false;
    }
    edges->insert(key, info);
  }
  if (r.at != r.in.size()) {
    why = "it has bytes after its edge table";
    return false;
  }
  // The last argument stops Bullet from building a tree; the loaded one is attached instead. The
  // shape does not own it: it lives inside the `tree` memory, whose address survives the move into
  // `s`.
  s.shape = std::make_unique<btBvhTriangleMeshShape>(&triangles, true, false);
  s.shape->setOptimizedBvh(bvh);
  s.shape->setTriangleInfoMap(edges.get());
  s.edges = std::move(edges);
  s.tree = std::move(tree);
  s.fromCache = true;
  return true;
}

char HexDigit(unsigned v) { return "0123456789abcdef"[v & 15u]; }

}  // namespace

void AlignedBytes::operator()(void* p) const { btAlignedFree(p); }

std::uint64_t TriangleMeshHash(btTriangleMesh& triangles) {
  WordHash h;
  // These three decide the layout of the stored tree, so a different Bullet version or scalar size
  // leads to another file name.
  h.Word(kFormat);
  h.Word(BT_BULLET_VERSION);
  h.Word(sizeof(btScalar));
  const int n = triangles.getNumTriangles();
  h.Word(static_cast<std::uint64_t>(n));
  const unsigned char *verts = nullptr, *idx = nullptr;
  int numVerts = 0, vertStride = 0, numFaces = 0, indexStride = 0;
  PHY_ScalarType vertType{}, indexType{};
  triangles.getLockedReadOnlyVertexIndexBase(&verts, numVerts, vertType, vertStride, &idx, indexStride, numFaces, indexType, 0);
  // Hashes corner positions, not index values: two meshes with the same triangles in the same
  // order match even if their vertices are numbered differently.
  for (int f = 0; f < numFaces; ++f) {
    for (int k = 0; k < 3; ++k) {
      std::uint32_t v = 0;
      if (indexType == PHY_SHORT) {
        std::uint16_t s16;
        // With a stride of 6, corner 1 of face 2 is at byte 2 * 6 + 1 * 2 = 14.
        std::memcpy(&s16, idx + static_cast<std::ptrdiff_t>(f) * indexStride + k * 2, 2);
        v = s16;
      } else {
        std::memcpy(&v, idx + static_cast<std::ptrdiff_t>(f) * indexStride + k * 4, 4);
      }
      float xyz[3] = {0, 0, 0};
      if (v < static_cast<std::uint32_t>(numVerts) && vertType == PHY_FLOAT)
        std::memcpy(xyz, verts + static_cast<std::ptrdiff_t>(v) * vertStride, sizeof xyz);
      for (float c : xyz) h.Float(c);
    }
  }
  triangles.unLockReadOnlyVertexBase(0);
  return h.h;
}

std::filesystem::path TriangleShapeFile(const std::filesystem::path& folder, std::uint64_t hash) {
  std::string name(kPrefix);
  // Highest digit first with leading zeros kept, so the length is always what IsShapeFileName
  // expects: 0x1f gives trimesh-000000000000001f.bin.
  for (int shift = 60; shift >= 0; shift -= 4) name += HexDigit(static_cast<unsigned>(hash >> shift));
  return folder / (name + std::string(kSuffix));
}

TriangleShape MakeTriangleShape(btTriangleMesh& triangles, const std::filesystem::path& folder, Log& log) {
  TriangleShape s;
  std::uint64_t hash = 0;
  std::string name;
  if (!folder.empty()) {
    // Runs before the lookup, so on the first call a file past its age is deleted and rebuilt even
    // if this mesh wants it.
    RemoveStale(folder, log);
    hash = TriangleMeshHash(triangles);
    const std::filesystem::path file = TriangleShapeFile(folder, hash);
    name = file.filename().string();
    std::error_code ec;
    // Does not follow links, so a dangling link counts as present and goes on to the read. A file
    // that is simply absent is built without a warning.
    if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found) {
      std::vector<std::uint8_t> bytes;
      std::string why;
      if (ReadPlainFile(folder, name, bytes, kMaxFileBytes, why) && Deserialise(bytes, hash, triangles, s, why)) {
        // Its time says when it was last used; a time that cannot be set only makes it look older.
        (void)SetLastWriteTime(folder, name, std::chrono::system_clock::now(), why);
        return s;
      }
      s = {};
      log.Warning("triangle shape cache " + file.string() + " refused (" + why + "); rebuilding it");
    }
  }
  s.shape = std::make_unique<btBvhTriangleMeshShape>(&triangles, true);
  s.edges = std::make_unique<btTriangleInfoMap>();
  // Needs the finished tree to find neighbouring triangles, and attaches the edge table to the
  // shape itself. Here the shape owns its tree, so `s.tree` stays null.
  btGenerateInternalEdgeInfo(s.shape.get(), s.edges.get());
  // A city has a hundred meshes: once a write fails (a full disk), the rest of the run writes
  // none, with one line.
  static std::atomic<bool> writesFail{false};
  if (!folder.empty() && !writesFail.load()) {
    const std::vector<unsigned char> bytes = Serialise(s, hash, TriangleCount(triangles));
    std::string error;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The exchange runs only after a failure and returns the old value, so when several threads
    // fail together just one logs. A folder that could not be created shows up here as a failed
    // write.
    if ((bytes.empty() || !WriteFileReplacingTagged(folder, name, bytes, error)) && !writesFail.exchange(true))
      log.Warning("triangle shape not cached: " + (bytes.empty() ? std::string("its tree cannot be written") : error) +
                  "; no more are written in this run");
  }
  return s;
}

}  // namespace bullet
}  // namespace lk
