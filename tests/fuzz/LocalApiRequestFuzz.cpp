// The local API's request framing, head parsing and common checks over arbitrary bytes: every
// input either waits for more or ends in an answer the API can give, and nothing crashes.
#include "localapi/HttpRequestReader.h"
#include "localapi/RequestChecks.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray received(reinterpret_cast<const char*>(data), qsizetype(size));
    const localapi::ReadOutcome outcome = localapi::readRequest(received);
    if (outcome.kind != localapi::ReadOutcome::Kind::Complete)
        return 0;
    if (outcome.length <= 0 || outcome.length > received.size())
        std::abort();
    const localapi::RequestHead head = localapi::parseRequest(received.first(outcome.length));
    const localapi::CheckedRequest checked = localapi::checkRequest(head, QByteArrayView("0123456789abcdef"));
    switch (checked.refusal) {
    case 0:
    case 400:
    case 401:
        break;
    default:
        std::abort();
    }
    if (checked.refusal != 0 && checked.error.isEmpty())
        std::abort();
    return 0;
}
