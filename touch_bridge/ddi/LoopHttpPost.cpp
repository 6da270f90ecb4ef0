#include "ddi/LoopHttpPost.h"

#include <asio/error.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <curl/curl.h>

#include <map>
#include <memory>
#include <system_error>

namespace bridge::ddi {
namespace {

// One socket of the transfer as the loop watches it; the descriptor is curl's and is released,
// never closed, when curl lets go of it.
struct SocketWatch {
    explicit SocketWatch(asio::any_io_executor executor, curl_socket_t socket) : descriptor(executor, socket) {}
    ~SocketWatch() { descriptor.release(); }
    asio::posix::stream_descriptor descriptor;
    int wanted = 0;
    bool readArmed = false;
    bool writeArmed = false;
};

// The transfer's state, shared with every wait the loop holds for it: a wait that completes
// after the transfer ended finds `ended` set and does nothing.
struct Transfer : std::enable_shared_from_this<Transfer> {
    explicit Transfer(asio::any_io_executor executor)
        : executor(executor), curlTimer(executor), idle(executor), done(executor)
    {
        done.expires_at(asio::steady_timer::time_point::max());
    }

    void act(curl_socket_t socket, int events)
    {
        if (ended)
            return;
        int running = 0;
        curl_multi_socket_action(multi, socket, events, &running);
        CURLMsg* message = nullptr;
        int left = 0;
        while ((message = curl_multi_info_read(multi, &left)) != nullptr) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                finished = true;
                done.cancel();
            }
        }
        if (!finished)
            armAll();
    }

    void arm(curl_socket_t socket, SocketWatch& watch)
    {
        auto self = shared_from_this();
        if ((watch.wanted & CURL_POLL_IN) && !watch.readArmed) {
            watch.readArmed = true;
            watch.descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                        [self, socket](const std::error_code& error) {
                                            self->fired(socket, CURL_CSELECT_IN, error, &SocketWatch::readArmed);
                                        });
        }
        if ((watch.wanted & CURL_POLL_OUT) && !watch.writeArmed) {
            watch.writeArmed = true;
            watch.descriptor.async_wait(asio::posix::stream_descriptor::wait_write,
                                        [self, socket](const std::error_code& error) {
                                            self->fired(socket, CURL_CSELECT_OUT, error, &SocketWatch::writeArmed);
                                        });
        }
    }

    void armAll()
    {
        for (auto& [socket, watch] : sockets)
            arm(socket, *watch);
    }

    void fired(curl_socket_t socket, int events, const std::error_code& error, bool SocketWatch::*armed)
    {
        const auto found = sockets.find(socket);
        if (found != sockets.end())
            found->second.get()->*armed = false;
        if (error || ended || found == sockets.end())
            return;
        act(socket, events);
    }

    static int onSocket(CURL*, curl_socket_t socket, int what, void* user, void*)
    {
        auto* transfer = static_cast<Transfer*>(user);
        if (what == CURL_POLL_REMOVE) {
            transfer->sockets.erase(socket);
            return 0;
        }
        auto& watch = transfer->sockets[socket];
        if (!watch)
            watch = std::make_unique<SocketWatch>(transfer->executor, socket);
        watch->wanted = what;
        // The waits are armed once curl's action returns; a wait cannot start inside curl's call.
        return 0;
    }

    static int onTimer(CURLM*, long milliseconds, void* user)
    {
        auto* transfer = static_cast<Transfer*>(user);
        transfer->curlTimer.cancel();
        if (milliseconds < 0 || transfer->ended)
            return 0;
        transfer->curlTimer.expires_after(std::chrono::milliseconds(milliseconds));
        transfer->curlTimer.async_wait([self = transfer->shared_from_this()](const std::error_code& error) {
            if (!error)
                self->act(CURL_SOCKET_TIMEOUT, 0);
        });
        return 0;
    }

    // No byte either way within `limit` ends the transfer as a time-out.
    void armIdle(std::chrono::milliseconds limit)
    {
        idle.expires_after(limit);
        idle.async_wait([self = shared_from_this()](const std::error_code& error) {
            if (error || self->ended || self->finished)
                return;
            self->result = CURLE_OPERATION_TIMEDOUT;
            self->idleExpired = true;
            self->finished = true;
            self->done.cancel();
        });
    }

    static int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
    {
        auto* transfer = static_cast<Transfer*>(user);
        if (downloaded != transfer->downloaded || uploaded != transfer->uploaded) {
            transfer->downloaded = downloaded;
            transfer->uploaded = uploaded;
            if (!transfer->ended && !transfer->finished)
                transfer->armIdle(transfer->readTimeout);
        }
        return 0;
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* transfer = static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        if (transfer->response.body.size() + bytes > transfer->limit) {
            transfer->tooLarge = true;
            return 0;
        }
        transfer->response.body.append(data, bytes);
        return bytes;
    }

    void takeDown()
    {
        ended = true;
        curlTimer.cancel();
        idle.cancel();
        if (multi != nullptr && easy != nullptr)
            curl_multi_remove_handle(multi, easy);
        sockets.clear();
        if (easy != nullptr)
            curl_easy_cleanup(easy);
        if (multi != nullptr)
            curl_multi_cleanup(multi);
        if (headers != nullptr)
            curl_slist_free_all(headers);
        easy = nullptr;
        multi = nullptr;
        headers = nullptr;
    }

    asio::any_io_executor executor;
    asio::steady_timer curlTimer;
    asio::steady_timer idle;
    asio::steady_timer done;
    std::chrono::milliseconds readTimeout{0};
    curl_off_t downloaded = 0;
    curl_off_t uploaded = 0;
    bool idleExpired = false;
    std::map<curl_socket_t, std::unique_ptr<SocketWatch>> sockets;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::size_t limit = 0;
    HttpPostResponse response;
    CURLcode result = CURLE_OK;
    bool finished = false;
    bool tooLarge = false;
    bool ended = false;
};

