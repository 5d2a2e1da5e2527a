// A singly linked first-in first-out queue; the session's outgoing message
// queue. It takes no lock of its own: the caller serialises every call.
#pragma once

template <typename T>
class List {
public:
  List() = default;
  // Frees every node, head first.
  virtual ~List();

  List(const List&) = delete;
  List& operator=(const List&) = delete;

  // Appends a copy of value at the tail (walks from the head to find it).
  void pushBack(const T& value);
  // Puts a copy of value before the head.
  void pushFront(const T& value);
  // A copy of the head's value. The list must not be empty.
  T front() const;
  // Removes the head; does nothing on an empty list.
  void popFront();

  int size() const { return count; }

private:
  struct Node {
    T value;
    Node* next;
  };

  Node* head = nullptr;
  int count = 0;
};

template <typename T>
List<T>::~List() {
  while (head != nullptr) {
    Node* next = head->next;
    delete head;
    head = next;
  }
}

template <typename T>
void List<T>::pushBack(const T& value) {
  if (count == 0) {
    pushFront(value);
    return;
  }
  Node* last = head;
  while (last->next != nullptr) last = last->next;
  last->next = new Node{value, nullptr};
  ++count;
}

template <typename T>
void List<T>::pushFront(const T& value) {
  head = new Node{value, head};
  ++count;
}

template <typename T>
T List<T>::front() const {
  return head->value;
}

template <typename T>
void List<T>::popFront() {
  if (count <= 0) return;
  Node* old = head;
  head = head->next;
  delete old;
  --count;
}
