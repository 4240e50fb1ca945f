// The baseline of the idle benchmark: one resident libcurl process that sends the requests the
// client sent, on the same rhythm, over one kept-alive connection (as the client's requests of
// an idle minute go, one after another), and reports the CPU it spent on each phase.
//
//   nimbrel-curl-replay SCHEDULE
//
// SCHEDULE, one item a line:
//   header TEXT                   a header sent with every request ("Authorization: OAuth …")
//   warmup URL                    fetched once before the first phase, not counted
//   phase NAME                    starts a phase; its offsets count from here
//   OFFSET_MS ENCODING URL        a GET at OFFSET_MS into the phase; ENCODING: the
//                                 Accept-Encoding the client sent ("-": none)
// It prints "phase NAME CPU_MS WALL_MS REQUESTS" at the end of each phase (the CPU of this
// process, user and system, between the phase's start and its last reply) and exits 1 when a
// request fails.

#include <curl/curl.h>

#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

timespec now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

double msBetween(const timespec &a, const timespec &b)
{
    return double(b.tv_sec - a.tv_sec) * 1000.0 + double(b.tv_nsec - a.tv_nsec) / 1e6;
}

void sleepUntil(const timespec &start, long long offsetMs)
{
    timespec at = start;
    at.tv_sec += offsetMs / 1000;
    at.tv_nsec += (offsetMs % 1000) * 1'000'000L;
    if (at.tv_nsec >= 1'000'000'000L) {
        at.tv_sec += 1;
        at.tv_nsec -= 1'000'000'000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

struct Request {
    long long offsetMs = 0;
    std::string encoding;
    std::string url;
};

struct Phase {
    std::string name;
    std::vector<Request> requests;
};

bool fetch(CURL *curl, const Request &request)
{
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, request.encoding.empty() ? nullptr : request.encoding.c_str());
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        std::fprintf(stderr, "%s: %s\n", request.url.c_str(), curl_easy_strerror(code));
        return false;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        std::fprintf(stderr, "%s: status %ld\n", request.url.c_str(), status);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SCHEDULE\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    std::vector<std::string> headers;
    std::vector<std::string> warmups;
    std::vector<Phase> phases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::istringstream words(line);
        std::string first;
        words >> first;
        std::string rest;
        std::getline(words >> std::ws, rest);
        if (first == "header") {
            headers.push_back(rest);
        } else if (first == "warmup") {
            warmups.push_back(rest);
        } else if (first == "phase") {
            phases.push_back({rest, {}});
        } else if (!phases.empty()) {
            Request request;
            request.offsetMs = std::stoll(first);
            std::istringstream more(rest);
            more >> request.encoding >> request.url;
            if (request.encoding == "-")
                request.encoding.clear();
            phases.back().requests.push_back(std::move(request));
        }
    }

    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL *curl = curl_easy_init();
    curl_slist *list = nullptr;
    for (const std::string &header : headers)
        list = curl_slist_append(list, header.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    bool ok = true;
    for (const std::string &url : warmups)
        ok = fetch(curl, Request{0, {}, url}) && ok;
    for (const Phase &phase : phases) {
        const timespec start = now();
        const double cpuStart = cpuMs();
        for (const Request &request : phase.requests) {
            sleepUntil(start, request.offsetMs);
            ok = fetch(curl, request) && ok;
        }
        std::printf("phase %s %.1f %.1f %zu\n", phase.name.c_str(), cpuMs() - cpuStart, msBetween(start, now()),
                    phase.requests.size());
        std::fflush(stdout);
    }
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    curl_global_cleanup();
    return ok ? 0 : 1;
}
