// Print jobs on the private print server, for tests that print: a queue of the test process's own (the
// pass-through PPD on a file device, so the printed PDF can be read back), its jobs and their attributes.
// Header-only: its users link libcups through the printing library.
#pragma once

#include "platform/files.h"
#include "platform/imaging/image_files.h"
#include "platform/tool_runner.h"
#include "tests/support/test_support.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace print_jobs {

// A queue of this process alone on the private server: other test programs print to the same server.
class OwnQueue {
public:
    explicit OwnQueue(const std::string& prefix)
        : name_(prefix + "-" + std::to_string(::getpid())),
          output_(std::filesystem::path(std::getenv("PELLOR_CUPS_DIR")) / "output" / (name_ + ".out")) {
        const std::filesystem::path ppd = std::filesystem::path(std::getenv("PELLOR_CUPS_DIR")) / "ppd/pellor-test.ppd";
        const auto added = platform::runTool(
            {"lpadmin", "-p", name_, "-E", "-v", "file://" + output_.string(), "-P", ppd.string(), "-D", name_});
        EXPECT_TRUE(added.succeeded()) << added.standardError;
    }
    ~OwnQueue() {
        (void)platform::runTool({"cancel", "-a", name_});
        (void)platform::runTool({"lpadmin", "-x", name_});
        std::filesystem::remove(output_);
    }
    OwnQueue(const OwnQueue&) = delete;
    OwnQueue& operator=(const OwnQueue&) = delete;

