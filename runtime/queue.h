// The circular, doubly linked list that holds every collection of the library, the agents and
// the peer manager.
//
// A list is one word, a pointer to its head node (null when empty); the head's previous node is
// the tail. Nodes are owned by the list, the data they point at is not. Ordering and matching
// use a caller's comparison: compare(key or new data, node data) is 0 for a match, negative when
// the first sorts before the second, positive after. A list is used by one thread at a time.
#pragma once

namespace rt {

struct queue_node {
  queue_node *next;
  queue_node *prev;
  void *data;
};

using queue_compare = int (*)(const void *key, const void *data);

// Modes of queue_insert and queue_remove.
inline constexpr int QUEUE_TAIL = 1;
inline constexpr int QUEUE_HEAD = 2;

// Modes of queue_get.
inline constexpr int QUEUE_GET_TAIL = 1;       // the tail's data
inline constexpr int QUEUE_GET_HEAD = 2;       // the head's data
inline constexpr int QUEUE_GET_NEXT = 3;       // forward step of a cursor started at the head
inline constexpr int QUEUE_GET_PREV = 4;       // backward step of a cursor started at the tail
inline constexpr int QUEUE_GET_HEAD_NODE = 5;  // the head node
inline constexpr int QUEUE_GET_TAIL_NODE = 6;  // the tail node

// Links data in as the new tail; with QUEUE_HEAD it becomes the head instead. The data, or null
// when no node could be allocated.
void *queue_insert(queue_node **list, void *data, int mode);

// Inserts before the first node for which compare(data, node data) < 0, else at the tail; equal
// data keep their insertion order. The data, or null when no node could be allocated.
void *queue_insert_sorted(queue_node **list, void *data, queue_compare compare);

// Removes the head (QUEUE_HEAD) or the tail (any other mode) and returns its data; null when
// the list is empty.
void *queue_remove(queue_node **list, int mode);

// Removes the first node for which compare(key, data) == 0; its data, or null.
void *queue_remove_match(queue_node **list, const void *key, queue_compare compare);

queue_node *queue_find_node(queue_node *list, const void *key, queue_compare compare);
void *queue_find(queue_node *list, const void *key, queue_compare compare);

// One of the QUEUE_GET_* modes; null for an empty list or an unknown mode. The stepping modes
// return the data of *cursor and move it on, setting it to null once the walk has come round;
// a null cursor returns null. Removing the data just returned does not disturb the walk.
void *queue_get(queue_node *list, queue_node **cursor, int mode);

// Calls fn with the data of every node, from the head.
void queue_for_each(queue_node *list, void (*fn)(void *data));

}  // namespace rt
