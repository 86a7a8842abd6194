/*
 * Implements the two intrusive lists declared alongside. LList code never tests for list ends,
 * because the head and tail markers overlay the list's own words, so every linked node has
 * neighbours to write into. An empty list has head at the tail marker and tailpred at the head
 * marker. The Safe forms take a null next to mean unlinked, so a node may be re-added from another
 * list. The struct_list functions test for null ends instead and keep a 16-bit count.
 */
#include "LList.h"

#include <cstddef>

static_assert(offsetof(LNode, next) == 0 && offsetof(LNode, prev) == sizeof(void*),
              "a node is next, then prev");
// The tail marker's prev field must land on tailpred and its next on tail, or writes through the
// marker would corrupt the list.
static_assert(offsetof(LList, tail) == sizeof(void*) &&
                  offsetof(LList, tailpred) == 2 * sizeof(void*),
              "the list's words double as its two end markers");

namespace {
// No null checks: a linked node's neighbours are real nodes or markers, and writing a marker's
// link updates head or tailpred.
void unlink(LNode* node) {
    node->next->prev = node->prev;
    node->prev->next = node->next;
}
} // namespace

void LNode::SafeInit() {
    next = prev = nullptr;
}

void LNode::Remove() {
    unlink(this);
}

void LNode::SafeRemove() {
    if (next) {
        unlink(this);
        next = prev = nullptr;
    }
}

void LNode::SafeDestruct() {
    if (next) unlink(this);
}

LNode* LNode::Succ() const {
    // The tail marker's next is null, so the last real node gets null here; an unlinked node gets
    // null too.
    return next && next->next ? next : nullptr;
}

void LList::Init() {
    head = TailMarker();
    tail = nullptr;
    tailpred = HeadMarker();
}

void LList::AddHead(LNode* node) {
    node->next = head;
    node->prev = HeadMarker();
    // On an empty list head is the tail marker, so this write sets tailpred and the new node is
    // also the last.
    head->prev = node;
    head = node;
}

void LList::SafeAddHead(LNode* node) {
    if (node->next) unlink(node);
    AddHead(node);
}

void LList::AddTail(LNode* node) {
    node->next = TailMarker();
    node->prev = tailpred;
    tailpred->next = node;
    tailpred = node;
}

void LList::SafeAddTail(LNode* node) {
    if (node->next) unlink(node);
    AddTail(node);
}

LNode* LList::RemHead() {
    LNode* node = head;
    // Only the tail marker has a null next, so an empty list gives null.
    if (!node->next) return nullptr;
    unlink(node);
    return node;
}

LNode* LList::SafeRemHead() {
    LNode* node = RemHead();
    if (node) node->next = node->prev = nullptr;
    return node;
}

LNode* LList::RemTail() {
    LNode* node = tailpred;
    // Only the head marker has a null prev, so an empty list gives null.
    if (!node->prev) return nullptr;
    unlink(node);
    return node;
}

LNode* LList::SafeRemTail() {
    LNode* node = RemTail();
    if (node) node->next = node->prev = nullptr;
    return node;
}

void LList::Insert(LNode* node, LNode* where) {
    node->next = where;
    node->prev = where->prev;
    where->prev->next = node;
    where->prev = node;
}

void LList::SafeInsert(LNode* node, LNode* where) {
    if (node->next) unlink(node);
    Insert(node, where);
}

void LList::Append(LList& other) {
    if (other.IsEmpty()) return;
    LNode* first = other.head;
    LNode* last = other.tailpred;
    tailpred->next = first;
    first->prev = tailpred;
    last->next = TailMarker();
    tailpred = last;
    // The other list's head and tailpred still point at the moved nodes, so it must be reset.
    other.Init();
}

int LList::CountElements() const {
    int n = 0;
    for (const LNode* node = head; node->next; node = node->next)
        ++n;
    return n;
}

void LList::SafeDestruct() {
    LNode* node = head;
    while (node->next) {
        LNode* next = node->next;
        node->next = node->prev = nullptr;
        node = next;
    }
}

void initl(struct_list* list) {
    list->first = list->last = nullptr;
    list->count = 0;
}

void appkl(struct_knot* knot, struct_list* list) {
    knot->prev = list->last;
    knot->next = nullptr;
    if (list->last)
        list->last->next = knot;
    else
        list->first = knot;
    list->last = knot;
    ++list->count;
}

void inskl(struct_knot* knot, struct_knot* where, struct_list* list) {
    knot->prev = where->prev;
    knot->next = where;
    where->prev = knot;
    // A null prev means where was first, so the new knot becomes first.
    if (knot->prev)
        knot->prev->next = knot;
    else
        list->first = knot;
    ++list->count;
}

void remkl(const struct_knot* knot, struct_list* list) {
    if (knot->prev)
        knot->prev->next = knot->next;
    else
        list->first = knot->next;
    if (knot->next)
        knot->next->prev = knot->prev;
    else
        list->last = knot->prev;
    // The removed knot keeps its own links.
    --list->count;
}

struct_knot* getf(struct_list* list) {
    struct_knot* knot = list->first;
    if (knot) remkl(knot, list);
    return knot;
}

void appll(struct_list* source, struct_list* destination) {
    if (!source->first) return;
    if (destination->last) {
        destination->last->next = source->first;
        source->first->prev = destination->last;
    } else {
        destination->first = source->first;
    }
    destination->last = source->last;
    destination->count = static_cast<unsigned short>(destination->count + source->count);
    // Resetting source stops it from still pointing at knots it no longer owns.
    initl(source);
}
