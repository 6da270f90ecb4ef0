// asio's own implementation, compiled once for the whole bridge rather than inline in every
// file that uses the event loop, with its TLS streams.
#include <asio/impl/src.hpp>
#include <asio/ssl/impl/src.hpp>
