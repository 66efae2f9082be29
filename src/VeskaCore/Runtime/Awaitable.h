#pragma once

// The coroutine return type of every asynchronous operation, declared without pulling Asio in: interfaces
// that pure logic includes (the clock, the transport contract) name Awaitable<T> in their declarations, and
// only the translation units that define or await such operations include <asio/awaitable.hpp>
// (Runtime/Task.h checks that the two spellings are the same type).

namespace asio {
class any_io_executor;
template <typename T, typename Executor>
class awaitable;
}  // namespace asio

namespace veska {

template <typename T>
using Awaitable = asio::awaitable<T, asio::any_io_executor>;

}  // namespace veska
