#pragma once
// The personalization signing server's answer: "&"-separated NAME=VALUE fields, then
// "REQUEST_STRING=" and a property list that carries the ticket.
#include <string>
#include <string_view>
#include <vector>

namespace bridge::ddi {

inline constexpr char kImg4TicketKey[] = "ApImg4Ticket";

// The ticket: the first of `ticketKeys` whose value is non-empty data. STATUS 93 throws
// "developer_image_tss_unavailable", any other STATUS but 0 "developer_image_tss_rejected"
// (both BridgePrerequisiteError); an unsuccessful MESSAGE, no property list or no ticket throws a
// "TssResponseError" failure.
std::string ticketFromSigningAnswer(std::string_view body, const std::vector<std::string>& ticketKeys);

} // namespace bridge::ddi
