// Checked component look-ups for tests: a fixture or test that reaches for a component its world
// should have gets it by reference, and a missing one fails the test with its type's name instead
// of dereferencing null.
#pragma once

#include <stdexcept>
#include <string>
#include <typeinfo>

namespace lk::test {

/// The first T on `owner` (a SceneObject, or a Component for its object). Throws when there is none.
template <class T, class Owner>
T& Require(const Owner& owner) {
  T* found = owner.template GetComponent<T>();
  if (!found) throw std::logic_error(std::string("no component ") + typeid(T).name() + " where the test expects one");
  return *found;
}

/// `p`'s target; throws for a null pointer, naming `what`.
template <class P>
auto& Deref(const P& p, const char* what) {
  if (!p) throw std::logic_error(std::string("missing ") + what);
  return *p;
}

}  // namespace lk::test