    const std::string& name() const { return name_; }
    // The document the device received, once complete (empty after about ten seconds without one).
    std::string printedDocument() const {
        std::string printed;
        for (int attempt = 0; attempt < 100 && printed.find("%%EOF") == std::string::npos; ++attempt) {
            if (std::filesystem::exists(output_)) {
                std::ifstream in(output_, std::ios::binary);
                std::ostringstream bytes;
                bytes << in.rdbuf();
                printed = bytes.str();
            }
            if (printed.find("%%EOF") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return printed;
    }

private:
    std::string name_;
    std::filesystem::path output_;
};

// A print server of the test's own on a free loopback port (tests/support/cups-test-server, with its queue
// "pellor-test"), for tests that stop or kill it: doing that to the shared one would hold up every other test.
class PrivateServer {
public:
    PrivateServer() : folder_("pellor-own-cups"), port_(freePort()) {
        platform::ToolOptions options;
        options.timeout = std::chrono::seconds(60);
        const auto started = platform::runTool({"bash", script().string(), "start", dir().string(),
                                                std::to_string(port_)},
                                               options);
        EXPECT_TRUE(started.succeeded()) << started.standardError;
        if (started.succeeded()) pid_ = std::stoi(testing_support::readText(dir() / "cupsd.pid"));
    }
    ~PrivateServer() { stop(); }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool running() const { return pid_ > 0; }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    pid_t pid() const { return pid_; }
    // Ends the server (nothing when it already ended); its port then refuses connections.
    void stop() {
        if (pid_ <= 0) return;
        (void)platform::runTool({"bash", script().string(), "stop", dir().string()});
        pid_ = 0;
    }

    // A port nobody listens on at the moment.
    static int freePort() {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = 0;
        if (listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        if (listener >= 0) ::close(listener);
        return port;
    }

private:
    static std::filesystem::path script() {
        return testing_support::fixturesDir().parent_path() / "support" / "cups-test-server";
    }
    std::filesystem::path dir() const { return folder_.path() / "cups"; }

    platform::TemporaryDirectory folder_;
    int port_;
    pid_t pid_ = 0;
};

// The ids of every job the queue has had, finished ones too.
inline std::vector<int> jobIds(const std::string& queue) {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    std::vector<int> ids;
    for (int i = 0; i < count; ++i) ids.push_back(jobs[i].id);
    cupsFreeJobs(count, jobs);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Waits for the job to end; its final state.
inline ipp_jstate_t waitForJob(const std::string& queue, int jobId) {
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    for (int attempt = 0; attempt < 300 && state < IPP_JSTATE_CANCELED; ++attempt) {
        cups_job_t* jobs = nullptr;
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
        for (int i = 0; i < n; ++i)
            if (jobs[i].id == jobId) state = jobs[i].state;
        cupsFreeJobs(n, jobs);
        if (state < IPP_JSTATE_CANCELED) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return state;
}

// Every attribute of a job, as text.
inline std::map<std::string, std::string> jobAttributes(int jobId) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    std::map<std::string, std::string> out;
    for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        if (!ippGetName(a)) continue;
        char value[1024];
        ippAttributeString(a, value, sizeof value);
        out[ippGetName(a)] = value;
    }
    ippDelete(response);
    return out;
}

// `pdfimages -list` of a file: one entry per image (width, height, colour, channels, bits per component, object
// number, x and y ppi).
struct ListedImage {
    int width = 0, height = 0;
    std::string color;
    int components = 0;
    int bitsPerComponent = 0;
    int object = 0;
    int xppi = 0, yppi = 0;
    bool interpolated = false;
};
inline std::vector<ListedImage> listImages(const std::filesystem::path& pdf) {
    const auto list = platform::runTool({"pdfimages", "-list", pdf.string()});
    EXPECT_TRUE(list.succeeded()) << list.standardError;
    std::istringstream lines(list.standardOutput);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    std::vector<ListedImage> images;
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string page, num, type, enc, interp, id;
        ListedImage image;
        fields >> page >> num >> type >> image.width >> image.height >> image.color >> image.components >>
            image.bitsPerComponent >> enc >> interp >> image.object >> id >> image.xppi >> image.yppi;
        image.interpolated = interp == "yes";
        if (fields) images.push_back(image);
    }
    return images;
}

// The pixels of a printed PDF as its embedded page bands, top to bottom: each image's samples as the file holds
// them (its stream decoded by qpdf), gray or RGB, 8 or 16 bits. The images' own samples, not a converter's
// rendering of them: pdfimages' PNG and TIFF output turn a 16-bit sample of 65535 into 0.
inline std::vector<imaging::Image> printedBands(const std::string& pdfText, const std::filesystem::path& folder,
                                                const std::string& name) {
    const auto pdf = folder / (name + ".pdf");
    testing_support::writeText(pdf, pdfText);
    std::vector<imaging::Image> bands;
    for (const ListedImage& listed : listImages(pdf)) {
        const auto stream = platform::runTool(
            {"qpdf", "--show-object=" + std::to_string(listed.object), "--filtered-stream-data", pdf.string()});
        EXPECT_TRUE(stream.succeeded()) << stream.standardError;
        const bool gray = listed.components == 1;
        const bool sixteen = listed.bitsPerComponent == 16;
        EXPECT_TRUE(listed.components == 1 || listed.components == 3) << listed.color;
        EXPECT_TRUE(listed.bitsPerComponent == 8 || sixteen) << listed.bitsPerComponent;
        const imaging::PixelFormat format = gray ? (sixteen ? imaging::PixelFormat::gray16() : imaging::PixelFormat::gray8())
                                                 : (sixteen ? imaging::PixelFormat::rgb16() : imaging::PixelFormat::rgb8());
        auto image = imaging::Image::create(listed.width, listed.height, format);
        if (!image) continue;
        const std::size_t rowBytes = static_cast<std::size_t>(listed.width) * static_cast<std::size_t>(listed.components) *
                                     (sixteen ? 2 : 1);
        const std::string& data = stream.standardOutput;
        EXPECT_EQ(data.size(), rowBytes * static_cast<std::size_t>(listed.height)) << "object " << listed.object;
        if (data.size() < rowBytes * static_cast<std::size_t>(listed.height)) continue;
        for (int y = 0; y < listed.height; ++y) {
            const auto* in = reinterpret_cast<const std::uint8_t*>(data.data()) + rowBytes * static_cast<std::size_t>(y);
            if (!sixteen) {
                std::memcpy(image->row(y), in, rowBytes);
                continue;
            }
            auto* out = image->rowAs<std::uint16_t>(y);
            for (std::size_t i = 0; i < rowBytes / 2; ++i)
                out[i] = static_cast<std::uint16_t>(in[2 * i] << 8 | in[2 * i + 1]);  // PDF samples are big-endian
        }
        bands.push_back(std::move(*image));
    }
    return bands;
}

// Pixels that differ between two printed pages (every pixel of a band the other lacks counts), and the count.
inline std::pair<std::int64_t, std::int64_t> differingPixels(const std::vector<imaging::Image>& a,
                                                             const std::vector<imaging::Image>& b) {
    std::int64_t differ = 0, total = 0;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const imaging::Image* x = i < a.size() ? &a[i] : nullptr;
        const imaging::Image* y = i < b.size() ? &b[i] : nullptr;
        const std::int64_t pixels = static_cast<std::int64_t>((x ? x : y)->width()) * (x ? x : y)->height();
        total += pixels;
        if (!x || !y || x->width() != y->width() || x->height() != y->height() ||
            !(x->format() == y->format())) {
            differ += pixels;
            continue;
        }
        const std::size_t bytesPerPixel = x->rowBytes() / static_cast<std::size_t>(x->width());
        for (int row = 0; row < x->height(); ++row)
            for (int column = 0; column < x->width(); ++column)
                if (std::memcmp(x->row(row) + column * bytesPerPixel, y->row(row) + column * bytesPerPixel,
                                bytesPerPixel) != 0)
                    ++differ;
    }
    return {differ, total};
}

}  // namespace print_jobs
