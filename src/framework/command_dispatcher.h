// The command dispatcher: one table of named commands, each with its argument
// specs in declared order, the thread it runs on, and its body.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/command_args.h"

namespace lq {

// Where a body runs. Bodies that wait on child processes run on a worker so
// that every other call (cancel above all) is delivered meanwhile.
enum class Runs { main_thread, worker };

// Settles one call. Called exactly once, possibly from a worker thread.
using Answer = std::function<void(Result<json>)>;

namespace detail {

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

template <class R>
json to_result_json(const R& value) {
  if constexpr (std::is_same_v<R, Unit>) {
    return nullptr;
  } else {
    return json(value);
  }
}

template <class Out>
Result<json> settle(Out&& out) {
  using O = std::decay_t<Out>;
  if constexpr (is_result<O>::value) {
    if (!out.ok()) return Err(out.error());
    return to_result_json(out.value());
  } else if constexpr (std::is_void_v<O>) {
    return json(nullptr);
  } else {
    return to_result_json(out);
  }
}

}  // namespace detail

class CommandTable {
 public:
  // A prepared call: the arguments are read, the body waits to run.
  using Job = std::function<Result<json>()>;

  template <class Body, class... Specs>
  void add(std::string name, Runs runs, Body body, Specs... specs) {
    entries_[std::move(name)] = Entry{
        runs, [body = std::move(body), specs...](const CommandCall& call) -> Result<Job> {
          return prepare(call, body, specs...);
        }};
  }

  bool has(std::string_view name) const { return entries_.find(std::string(name)) != entries_.end(); }
  std::vector<std::string> names() const;

  // Answers a known command exactly once and returns true; returns false,
  // answering nothing, when the name matches no command.
  bool dispatch(const CommandCall& call, Answer answer) const;

 private:
  struct Entry {
    Runs runs;
    std::function<Result<Job>(const CommandCall&)> prepare;
  };

  template <class Body, class... Specs>
  static Result<Job> prepare(const CommandCall& call, const Body& body, const Specs&... specs) {
    std::optional<std::string> failure;
    // Read in declared order; the first failing argument ends the call.
    [[maybe_unused]] auto read_one = [&](const auto& spec) {
      using T = typename std::decay_t<decltype(spec)>::type;
      if (failure) return std::optional<T>{};
      auto r = read_arg(call, spec);
      if (!r) {
        failure = r.error();
        return std::optional<T>{};
      }
      return std::optional<T>(std::move(r).value());
    };
    auto values = std::tuple<std::optional<typename Specs::type>...>{read_one(specs)...};
    if (failure) return Err(*failure);
    return Job([body, values = std::move(values)]() mutable -> Result<json> {
      return std::apply(
          [&](auto&... v) -> Result<json> {
            if constexpr (std::is_void_v<decltype(body(std::move(*v)...))>) {
              body(std::move(*v)...);
              return json(nullptr);
            } else {
              return detail::settle(body(std::move(*v)...));
            }
          },
          values);
    });
  }

  std::map<std::string, Entry, std::less<>> entries_;
};

// Whether a worker-thread body is still running; the program's exit then ends
// the process at once instead of tearing down what the worker may still use.
bool command_workers_running();

// "Command {name} not found"
std::string command_not_found(const std::string& name);

}  // namespace lq
