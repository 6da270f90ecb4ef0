// asio's own implementation, compiled once for the whole bridge rather than inline in every
// file that uses the event loop.
#include <asio/impl/src.hpp>
