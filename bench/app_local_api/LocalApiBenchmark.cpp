// Requests a second through the local API on loopback, one connection each, from a client
// thread while the server answers on the main thread's event loop as on the GUI thread:
// /v1/status (yardstick 5000 a second), /v1/devices with 64 phones, and leased taps. And the
// screenshot route's time for a 1170×2532 picture (PNG at default compression; yardstick 160 ms).
#include "ApiBench.h"

#include "platform/environment.h"
#include "support/LoopbackHttp.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

using namespace tavrin::test;

namespace {

constexpr int batch = 200;

QCoreApplication& application()
{
    static TempDir home;
    static const bool isolated = [] {
        // The benchmark's key and settings stay out of the user's own folders.
        platform::env::set("XDG_CONFIG_HOME", (home / "config").string());
        platform::env::set("XDG_DATA_HOME", (home / "data").string());
        return true;
    }();
    (void)isolated;
    static int argc = 1;
    static char name[] = "local_api_benchmark";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Sends `count` requests, each on a new connection, while the event loop answers them; returns
// how many got a 200 and the seconds it took.
std::pair<int, double> run(quint16 port, const std::string& request, int count)
{
    std::atomic<bool> done{false};
    std::atomic<int> ok{0};
    QElapsedTimer clock;
    clock.start();
    std::thread client([&] {
        for (int i = 0; i < count; ++i)
            if (requestOnce(port, request, std::chrono::seconds(5)).rfind("HTTP/1.1 200 ", 0) == 0)
                ++ok;
        done = true;
    });
    while (!done && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    client.join();
    return {ok.load(), double(clock.nsecsElapsed()) / 1e9};
}

std::string request(const ApiBench& bench, const std::string& line, const std::string& extra = {},
                    const std::string& body = {})
{
    return line + " HTTP/1.1\r\nAuthorization: Bearer " + bench.api->apiKeyHint().toStdString() + "\r\n" + extra
        + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A batch of requests for each iteration, reported as requests answered a second beside the
// yardstick.
void measureBatches(benchmark::State& state, const ApiBench& bench, const std::string& message, double yardstick)
{
    int ok = 0;
    int sent = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto [answered, took] = run(bench.port, message, batch);
        ok += answered;
        sent += batch;
        seconds += took;
    }
    state.counters["requests_per_second"] = double(ok) / seconds;
    state.counters["yardstick_per_second"] = yardstick;
    if (ok != sent)
        state.SkipWithError("some requests were not answered 200");
}

void status(benchmark::State& state)
{
    application();
    ApiBench bench;
    const std::string get = request(bench, "GET /v1/status");
    measureBatches(state, bench, get, 5000);
}

void devicesOf64(benchmark::State& state)
{
    application();
    ApiBench bench;
    QVariantList phones;
    for (int n = 1; n <= 64; ++n)
        phones.append(usbPhone(QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')), phoneUdid(n)));
    bench.doubles.model.setDevices(phones);
    const std::string get = request(bench, "GET /v1/devices");
    measureBatches(state, bench, get, 5000);
}

void leasedTaps(benchmark::State& state)
{
    application();
    ApiBench bench;
    bench.api->setControlAllowed(true);
    bench.api->setLeaseSeconds(300);
    std::string token;
    {
        std::atomic<bool> done{false};
        std::string answer;
        std::thread client([&] {
            answer = requestOnce(bench.port, request(bench, "POST /v1/devices/001/lease", {}, "{}"));
            done = true;
        });
        QElapsedTimer clock;
        clock.start();
        while (!done && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        client.join();
        const auto body = QByteArray::fromStdString(answer.substr(answer.find("\r\n\r\n") + 4));
        token = QJsonDocument::fromJson(body).object().value(QStringLiteral("token")).toString().toStdString();
    }
    const std::string tap = request(bench, "POST /v1/devices/001/tap", "X-Control-Lease: " + token + "\r\n",
                                    R"({"x":0.5,"y":0.5})");
    measureBatches(state, bench, tap, 5000);
}

void screenshotOfAPhone(benchmark::State& state)
{
    application();
    ApiBench bench;
    QImage frame(1170, 2532, QImage::Format_RGB32);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            frame.setPixel(x, y, qRgb((x * 7) % 256, (y * 3) % 256, (x + y) % 256));
    bench.frames.setFrame(QStringLiteral("001"), frame);
    bench.projection.mirrored.insert(QStringLiteral("001"));
    const std::string get = request(bench, "GET /v1/devices/001/screenshot");
    double seconds = 0;
    int ok = 0, sent = 0;
    for (auto _ : state) {
        const auto [answered, took] = run(bench.port, get, 1);
        ok += answered;
        ++sent;
        seconds += took;
    }
    state.counters["milliseconds_per_screenshot"] = seconds * 1000 / sent;
    state.counters["yardstick_milliseconds"] = 160;
    if (ok != sent)
        state.SkipWithError("some screenshots were not answered 200");
}

} // namespace

BENCHMARK(status)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(devicesOf64)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(leasedTaps)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(screenshotOfAPhone)->Unit(benchmark::kMillisecond)->Iterations(5);
