// A stand-in for the bridge program in the control session's tests. In the folder named by
// TAVRIN_STANDIN_FOLDER it plays the script of its mode ("usb.script" for "--usb ...",
// "check-setup.script" for "--check-setup ...": one JSON step a line; "usb.<UDID>.script" first
// for "--usb --udid <UDID>" when the folder holds one) on its standard output,
// standard error and exit code, reads the session's input frames with the bridge's own frame
// decoders, and records its arguments, working folder, environment and every frame it decoded,
// one JSON line each (a frame's with the UDID it was started for), in "record.jsonl" there. Like the bridge it drops frames of a stale
// generation and acknowledges the first frame of each generation with "input_verified".
//
// Steps: {"out": text} writes the text and a line feed; {"raw": text} writes the text as it is;
// {"err": text} writes to standard error; {"sleep": ms}; {"frames": n} waits (10 s at most) until
// n frames were decoded; {"exit": code} ends at once. Flags before any step: {"stopReading": true}
// leaves standard input unread; {"ignoreEof": true} stays when the input ends. A script that ends
// without "exit" leaves the program running until its input ends, then it exits 0. While a file
// "hold-input" exists in the folder (a minute at most), no further frame is read.
// {"bridgeChannel": true} runs the mode through the bridge's own entry, input channel and session
// driver instead (see ScriptedBridgeModes.h); only "out" and "sleep" steps apply then.
//
// Text requests ("paste_text" with a "requestId") go unanswered, so that a script can answer
// them, unless the folder holds the file "text-answer": its first word, read as each request
// arrives, says how the stand-in answers it as the bridge does, with one "clipboard_result" in
// the generation it came in. "executed": carried out, but a text of more than 65536 UTF-8 bytes
// fails with "CLIPBOARD_UNAVAILABLE"; "refused": "DEVICE_NOT_CONNECTED" (the request belongs to
// a generation that is gone); "failed": "CLIPBOARD_UNAVAILABLE"; "silent": no answer. Each
// answer is recorded as {"answered": ...}.
#include "ScriptedBridgeModes.h"

#include "platform/environment.h"
#include "platform/standard_streams.h"
#include "protocol/BridgeFrameCodec.h"
#include "protocol/BridgeInputFrames.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

using nlohmann::json;

