#include "async/Cancellation.h"

#include <asio/error.hpp>

#include <system_error>

namespace bridge {

bool isCancellation(const std::exception_ptr& failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const std::system_error& error) {
        return error.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

void throwCancelled()
{
    throw std::system_error(asio::error::operation_aborted);
}

} // namespace bridge