[[noreturn]] void transportFailure(CURLcode code, const char* detail)
{
    const std::string text = detail != nullptr && *detail != '\0' ? detail : curl_easy_strerror(code);
    if (code == CURLE_OPERATION_TIMEDOUT)
        throw HttpTransportError("operation_timed_out", text);
    throw HttpTransportError("curl_error_" + std::to_string(static_cast<int>(code)), text);
}

} // namespace

asio::awaitable<HttpPostResponse> httpPostOnLoop(const HttpPostRequest& request)
{
    initialiseCurl();
    auto transfer = std::make_shared<Transfer>(co_await asio::this_coro::executor);
    struct TakeDown {
        Transfer& transfer;
        ~TakeDown() { transfer.takeDown(); }
    } takeDown{*transfer};

    transfer->limit = request.maxResponseBytes;
    transfer->multi = curl_multi_init();
    transfer->easy = curl_easy_init();
    if (transfer->multi == nullptr || transfer->easy == nullptr)
        throw HttpTransportError("curl_unavailable", "libcurl could not make a transfer");
    for (const std::string& header : request.headers)
        transfer->headers = curl_slist_append(transfer->headers, header.c_str());

    CURL* easy = transfer->easy;
    std::string detail(CURL_ERROR_SIZE, '\0');
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
    // The read limit is the loop's own timer, re-armed whenever a byte moves either way.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, transfer.get());
    transfer->readTimeout = request.readTimeout;
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, detail.data());
    if (!request.caFile.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, request.caFile.c_str());
    curl_multi_setopt(transfer->multi, CURLMOPT_SOCKETFUNCTION, &Transfer::onSocket);
    curl_multi_setopt(transfer->multi, CURLMOPT_SOCKETDATA, transfer.get());
    curl_multi_setopt(transfer->multi, CURLMOPT_TIMERFUNCTION, &Transfer::onTimer);
    curl_multi_setopt(transfer->multi, CURLMOPT_TIMERDATA, transfer.get());
    if (curl_multi_add_handle(transfer->multi, easy) != CURLM_OK)
        throw HttpTransportError("curl_unavailable", "libcurl could not start the transfer");
    transfer->armIdle(request.connectTimeout + request.readTimeout);

    std::error_code waited;
    co_await transfer->done.async_wait(asio::redirect_error(asio::use_awaitable, waited));
    if (!transfer->finished)
        throw std::system_error(asio::error::operation_aborted);
    if (transfer->tooLarge)
        throw HttpTransportError("ResponseTooLarge", "TSS response exceeds the size limit");
    if (transfer->idleExpired)
        throw HttpTransportError("operation_timed_out", "No byte moved within the read limit");
    if (transfer->result != CURLE_OK)
        transportFailure(transfer->result, detail.c_str());
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &transfer->response.status);
    co_return std::move(transfer->response);
}

} // namespace bridge::ddi