namespace {

std::mutex recordLock;
std::condition_variable framesChanged;
int framesDecoded = 0;
bool inputEnded = false;
std::ofstream record;
std::filesystem::path holdFile;
// The phone this bridge serves ("--udid U"): the frames of several phones' bridges share one
// record, so each says whose bridge read it.
std::string servedUdid;
// Like the bridge: frames of another generation than the last "ready" are dropped, and the first
// frame of each generation is acknowledged with the status "input_verified".
std::mutex outputLock;
std::int64_t generation = 0;
bool verified = false;

void writeEvent(const std::string& bytes)
{
    std::lock_guard lock(outputLock);
    platform::stdio::writeOutput(bytes);
}

void noteOutput(const std::string& text)
{
    const json event = json::parse(text, nullptr, false);
    if (event.is_object() && event.value("event", "") == "ready" && event.contains("generation")
        && event["generation"].is_number_integer()) {
        std::lock_guard lock(outputLock);
        generation = event["generation"].get<std::int64_t>();
        verified = false;
    }
}

// Whether the frame applies, acknowledging the first of its generation.
bool applies(const json& body)
{
    std::lock_guard lock(outputLock);
    if (!bridge::generationApplies(body, generation))
        return false;
    if (!verified) {
        verified = true;
        const json status{{"event", "status"}, {"code", "input_verified"},
                          {"message", "kind=" + bridge::frameKind(body) + " seq=" + body.value("seq", json(0)).dump()
                                          + " generation=" + std::to_string(generation)}};
        platform::stdio::writeOutput(status.dump() + "\n");
    }
    return true;
}

void recordLine(const json& line)
{
    std::lock_guard lock(recordLock);
    if (record.is_open())
        record << line.dump() << '\n' << std::flush;
}

std::filesystem::path answerFile;

std::string answerMode()
{
    std::ifstream file(answerFile);
    std::string word;
    file >> word;
    return word;
}

// The bridge's answer to a text request it took in, written once the request has run.
void answerTextRequest(const json& body)
{
    const auto requestId = body.find("requestId");
    if (bridge::frameKind(body) != "paste_text" || requestId == body.end() || requestId->is_null())
        return;
    constexpr std::size_t MaxTextBytes = 65536;
    const std::string mode = answerMode();
    if (mode != "executed" && mode != "refused" && mode != "failed")
        return;
    const bool tooLong = body.value("text", std::string()).size() > MaxTextBytes;
    json answer{{"event", "clipboard_result"}, {"requestId", *requestId}};
    {
        std::lock_guard lock(outputLock);
        answer["generation"] = generation;
    }
    answer["success"] = !tooLong && mode != "refused" && mode != "failed";
    if (mode == "refused")
        answer["code"] = "DEVICE_NOT_CONNECTED";
    else if (tooLong || mode == "failed")
        answer["code"] = "CLIPBOARD_UNAVAILABLE";
    writeEvent(answer.dump() + "\n");
    recordLine({{"answered", answer}});
}

bool readExactly(char* buffer, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const long n = platform::stdio::readInput(buffer + got, size - got);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The decoded form of one frame, as the bridge reads it.
json decoded(const json& body)
{
    const std::string kind = bridge::frameKind(body);
    if (kind == "keyboard_batch")
        return bridge::toJson(bridge::decodeKeyboardBatch(body));
    if (kind == "button_event")
        return bridge::toJson(bridge::decodeButtonEvent(body));
    if (kind == "paste_text")
        return json{{"kind", "paste_text"}, {"text", bridge::decodePasteText(body)}, {"requestId", body.value("requestId", "")}};
    return bridge::toJson(bridge::decodeTouchBatch(body));
}

// A test stops the reading to let the session's input back up, and lets it go on later.
void waitWhileHeld()
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code error;
    while (std::filesystem::exists(holdFile, error) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// A frame as read off standard input, before it is decoded and recorded.
struct ReadFrame {
    std::string body;
    std::int64_t readNs = 0;
    bool badLength = false;
    bool end = false;
};

std::mutex readLock;
std::condition_variable readChanged;
std::deque<ReadFrame> readQueue;

void pushRead(ReadFrame frame)
{
    std::lock_guard lock(readLock);
    readQueue.push_back(std::move(frame));
    readChanged.notify_one();
}

// Reads frames as the bridge's reader thread does and only stamps their read time: decoding and
// the record file (on disk, whose writes can stall) are the recorder's, so they never hold up
// the read of the next frame.
void readFrames()
{
    for (;;) {
        waitWhileHeld();
        std::array<std::uint8_t, bridge::FrameHeaderBytes> header{};
        if (!readExactly(reinterpret_cast<char*>(header.data()), header.size()))
            break;
        const std::uint32_t length = bridge::frameBodyLength(header);
        if (!bridge::isValidFrameBodyLength(length)) {
            pushRead({.body = {}, .readNs = 0, .badLength = true, .end = false});
            break;
        }
        std::string body(length, '\0');
        if (!readExactly(body.data(), body.size()))
            break;
        // The read time on the clock every process shares, for the input latency benchmark.
        const auto readNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch()).count();
        pushRead({.body = std::move(body), .readNs = readNs, .badLength = false, .end = false});
    }
    pushRead({.body = {}, .readNs = 0, .badLength = false, .end = true});
}

void recordFrames()
{
    for (;;) {
        ReadFrame next;
        {
            std::unique_lock lock(readLock);
            readChanged.wait(lock, [] { return !readQueue.empty(); });
            next = std::move(readQueue.front());
            readQueue.pop_front();
        }
        if (next.end)
            break;
        if (next.badLength) {
            recordLine({{"rejected", "bad_frame"}});
            continue;
        }
        json line;
        if (auto object = bridge::decodeFrameBody(next.body)) {
            try {
                line = {{"frame", decoded(*object)}, {"body", *object}, {"applied", applies(*object)}};
            } catch (const bridge::FrameRejected& rejected) {
                line = {{"rejected", rejected.what()}, {"body", *object}};
            }
        } else {
            line = {{"rejected", "bad_frame"}};
        }
        line["readNs"] = next.readNs;
        if (!servedUdid.empty())
            line["udid"] = servedUdid;
        recordLine(line);
        if (line.value("applied", false))
            answerTextRequest(line["body"]);
        std::lock_guard lock(recordLock);
        ++framesDecoded;
        framesChanged.notify_all();
    }
    std::lock_guard lock(recordLock);
    inputEnded = true;
    framesChanged.notify_all();
}

std::string variable(const char* name)
{
    return platform::env::get(name).value_or(std::string());
}

} // namespace

int main(int argc, char** argv)
{
    platform::stdio::ignoreBrokenPipe();
    const std::filesystem::path folder = variable("TAVRIN_STANDIN_FOLDER");
    std::string mode = argc > 1 ? argv[1] : "";
    mode.erase(0, mode.find_first_not_of('-'));
    // Bridges of several phones append to one record: each line goes out in one write.
    static std::vector<char> recordBuffer(std::size_t{4} << 20);
    record.rdbuf()->pubsetbuf(recordBuffer.data(), static_cast<std::streamsize>(recordBuffer.size()));
    record.open(folder / "record.jsonl", std::ios::app);
    holdFile = folder / "hold-input";
    answerFile = folder / "text-answer";
    json arguments = json::array();
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    json environment = json::object();
    for (const auto& [name, value] : platform::env::snapshot())
        environment[name] = value;
    recordLine({{"args", arguments}, {"cwd", std::filesystem::current_path().string()}, {"env", environment}});

    // A bridge started for one of several phones ("--udid U") plays "<mode>.U.script" when there is one.
    std::filesystem::path scriptFile = folder / (mode + ".script");
    for (int i = 1; i + 1 < argc; ++i) {
        std::error_code error;
        const std::filesystem::path own = folder / (mode + "." + argv[i + 1] + ".script");
        if (std::string_view(argv[i]) != "--udid")
            continue;
        servedUdid = argv[i + 1];
        if (std::filesystem::exists(own, error))
            scriptFile = own;
    }
    std::ifstream script(scriptFile);
    std::vector<json> steps;
    bool stopReading = false;
    bool ignoreEof = false;
    for (std::string text; std::getline(script, text);) {
        if (text.empty())
            continue;
        json step = json::parse(text);
        stopReading = stopReading || step.value("stopReading", false);
        ignoreEof = ignoreEof || step.value("ignoreEof", false);
        steps.push_back(std::move(step));
    }
    const bool bridgeChannel = std::any_of(steps.begin(), steps.end(), [](const json& step) { return step.value("bridgeChannel", false); });
    if (bridgeChannel) {
        record.close();
        return standin::runScriptedBridge(std::vector<std::string>(argv + 1, argv + argc), steps);
    }
    if (!stopReading) {
        std::thread(readFrames).detach();
        std::thread(recordFrames).detach();
    }

    for (const json& step : steps) {
        if (step.contains("out")) {
            noteOutput(step["out"].get<std::string>());
            writeEvent(step["out"].get<std::string>() + "\n");
        }
        if (step.contains("raw"))
            writeEvent(step["raw"].get<std::string>());
        if (step.contains("err"))
            platform::stdio::writeError(step["err"].get<std::string>());
        if (step.contains("sleep"))
            std::this_thread::sleep_for(std::chrono::milliseconds(step["sleep"].get<int>()));
        if (step.contains("frames")) {
            std::unique_lock lock(recordLock);
            framesChanged.wait_for(lock, std::chrono::seconds(10), [&] { return framesDecoded >= step["frames"].get<int>(); });
        }
        if (step.contains("exit"))
            std::_Exit(step["exit"].get<int>());
    }
    std::unique_lock lock(recordLock);
    // A stand-in whose session never ends it gives up after a minute, so a failed test leaves
    // no process behind.
    constexpr auto limit = std::chrono::seconds(60);
    if (stopReading || ignoreEof) {
        framesChanged.wait_for(lock, limit, [] { return false; });
        return 3;
    }
    if (!framesChanged.wait_for(lock, limit, [] { return inputEnded; }))
        return 3;
    record.close();
    return 0;
}
