#pragma once
// Intrusive lists without allocation or locking.
//
// LList/LNode: a list of plain-pointer nodes with two built-in end markers.
// The list's three words (head, tail = null, tail predecessor) read as two
// nodes: the head marker at the list's own address (next = first node,
// prev = null) and the tail marker at the tail word (next = null, prev =
// last node). So every real node has real neighbours, and a walk along next
// links ends at the node whose next is null.
//
// TList<T>: the same list, typed for nodes of T (derived from LNode).
//
// struct_list/struct_knot: a counted list of plain pointers, null-ended.

// Nodes are also read through the list's own words; may_alias keeps the
// optimiser from assuming those accesses cannot overlap.
struct __attribute__((__may_alias__)) LNode {
    LNode* next = nullptr;
    LNode* prev = nullptr;

    // Both links null (the node reads as unlinked).
    void SafeInit();
    // Unlinks the node; its own links stay.
    void Remove();
    // When linked: unlinks and clears both links.
    void SafeRemove();
    // When linked: unlinks; the links stay.
    void SafeDestruct();
    bool IsLinked() const { return next != nullptr; }
    // The following real node, or null at the end.
    LNode* Succ() const;
};

struct LList {
    LNode* head;
    LNode* tail; // always null
    LNode* tailpred;

    LList() { Init(); }
    LList(const LList&) = delete;
    LList& operator=(const LList&) = delete;

    void Init();
    void AddHead(LNode* node);
    void SafeAddHead(LNode* node);
    void AddTail(LNode* node);
    void SafeAddTail(LNode* node);
    // The first (last) node unlinked with its links left as they were, or
    // null for an empty list; the Safe forms clear the node's links.
    LNode* RemHead();
    LNode* SafeRemHead();
    LNode* RemTail();
    LNode* SafeRemTail();
    // Links node in front of where.
    static void Insert(LNode* node, LNode* where);
    static void SafeInsert(LNode* node, LNode* where);
    // Moves all nodes of other behind this list's last one; other ends empty.
    void Append(LList& other);
    int CountElements() const;
    // Clears the links of every node; the list must be initialised again.
    void SafeDestruct();

    bool IsEmpty() const { return head->next == nullptr; }
    // The first (last) real node, or null.
    LNode* First() const { return IsEmpty() ? nullptr : head; }
    LNode* Last() const { return IsEmpty() ? nullptr : tailpred; }
    LNode* HeadMarker() { return reinterpret_cast<LNode*>(&head); }
    LNode* TailMarker() { return reinterpret_cast<LNode*>(&tail); }
};

// The typed form of LList: a list of T, where T derives from LNode. The
// list holds plain pointers to nodes that live elsewhere.
template <class T> struct TList : LList {
    void AddHead(T* node) { LList::AddHead(node); }
    void SafeAddHead(T* node) { LList::SafeAddHead(node); }
    void AddTail(T* node) { LList::AddTail(node); }
    void SafeAddTail(T* node) { LList::SafeAddTail(node); }
    T* RemHead() { return static_cast<T*>(LList::RemHead()); }
    T* SafeRemHead() { return static_cast<T*>(LList::SafeRemHead()); }
    T* RemTail() { return static_cast<T*>(LList::RemTail()); }
    T* SafeRemTail() { return static_cast<T*>(LList::SafeRemTail()); }
    T* First() const { return static_cast<T*>(LList::First()); }
    T* Last() const { return static_cast<T*>(LList::Last()); }
    // The node after node in its list, or null at the end.
    static T* Next(const T* node) { return static_cast<T*>(node->Succ()); }
};

struct struct_knot {
    struct_knot* prev;
    struct_knot* next;
};

struct struct_list {
    struct_knot* first;
    struct_knot* last;
    unsigned short count; // 16 bits: wraps after 65535 knots
};

void initl(struct_list* list);
void appkl(struct_knot* knot, struct_list* list);
void inskl(struct_knot* knot, struct_knot* where, struct_list* list);
void remkl(const struct_knot* knot, struct_list* list);
struct_knot* getf(struct_list* list);
void appll(struct_list* source, struct_list* destination);
