/*
 * Keeps a circular list whose head is whatever node the caller's pointer names. Insertions go
 * through link_before and removals through unlink_node, so these two keep the ring closed and the
 * head pointer valid. Since the ring has no null end, walks stop on meeting their starting node
 * again, and an empty list has to be tested for beforehand.
 */
#include "runtime/queue.h"

#include <new>

namespace rt {

namespace {

// Links a new node for data before `at` (or as the only node of an empty list).
queue_node *link_before(queue_node **list, queue_node *at, void *data) {
  auto *node = new (std::nothrow) queue_node{nullptr, nullptr, data};
  if (node == nullptr) return nullptr;
  if (*list == nullptr) {
    // A lone node points at itself both ways; unlink_node recognises the last node by this.
    node->next = node->prev = node;
    *list = node;
    return node;
  }
  node->next = at;
  node->prev = at->prev;
  // at->prev must still be the old neighbour here, so it is overwritten last.
  at->prev->next = node;
  at->prev = node;
  return node;
}

void *unlink_node(queue_node **list, queue_node *node) {
  void *data = node->data;
  if (node->next == node) {
    *list = nullptr;
  } else {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    // Removing the head passes that role to its successor.
    if (*list == node) *list = node->next;
  }
  delete node;
  return data;
}

}  // namespace

void *queue_insert(queue_node **list, void *data, int mode) {
  // Before the head is also after the tail, so the same link serves both modes; QUEUE_HEAD merely
  // moves the list pointer back onto the new node.
  queue_node *node = link_before(list, *list, data);
  if (node == nullptr) return nullptr;
  if (mode == QUEUE_HEAD) *list = node;
  return data;
}

void *queue_insert_sorted(queue_node **list, void *data, queue_compare compare) {
  queue_node *head = *list;
  if (head == nullptr) return link_before(list, nullptr, data) ? data : nullptr;
  queue_node *at = head;
  bool stopped = false;
  do {
    // Strictly less, so equal data are passed over: adding 3 to 1, 3, 5 stops at 5. Adding 0 stops
    // at the head and replaces it, while adding 9 goes full circle and lands at the tail.
    if (compare(data, at->data) < 0) {
      stopped = true;
      break;
    }
    at = at->next;
  } while (at != head);
  // Not stopped: `at` is the head again and the node goes before it, at the tail.
  bool new_head = stopped && at == head;
  queue_node *node = link_before(list, at, data);
  if (node == nullptr) return nullptr;
  if (new_head) *list = node;
  return data;
}

void *queue_remove(queue_node **list, int mode) {
  if (*list == nullptr) return nullptr;
  return unlink_node(list, mode == QUEUE_HEAD ? *list : (*list)->prev);
}

void *queue_remove_match(queue_node **list, const void *key, queue_compare compare) {
  queue_node *node = queue_find_node(*list, key, compare);
  return node ? unlink_node(list, node) : nullptr;
}

queue_node *queue_find_node(queue_node *list, const void *key, queue_compare compare) {
  if (list == nullptr) return nullptr;
  queue_node *node = list;
  do {
    if (compare(key, node->data) == 0) return node;
    node = node->next;
  } while (node != list);
  return nullptr;
}

void *queue_find(queue_node *list, const void *key, queue_compare compare) {
  queue_node *node = queue_find_node(list, key, compare);
  return node ? node->data : nullptr;
}

void *queue_get(queue_node *list, queue_node **cursor, int mode) {
  if (list == nullptr) return nullptr;
  switch (mode) {
    case QUEUE_GET_TAIL:
      return list->prev->data;
    case QUEUE_GET_HEAD:
      return list->data;
    // The two node modes return the queue_node itself, not its data, through the same void
    // pointer.
    case QUEUE_GET_HEAD_NODE:
      return list;
    case QUEUE_GET_TAIL_NODE:
      return list->prev;
    case QUEUE_GET_NEXT:
    case QUEUE_GET_PREV: {
      if (cursor == nullptr || *cursor == nullptr) return nullptr;
      queue_node *node = *cursor;
      bool forward = mode == QUEUE_GET_NEXT;
      queue_node *step = forward ? node->next : node->prev;
      // The walk has come round when it would start again where it began.
      queue_node *start = forward ? list : list->prev;
      *cursor = (step == start || step == node) ? nullptr : step;
      return node->data;
    }
    default:
      return nullptr;
  }
}

void queue_for_each(queue_node *list, void (*fn)(void *data)) {
  if (list == nullptr) return;
  queue_node *node = list;
  do {
    // Read before fn runs, so fn may unlink the node being visited, except the head, which the
    // loop needs as its end mark.
    queue_node *next = node->next;
    fn(node->data);
    node = next;
  } while (node != list);
}

}  // namespace rt
