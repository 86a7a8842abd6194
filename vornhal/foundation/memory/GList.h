#pragma once
// GList: a doubly linked ring of counted nodes (GNode) closed by a guard
// node, with its iterator GListItor. Every link is a counted reference, so
// the ring keeps its nodes and the guard alive until destroy breaks it.
//
// Truth values are 16-bit: -1 for success, 0 for failure.

#include <cstdint>
#include <utility>

#include "AMem.h"

template <class T, class B = AMemB<T>, class A = AMem<T>, class U = AMemU<T>> class GList;
template <class T, class B = AMemB<T>, class A = AMem<T>, class U = AMemU<T>> class GListItor;

// Base class of list elements. T derives from it with GNode as its first
// base, so a node's block address is the T's address.
template <class T, class B = AMemB<T>, class A = AMem<T>, class U = AMemU<T>> class GNode {
  public:
    // Links refer to nodes or to a list's guard, which is a plain GNode.
    using Link = AMem<GNode>;

    GNode() noexcept = default;
    // A copy is a new node in no list.
    GNode(const GNode&) noexcept {}
    GNode& operator=(const GNode&) noexcept { return *this; }
    virtual ~GNode() {
        prev_.release();
        next_.release();
    }

    bool IsGuard() const noexcept { return guard_ != 0; }
    // In a list while both links are set.
    bool InList() const noexcept { return next_ && prev_; }
    // The neighbouring elements; empty at the ends and outside a list.
    AMem<T> Next() const { return element(next_); }
    AMem<T> Prev() const { return element(prev_); }

  private:
    friend class GList<T, B, A, U>;
    friend class GListItor<T, B, A, U>;

    static AMem<T> element(const Link& link) {
        if (!link || link->IsGuard()) return AMem<T>();
        AMem<T> out = AMem<T>::adopt(static_cast<T*>(link.get()));
        vx_block_add_ref(out.get());
        return out;
    }

    Link next_;
    Link prev_;
    int16_t guard_ = 0;
};

template <class T, class B, class A, class U> class GListItor {
  public:
    using Node = GNode<T, B, A, U>;

    GListItor() noexcept = default;
    // At the list's first node (null for an empty list).
    explicit GListItor(const GList<T, B, A, U>& list) : cur_(list.first_link()) {}
    // At the given node.
    explicit GListItor(const AMem<T>& node) : cur_(node) {}

    // To the next node; null past the last one (the guard is never visited).
    GListItor& operator++() {
        if (!cur_) return *this;
        typename Node::Link next = cur_->next_;
        if (!next || next->IsGuard())
            cur_.release();
        else
            cur_ = std::move(next);
        return *this;
    }

    bool Valid() const noexcept { return static_cast<bool>(cur_); }
    explicit operator bool() const noexcept { return Valid(); }
    T* operator->() const noexcept { return static_cast<T*>(cur_.get()); }
    T& operator*() const noexcept { return *static_cast<T*>(cur_.get()); }
    T* get() const noexcept { return static_cast<T*>(cur_.get()); }
    // The current node as a counted reference (empty past the end).
    AMem<T> Current() const { return Node::element(cur_); }

  private:
    friend class GList<T, B, A, U>;
    typename Node::Link cur_;
};

template <class T, class B, class A, class U> class GList {
  public:
    using Node = GNode<T, B, A, U>;
    using Link = typename Node::Link;

    // Every list has its guard from construction on.
    GList() {
        destroy();
        create_guard_if_requiredU();
    }
    // Breaks the ring, so nodes nobody else holds are freed with the list.
    ~GList() { destroy(); }
    GList(const GList&) = delete;
    GList& operator=(const GList&) = delete;

    // The guard, made when the list has none (empty when no memory is left).
    Link create_guard_if_requiredU() {
        if (!guard_) {
            Link g = Link::New();
            if (!g) return Link();
            g->guard_ = -1;
            g->next_ = g;
            g->prev_ = g;
            guard_ = std::move(g);
        }
        return guard_;
    }

    // The first node, or empty.
    AMem<T> First() const { return Node::element(first_link()); }

    short AddFirst(const AMem<T>& node) {
        if (!node) return 0;
        Link guard = create_guard_if_requiredU();
        if (!guard || !guard->next_) return 0;
        Link n(node);
        Link old_first = guard->next_;
        guard->next_ = n;
        old_first->prev_ = n;
        n->next_ = old_first;
        n->prev_ = guard;
        ++count_;
        return -1;
    }

    // Unlinks the iterator's node (which must belong to this list and not be
    // the guard; neither is checked). The iterator keeps the node.
    short Remove(const GListItor<T, B, A, U>& it) {
        if (count_ < 1 || !it.cur_) return 0;
        Node* node = it.cur_.get();
        if (!node->next_ || !node->prev_) return 0;
        Link next = node->next_;
        Link prev = node->prev_;
        next->prev_ = prev;
        prev->next_ = next;
        node->next_.release();
        node->prev_.release();
        --count_;
        return -1;
    }

    // Unlinks and returns the last node; empty when there is none.
    AMem<T> RemLast() {
        if (count_ < 1 || !guard_) return AMem<T>();
        Link last = guard_->prev_;
        if (!last || last == guard_) return AMem<T>();
        Link before = last->prev_;
        guard_->prev_ = before;
        before->next_ = guard_;
        last->next_.release();
        last->prev_.release();
        --count_;
        return Node::element(last);
    }

    // Breaks the ring link by link and drops the guard; count 0. Nodes held
    // by nobody else are destroyed as their last link goes.
    void destroy() {
        Link cur = guard_;
        while (cur) {
            cur->prev_.release();
            Link next = std::move(cur->next_);
            cur = std::move(next);
        }
        guard_.release();
        count_ = 0;
    }

    int64_t count() const noexcept { return count_; }
    const Link& guard() const noexcept { return guard_; }

  private:
    friend class GListItor<T, B, A, U>;
    Link first_link() const {
        if (!guard_ || !guard_->next_ || guard_->next_ == guard_) return Link();
        return guard_->next_;
    }

    Link guard_;
    int64_t count_ = 0;
};
