// GET and GETNEXT answers: the definition array walked in OID order over the registry files,
// with the MIB group table standing in for the revision and condition scalars.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "peer/mibdefs.h"
#include "peer/request.h"
#include "runtime/lib.h"
#include "runtime/log.h"
#include "runtime/paths.h"
#include "runtime/regtree.h"

namespace peer {

namespace {

constexpr int GROUP_WORD = rt::MAKER_GROUP_WORD;  // 7
constexpr int REVISION_WORDS = 11;                // 1.3.6.1.4.1.94761.g.1.r.0
constexpr int REVISION_MAJOR = 1, REVISION_MINOR = 2, CONDITION = 3;

struct RecordFree {
  void operator()(rt::obj_header *r) const { std::free(r); }
};
using RecordPtr = std::unique_ptr<rt::obj_header, RecordFree>;

// One answer found by the walk: the record, the item and the OID of the instance.
struct Found {
  RecordPtr record;
  int item = -1;
  std::vector<uint32_t> oid;
};

int group_of(const rt::oid_rec *oid) {
  return oid->count > GROUP_WORD ? static_cast<int>(oid->words[GROUP_WORD]) : -1;
}

std::vector<uint32_t> words_of(const rt::oid_rec *oid) {
  return {oid->words, oid->words + oid->count};
}

rt::mib_value *revision_value(int group, int which) {
  int v = which == REVISION_MAJOR   ? rt::get_mib_rev_major(group)
          : which == REVISION_MINOR ? rt::get_mib_rev_minor(group)
          : which == CONDITION      ? rt::get_mib_condition(group)
                                    : -1;
  if (v < 0) return nullptr;  // not a group of the table
  rt::mib_value *m = rt::mib_value_new();
  if (m == nullptr) return nullptr;
  m->type = rt::MIB_TYPE_INTEGER;
  m->ivalue = v;
  return m;
}

// The revision or condition scalar a definition stands for (g.1.r), or 0.
int revision_of(const mib_def &d) {
  const rt::oid_rec *o = d.oid;
  if (o->count != REVISION_WORDS - 1 || o->words[GROUP_WORD + 1] != 1) return 0;
  uint32_t r = o->words[GROUP_WORD + 2];
  return r >= REVISION_MAJOR && r <= CONDITION ? static_cast<int>(r) : 0;
}

// The first existing row of a column after the request's start instance.
bool first_row(const rt::oid_rec *request, const mib_def &d, Found &out) {
  const rt::oid_rec *col = d.oid;
  int arcs = d.pairs->instance_arcs;
  int32_t start[rt::NEXT_INSTANCE_MAX] = {};
  int32_t count = 0;
  if (request->count > col->count &&
      std::equal(col->words, col->words + col->count, request->words)) {
    // A start longer than a row's index means "after that row" (col.r.x sorts after col.r):
    // its first arcs name the row.
    count = std::min<int32_t>(request->count - col->count, arcs);
    for (int i = 0; i < count; ++i) {
      const uint32_t arc = request->words[col->count + i];
      // Rows are numbered in 31 bits: an arc beyond them is after every row of the column.
      if (arc > static_cast<uint32_t>(INT32_MAX)) return false;
      start[i] = static_cast<int32_t>(arc);
    }
  }
  std::string file = rt::suite_path(rt::REGISTRY_ROOT) + "/" + d.pairs->object_file;
  // Rows whose file is unreadable or lacks the item are passed over, not the whole column.
  for (int guard = 0; guard < 100000; ++guard) {
    int32_t n = count;
    int32_t next[rt::NEXT_INSTANCE_MAX];
    if (rt::find_next_instance(file.c_str(), start, &n, next) != 0 || n != arcs) return false;
    std::copy(next, next + n, start);
    count = n;
    std::string path = file;
    for (int i = 0; i < n; ++i) path += "." + std::to_string(next[i]);
    RecordPtr r(rt::read_obj_file(path.c_str()));
    if (!r) continue;
    int item = find_def_item(d.pairs, r.get(), "get_first_obj");
    if (item < 0) continue;
    out.record = std::move(r);
    out.item = item;
    out.oid = words_of(col);
    for (int i = 0; i < n; ++i) out.oid.push_back(static_cast<uint32_t>(start[i]));
    return true;
  }
  return false;
}

// The definition's first instance after the request, read from its file(s).
bool get_first_obj(const rt::oid_rec *request, const mib_def &d, Found &out) {
  switch (d.pairs->kind) {
    case SCALAR: {
      std::string path = rt::suite_path(rt::REGISTRY_ROOT) + "/" + d.pairs->object_file;
      RecordPtr r(rt::read_obj_file(path.c_str()));
      if (!r) return false;
      int item = find_def_item(d.pairs, r.get(), "get_first_obj");
      if (item < 0) return false;
      out.record = std::move(r);
      out.item = item;
      out.oid = words_of(d.oid);
      out.oid.push_back(0);
      return true;
    }
    case TABLE:
      return first_row(request, d, out);
    default:
      rt::agentlog_printf("get_first_obj: unknown entry type %d\n", d.pairs->kind);
      return false;
  }
}

}  // namespace

int lookup_next_mib_def(const rt::oid_rec *request) {
  const mibdefs_entry *defs = mibdefs_array();
  int low = 0, high = mibdefs_count() - 1, candidate = -1;
  while (low <= high) {
    int middle = (low + high) / 2;
    const mib_def &d = *defs[middle].def;
    int shorter = std::min<int>(request->count, d.oid->count);
    int cmp = 0;
    for (int i = 0; i < shorter && cmp == 0; ++i)
      if (request->words[i] != d.oid->words[i]) cmp = request->words[i] < d.oid->words[i] ? -1 : 1;
    if (cmp < 0) {
      candidate = middle;
      high = middle - 1;
    } else if (cmp > 0) {
      low = middle + 1;
    } else if (d.oid->count > request->count) {
      candidate = middle;  // the request is a prefix of this definition
      high = middle - 1;
    } else if (d.pairs->kind == SCALAR && d.oid->count < request->count) {
      low = middle + 1;  // at or below the scalar's instance: the scalar is behind us
    } else {
      return middle;  // the definition itself, or inside a table column
    }
  }
  return candidate;
}

rt::mib_value *get_mib_revision_or_condition(const rt::oid_rec *request) {
  if (request == nullptr || request->count != REVISION_WORDS) return nullptr;
  const uint32_t *w = request->words;
  if (w[GROUP_WORD + 1] != 1 || w[GROUP_WORD] == 9 || w[10] != 0) return nullptr;
  if (!std::equal(rt::VELTRA_OID.begin(), rt::VELTRA_OID.end(), w)) return nullptr;
  return revision_value(static_cast<int>(w[GROUP_WORD]), static_cast<int>(w[GROUP_WORD + 2]));
}

rt::mib_value *is_there_next_mib_revision_or_condition(const rt::oid_rec *request,
                                                       rt::OidPtr &next) {
  if (request == nullptr) return nullptr;
  auto scalar = [](int group, int which) {
    std::vector<uint32_t> w(rt::VELTRA_OID.begin(), rt::VELTRA_OID.end());
    w.insert(w.end(), {static_cast<uint32_t>(group), 1, static_cast<uint32_t>(which), 0});
    return w;
  };
  // The sequence g.1.1.0, g.1.2.0, g.1.3.0 for each group of the table, in OID order.
  for (int g = rt::get_min_mib_group(); g > 0; g = rt::get_next_mib_group(g)) {
    for (int which = REVISION_MAJOR; which <= CONDITION; ++which) {
      std::vector<uint32_t> w = scalar(g, which);
      rt::OidPtr candidate(rt::oid_new(w.data(), static_cast<int>(w.size())));
      if (!candidate) return nullptr;
      if (rt::oid_compare(candidate.get(), request) <= 0) continue;
      rt::mib_value *v = revision_value(g, which);
      if (v != nullptr) next = std::move(candidate);
      return v;
    }
  }
  return nullptr;
}

int get_mib_value(const rt::oid_rec *request, rt::MibValuePtr &answer) {
  rt::obj_header *record = nullptr;
  int item = -1;
  if (get_mib_obj(request, &record, &item) != 0) {
    answer.reset(get_mib_revision_or_condition(request));
    return answer ? 0 : -1;
  }
  answer.reset(vlt_mib_get(record, item));
  std::free(record);
  return answer ? 0 : -1;
}

int getnext_mib_value(const rt::oid_rec *request, rt::MibValuePtr &answer, rt::OidPtr &next) {
  if (request == nullptr) return -1;
  // A request inside a group is answered from that group only.
  int group = request->count > GROUP_WORD ? group_of(request) : -1;
  const mibdefs_entry *defs = mibdefs_array();
  int position = lookup_next_mib_def(request);
  for (int i = position; i >= 0 && i < mibdefs_count(); ++i) {
    const mib_def &d = *defs[i].def;
    if (group >= 0 && group_of(d.oid) != group) break;
    Found f;
    if (get_first_obj(request, d, f)) {
      answer.reset(vlt_mib_get(f.record.get(), f.item));
      next.reset(rt::oid_new(f.oid.data(), static_cast<int>(f.oid.size())));
      if (!next) rt::agentlog_printf("getnext_mib_obj: make outoid failed\n");
      return answer && next ? 0 : -1;
    }
    // Without its file, a revision or condition scalar is served from the group table, as a
    // GET of it would be.
    if (int which = revision_of(d); which != 0) {
      answer.reset(revision_value(group_of(d.oid), which));
      std::vector<uint32_t> w = words_of(d.oid);
      w.push_back(0);
      next.reset(rt::oid_new(w.data(), static_cast<int>(w.size())));
      if (answer && next) return 0;
    }
  }
  // No definition (an empty array) or none left in the group: the group table's scalars.
  answer.reset(is_there_next_mib_revision_or_condition(request, next));
  if (!answer) return -1;
  if (group >= 0 && group_of(next.get()) != group) return -1;
  return 0;
}

}  // namespace peer
