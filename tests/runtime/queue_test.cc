/*
 * Checks a circular doubly linked list of pointers to the caller's data: inserting at the ends or
 * in order, stepping both ways, searching and removing. A list is a pointer to its head node and
 * null when empty; inserting and removing take its address because the head may change. The items
 * live on each test's stack while the nodes belong to the list, so a test that leaves nodes behind
 * calls drain before it ends.
 */
#include "runtime/queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Item {
  int key;
  char tag;
};

// Compares instead of subtracting, since a difference of two ints can overflow and give the wrong
// sign.
int by_key(const void *a, const void *b) {
  int x = static_cast<const Item *>(a)->key, y = static_cast<const Item *>(b)->key;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Matches by address, so removal hits exactly the given item even if another has the same key.
int same_item(const void *a, const void *b) { return a == b ? 0 : 1; }

// "k tag" of every node from the head, by forward steps.
std::string walk(rt::queue_node *list, int mode = rt::QUEUE_GET_NEXT) {
  // The cursor starts at the head for forward steps and at the tail for backward ones. A step
  // returns the data at the cursor and moves it on; null ends the walk, although the nodes form a
  // ring.
  rt::queue_node *cursor = static_cast<rt::queue_node *>(rt::queue_get(
      list, nullptr,
      mode == rt::QUEUE_GET_NEXT ? rt::QUEUE_GET_HEAD_NODE : rt::QUEUE_GET_TAIL_NODE));
  std::string out;
  while (void *d = rt::queue_get(list, &cursor, mode)) {
    auto *it = static_cast<Item *>(d);
    out += std::to_string(it->key) + it->tag + " ";
  }
  return out;
}

void drain(rt::queue_node **list) {
  // Stops at the first null result, which means an empty list as long as no node holds a null data
  // pointer.
  while (rt::queue_remove(list, rt::QUEUE_HEAD)) {
  }
}

TEST(Queue, InsertAtTailOrHead) {
  Item a{1, 'a'}, b{2, 'b'}, c{3, 'c'};
  rt::queue_node *list = nullptr;
  EXPECT_EQ(rt::queue_insert(&list, &a, rt::QUEUE_TAIL), &a);
  ASSERT_EQ(list->next, list);  // one node: both links to itself
  ASSERT_EQ(list->prev, list);
  rt::queue_insert(&list, &b, rt::QUEUE_TAIL);
  rt::queue_insert(&list, &c, rt::QUEUE_HEAD);
  EXPECT_EQ(walk(list), "3c 1a 2b ");
  EXPECT_EQ(walk(list, rt::QUEUE_GET_PREV), "2b 1a 3c ");
  EXPECT_EQ(rt::queue_get(list, nullptr, rt::QUEUE_GET_HEAD), &c);
  EXPECT_EQ(rt::queue_get(list, nullptr, rt::QUEUE_GET_TAIL), &b);
  EXPECT_EQ(rt::queue_get(list, nullptr, 7), nullptr);
  EXPECT_EQ(rt::queue_get(nullptr, nullptr, rt::QUEUE_GET_HEAD), nullptr);
  drain(&list);
}

// An equal key goes behind those already there, so 5c follows 5a and 9f becomes the new tail,
// while 1e replaces the head. The backward walk checks the prev links, which a forward walk would
// not notice.
TEST(Queue, SortedInsertKeepsEqualKeysInInsertionOrder) {
  Item items[] = {{5, 'a'}, {3, 'b'}, {5, 'c'}, {9, 'd'}, {1, 'e'}, {9, 'f'}};
  rt::queue_node *list = nullptr;
  for (Item &it : items) EXPECT_EQ(rt::queue_insert_sorted(&list, &it, by_key), &it);
  EXPECT_EQ(walk(list), "1e 3b 5a 5c 9d 9f ");
  EXPECT_EQ(walk(list, rt::QUEUE_GET_PREV), "9f 9d 5c 5a 3b 1e ");
  drain(&list);
}

TEST(Queue, RemoveHeadOrTail) {
  Item a{1, 'a'}, b{2, 'b'}, c{3, 'c'};
  // Taking the sole node must work with each of these modes, 0 included, and must reset the list
  // pointer to null, so that a further removal returns null.
  for (int mode : {rt::QUEUE_HEAD, rt::QUEUE_TAIL, 0}) {
    rt::queue_node *list = nullptr;
    rt::queue_insert(&list, &a, rt::QUEUE_TAIL);
    EXPECT_EQ(rt::queue_remove(&list, mode), &a) << mode;
    EXPECT_EQ(list, nullptr) << mode;
    EXPECT_EQ(rt::queue_remove(&list, mode), nullptr) << mode;
  }
  rt::queue_node *list = nullptr;
  for (Item *it : {&a, &b, &c}) rt::queue_insert(&list, it, rt::QUEUE_TAIL);
  EXPECT_EQ(rt::queue_remove(&list, rt::QUEUE_HEAD), &a);
  EXPECT_EQ(rt::queue_remove(&list, rt::QUEUE_TAIL), &c);
  EXPECT_EQ(walk(list), "2b ");
  drain(&list);
}

TEST(Queue, FindAndRemoveMatch) {
  Item items[] = {{1, 'a'}, {2, 'b'}, {2, 'c'}};
  rt::queue_node *list = nullptr;
  for (Item &it : items) rt::queue_insert(&list, &it, rt::QUEUE_TAIL);
  // by_key ignores the tag, so this key matches both b and c. Searching and removing take the
  // first from the head, and c stays.
  Item key{2, '?'};
  EXPECT_EQ(rt::queue_find(list, &key, by_key), &items[1]);
  EXPECT_EQ(rt::queue_find_node(list, &key, by_key)->data, &items[1]);
  EXPECT_EQ(rt::queue_remove_match(&list, &key, by_key), &items[1]);
  EXPECT_EQ(walk(list), "1a 2c ");
  Item none{7, '?'};
  EXPECT_EQ(rt::queue_find(list, &none, by_key), nullptr);
  EXPECT_EQ(rt::queue_remove_match(&list, &none, by_key), nullptr);
  drain(&list);
}

// The cursor has already moved past the returned item, so removing that item's node must not
// disturb the next step. Dropping the head also changes list, which is why the current pointer is
// passed again on each call. With -1 every item is removed and the list ends as null.
TEST(Queue, RemovingWhatAWalkJustReturnedKeepsTheWalk) {
  // Remove the head, a middle node and the tail while walking forward.
  for (int drop : {0, 1, 3, -1}) {
    Item items[] = {{0, 'a'}, {1, 'b'}, {2, 'c'}, {3, 'd'}};
    rt::queue_node *list = nullptr;
    for (Item &it : items) rt::queue_insert(&list, &it, rt::QUEUE_TAIL);
    rt::queue_node *cursor = list;
    std::string seen;
    while (void *d = rt::queue_get(list, &cursor, rt::QUEUE_GET_NEXT)) {
      auto *it = static_cast<Item *>(d);
      seen += it->tag;
      if (drop < 0 || it->key == drop) rt::queue_remove_match(&list, it, same_item);
    }
    EXPECT_EQ(seen, "abcd") << drop;
    if (drop < 0) {
      EXPECT_EQ(list, nullptr);
    }
    drain(&list);
  }
}

TEST(Queue, ForEachFromTheHead) {
  Item items[] = {{1, 'a'}, {2, 'b'}, {3, 'c'}};
  rt::queue_node *list = nullptr;
  for (Item &it : items) rt::queue_insert(&list, &it, rt::QUEUE_TAIL);
  // A lambda converts to a plain function pointer only without captures, so the callback needs a
  // static string. It is cleared because it would keep its text if the test were repeated.
  static std::string seen;
  seen.clear();
  rt::queue_for_each(list, [](void *d) { seen += static_cast<Item *>(d)->tag; });
  EXPECT_EQ(seen, "abc");
  rt::queue_for_each(nullptr, [](void *) { seen += '!'; });
  EXPECT_EQ(seen, "abc");
  drain(&list);
}

}  // namespace
