#include "peer/mibdefs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/log.h"
#include "runtime/mibdef.h"
#include "runtime/obj.h"
#include "runtime/paths.h"

namespace peer {

namespace {

// Built once by get_mib_defs before the router thread starts; read-only afterwards. Never
// destroyed: the receive thread may still read it while the process exits.
std::vector<mibdefs_entry> &g_defs = *new std::vector<mibdefs_entry>;

// Index arcs a request carries behind the definition's OID.
int instance_arcs(const mib_def &d) { return d.pairs->kind == SCALAR ? 1 : d.pairs->instance_arcs; }

bool words_equal(const rt::oid_rec *a, const rt::oid_rec *b, int n) {
  return std::equal(a->words, a->words + n, b->words);
}

}  // namespace

void free_mib_def(mib_def *def) {
  if (def == nullptr) return;
  rt::oid_free(def->oid);
  delete def;
}

void free_mib_defs() {
  for (auto &e : g_defs) free_mib_def(e.def);
  g_defs.clear();
  g_defs.shrink_to_fit();
}

int get_mib_defs() {
  free_mib_defs();
  g_defs.reserve(MIB_PAIRS_COUNT);
  for (const mib_def_row *row = mib_def_table; row->name != nullptr; ++row) {
    mib_pairs_entry *pairs = find_pairs_entry(row->name);
    if (pairs == nullptr) continue;  // defined but not served
    rt::oid_rec *oid = rt::vlt_make_oid_from_dot(row->oid);
    if (oid == nullptr) {
      rt::agentlog_printf("Failed to create initial mibdefsarray\n");
      free_mib_defs();
      return -1;
    }
    auto *def =
        new mib_def{oid, pairs, rt::mib_syntax_from_name(row->syntax),
                    rt::mib_access_from_name(row->access), rt::mib_status_from_name(row->status)};
    g_defs.push_back({def, row->oid});
  }
  std::sort(g_defs.begin(), g_defs.end(), [](const mibdefs_entry &a, const mibdefs_entry &b) {
    return rt::oid_compare(a.def->oid, b.def->oid) < 0;
  });
  return 0;
}

const mibdefs_entry *mibdefs_array() { return g_defs.data(); }
int mibdefs_count() { return static_cast<int>(g_defs.size()); }

int lookup_mib_def(const rt::oid_rec *request, std::string &path, mib_def **def) {
  if (request == nullptr || def == nullptr) return -1;
  int low = 0, high = mibdefs_count() - 1;
  mib_def *found = nullptr;
  while (low <= high && found == nullptr) {
    int middle = (low + high) / 2;
    mib_def *d = g_defs[middle].def;
    int n = request->count - instance_arcs(*d);
    if (n == d->oid->count && words_equal(request, d->oid, n)) {
      found = d;
    } else if (rt::oid_compare(request, d->oid) < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  if (found == nullptr) return -1;
  std::string p = rt::suite_path(rt::REGISTRY_ROOT) + "/" + found->pairs->object_file;
  if (found->pairs->kind == SCALAR) {
    if (request->words[request->count - 1] != 0) return -1;  // a scalar has only .0
  } else {
    // The index arcs are the row's file suffix, written as the signed numbers the agent used.
    for (int i = found->oid->count; i < request->count; ++i)
      p += "." + std::to_string(static_cast<int32_t>(request->words[i]));
  }
  path = std::move(p);
  *def = found;
  return 0;
}

char *find_mib_oid(const char *name, int *kind) {
  if (name == nullptr) return nullptr;
  for (const auto &e : g_defs) {
    if (std::strcmp(e.def->pairs->name, name) != 0) continue;
    if (kind != nullptr) *kind = e.def->pairs->kind;
    return strdup(e.oid_text);
  }
  return nullptr;
}

mib_pairs_entry *find_pairs_entry(const char *name) {
  if (name == nullptr) return nullptr;
  for (auto &p : mib_pairs_table)
    if (std::strcmp(p.name, name) == 0) return &p;
  return nullptr;
}

int find_def_item(mib_pairs_entry *pairs, const rt::obj_header *record, const char *who) {
  int count = record->item_count.get();
  int cached = pairs->item_index;
  // The cache is shared by every file of this object name; a file that lists its items in
  // another order is looked up again rather than answered from the wrong item.
  if (cached >= 0 && cached < count &&
      rt::obj_item_name(rt::obj_items(record) + cached) == pairs->name)
    return cached;
  int index = rt::find_item_index(pairs->name, record);
  if (index < 0) return -1;
  if (index >= count) {
    rt::agentlog_printf("%s: item out of range: %d\n", who, index);
    pairs->item_index = -1;
    return -1;
  }
  pairs->item_index = index;
  return index;
}

int get_mib_obj(const rt::oid_rec *request, rt::obj_header **record, int *item_index) {
  if (request == nullptr || record == nullptr || item_index == nullptr) return -1;
  std::string path;
  mib_def *def = nullptr;
  if (lookup_mib_def(request, path, &def) != 0) return -1;
  // A GET reads the same few files over and over: they stay open between requests (the router
  // thread is the one caller outside the tests).
  thread_local rt::ObjFileReader reader;
  rt::obj_header *r = reader.read(path.c_str());
  if (r == nullptr) return -1;
  int index = find_def_item(def->pairs, r, "get_mib_obj");
  if (index < 0) {
    std::free(r);
    return -1;
  }
  *record = r;
  *item_index = index;
  return 0;
}

}  // namespace peer
