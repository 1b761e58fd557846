// Archives for check_archive_symbols.sh to judge. Each defines the forms the
// library's own archive has: the three operators, functions and variables
// of degree_prox::detail, a vtable, typeinfo and a thunk, a guard variable,
// and the standard library's templates instantiated. At most one FOREIGN_*
// macro adds a symbol the check must reject; NO_OPERATORS leaves the
// operators out.
#include <cstddef>
#include <string>
#include <vector>

namespace degree_prox {

#ifndef NO_OPERATORS
void degprox() {}
void flatprox() {}
void rankprox() {}
#endif

namespace detail {

int calls = 1;

std::vector<double> padded(int n) { return std::vector<double>(static_cast<std::size_t>(n) + 1); }

// A local static of an inline function, of dynamic initialization: it
// and its guard variable are external.
inline const std::string& label() {
  static const std::string text(padded(calls).size(), 'x');
  return text;
}
std::size_t label_length() { return label().size(); }

// The vtables and typeinfo of a class with a second base, whose override
// is reached from that base through a thunk.
struct First {
  virtual ~First();
  int first = 0;
};
struct Second {
  virtual ~Second();
  virtual int second() const;
};
struct Both : First, Second {
  int second() const override;
};
First::~First() = default;
Second::~Second() = default;
int Second::second() const { return 0; }
int Both::second() const { return 1; }

}  // namespace detail
}  // namespace degree_prox

#if defined(FOREIGN_FUNCTION)
void fill_target(int) {}
#elif defined(FOREIGN_VARIABLE)
int calls = 1;
#elif defined(FOREIGN_TEMPLATE)
// Weak, and demangled it starts with std::, as the instantiation's return
// type; the name itself is global.
template <class T>
std::vector<T> padded_vector(int n) {
  return std::vector<T>(static_cast<std::size_t>(n) + 1);
}
template std::vector<double> padded_vector<double>(int);
#elif defined(FOREIGN_CLASS)
// A global class's inline members, weak once instantiated.
template <class T>
struct DualSweep {
  T value{};
  T run() const { return value; }
};
template struct DualSweep<int>;
#endif
