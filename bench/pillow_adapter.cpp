// Pillow behind the benchmarks' adapter signatures: pillow_server.py in a
// /usr/bin/python3 process of its own, spoken to through two pipes. Each
// case's bytes cross the pipe once; every run after that is one request line,
// and Pillow's own clock times the work.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "adapters.h"
#include "pictures.h"

#ifndef ZK_BENCH_PILLOW_SERVER
#error "ZK_BENCH_PILLOW_SERVER names pillow_server.py"
#endif

namespace bench {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

struct Part {
    const char* key;
    const std::uint8_t* bytes;
    std::size_t size;
};

class PillowProcess {
public:
    static PillowProcess& Get() {
        static PillowProcess process;
        return process;
    }
    PillowProcess(const PillowProcess&) = delete;
    PillowProcess& operator=(const PillowProcess&) = delete;

    bool Running() const { return to_ != nullptr; }
    const std::string& Version() const { return version_; }
    double LastSeconds() const { return lastSeconds_; }

    // Whether Pillow holds the bytes of `caseName` already.
    bool Holds(const std::string& caseName) const { return Running() && held_ == caseName; }

    // The bytes of `caseName` held by Pillow, sent unless they already are.
    bool Hold(const std::string& caseName, const std::vector<Part>& parts) {
        if (!Running()) return false;
        if (held_ == caseName) return true;
        held_.clear();
        if (!Call("reset", nullptr)) return false;
        for (const Part& part : parts) {
            const std::string line =
                std::string("put ") + part.key + " " + std::to_string(part.size) + "\n";
            if (std::fputs(line.c_str(), to_) < 0 ||
                std::fwrite(part.bytes, 1, part.size, to_) != part.size || !Call("", nullptr))
                return false;
        }
        held_ = caseName;
        return true;
    }

    // Sends `request` (empty: only waits for the answer to what was sent);
    // true on "ok", with the answer's bytes in `reply` when it is given.
    bool Call(const std::string& request, std::vector<std::uint8_t>* reply) {
        if (!Running()) return false;
        if (!request.empty() && std::fputs((request + "\n").c_str(), to_) < 0) return Stop();
        if (std::fflush(to_) != 0) return Stop();
        char line[512];
        if (std::fgets(line, sizeof line, from_) == nullptr) return Stop();
        double seconds = 0;
        std::size_t size = 0;
        if (std::sscanf(line, "ok %lf %zu", &seconds, &size) != 2) {
            std::fprintf(stderr, "tga_bench: Pillow: %s", line);
            return false;
        }
        std::vector<std::uint8_t> bytes(size);
        if (size != 0 && std::fread(bytes.data(), 1, size, from_) != size) return Stop();
        lastSeconds_ = seconds;
        if (reply != nullptr) *reply = std::move(bytes);
        return true;
    }

private:
    PillowProcess() {
        // A Pillow that dies must not take the benchmarks with it.
        signal(SIGPIPE, SIG_IGN);
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0) return;
        if (pipe(fromChild) != 0) {
            close(toChild[0]);
            close(toChild[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[0]);
            close(toChild[1]);
            close(fromChild[0]);
            close(fromChild[1]);
            execl(kPython, kPython, ZK_BENCH_PILLOW_SERVER, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        if (pid_ < 0) {
            close(toChild[1]);
            close(fromChild[0]);
            return;
        }
        to_ = fdopen(toChild[1], "wb");
        from_ = fdopen(fromChild[0], "rb");
        char line[256];
        if (to_ == nullptr || from_ == nullptr || std::fgets(line, sizeof line, from_) == nullptr ||
            std::string(line).rfind("ready ", 0) != 0) {
            Stop();
            return;
        }
        version_ = std::string(line + 6);
        if (!version_.empty() && version_.back() == '\n') version_.pop_back();
    }

    ~PillowProcess() { Stop(); }

    // Ends the conversation; the process ends when its input does.
    bool Stop() {
        if (to_ != nullptr) std::fclose(to_);
        if (from_ != nullptr) std::fclose(from_);
        to_ = nullptr;
        from_ = nullptr;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return false;
    }

    pid_t pid_ = -1;
    std::FILE* to_ = nullptr;
    std::FILE* from_ = nullptr;
    std::string version_;
    std::string held_;
    double lastSeconds_ = 0;
};

// Pillow's mode for the picture, and the pixel bytes it takes.
std::pair<const char*, const std::uint8_t*> ModeAndPixels(const EncodeInput& in) {
    if (in.picture->IsColorMapped()) return {"P", in.picture->pixels.data()};
    switch (in.channels) {
    case 1: return {"L", in.picture->pixels.data()};
    case 4: return {"RGBA", in.rgb};
    default: return {"RGB", in.rgb};
    }
}

}  // namespace

bool HavePillow() { return PillowProcess::Get().Running(); }

std::string PillowVersion() {
    return HavePillow() ? PillowProcess::Get().Version() : std::string("not found");
}

double PillowSeconds() { return PillowProcess::Get().LastSeconds(); }

bool PillowDecode(const std::uint8_t* file, std::size_t size, Output& out) {
    PillowProcess& pillow = PillowProcess::Get();
    if (!pillow.Hold(out.caseName, {{"file", file, size}})) return false;
    return pillow.Call(out.keep != nullptr ? "decode file 1" : "decode file 0", out.keep);
}

bool PillowEncode(const EncodeInput& in, EncodeOutput& out) {
    PillowProcess& pillow = PillowProcess::Get();
    const auto [mode, pixels] = ModeAndPixels(in);
    const bool hasPalette = !in.picture->palette.empty();
    // The pixels and the palette are made ready and sent on the case's first run only.
    if (!pillow.Holds(in.caseName)) {
        const std::size_t pixelBytes = static_cast<std::size_t>(in.width) *
                                       static_cast<std::size_t>(in.height) *
                                       static_cast<std::size_t>(in.picture->bytesPerPixel);
        // Pillow's palettes are red, green, blue; the picture's blue first.
        std::vector<std::uint8_t> palette = in.picture->palette;
        for (std::size_t i = 0; i + 2 < palette.size(); i += 3)
            std::swap(palette[i], palette[i + 2]);
        std::vector<Part> parts = {{"pixels", pixels, pixelBytes}};
        if (hasPalette) parts.push_back({"palette", palette.data(), palette.size()});
        if (!pillow.Hold(in.caseName, parts)) return false;
    }
    const std::string request = std::string("encode pixels ") + mode + " " +
                                std::to_string(in.width) + " " + std::to_string(in.height) +
                                (hasPalette ? " palette" : " -") +
                                (out.keep != nullptr ? " 1" : " 0");
    return pillow.Call(request, out.keep);
}

}  // namespace bench
