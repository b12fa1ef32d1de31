// The viewer's start on a folder of 100,000 files and on one of 1,000: whole processes, from exec
// until the main window is exposed (the process then ends at once), beside `ls -f` of the same
// folder and an empty Qt window. The program is its own subject: run as `bench_start --window
// FOLDER` it starts the window as the viewer does; `--empty` shows an empty window.
#include <benchmark/benchmark.h>

#include <cstdio>

#if __has_include(<QApplication>)

#include <QApplication>
#include <QDeadlineTimer>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/unit1.h"
#include "app/unitabout.h"
#include "image/iebitmap.h"
#include "view/qtbitmap.h"

using namespace corvane;

namespace {

std::string gSelf;

// kFiles files named like a camera's, empty (the start reads names, not contents).
std::string MakeFolder(int files) {
    const std::string folder = "/tmp/corvane-bench-start-" + std::to_string(files);
    const std::string done = folder + "/.made";
    if (std::filesystem::exists(done)) return folder;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    char name[64];
    for (int i = 0; i < files; ++i) {
        if (i % 10 == 9)
            std::snprintf(name, sizeof name, "/holiday %d.jpeg", i);
        else if (i % 10 == 8)
            std::snprintf(name, sizeof name, "/notes %d.txt", i);
        else
            std::snprintf(name, sizeof name, "/IMG_%06d.JPG", i);
        close(open((folder + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
    close(open(done.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    return folder;
}

// Runs argv to its end with the output thrown away; seconds of wall time, or -1.
double RunProcess(const std::vector<std::string>& args) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::map<std::string, double>& Seconds() {
    static std::map<std::string, double> s;
    return s;
}

void TimeProcess(benchmark::State& state, const std::string& key, const std::vector<std::string>& args) {
    double total = 0;
    for (auto _ : state) {
        const double t = RunProcess(args);
        if (t < 0) return state.SkipWithError("the process failed");
        total += t;
        state.SetIterationTime(t);
    }
    Seconds()[key] = total / double(state.iterations());
}

void BM_LsF(benchmark::State& state) {
    const int files = int(state.range(0));
    TimeProcess(state, "ls" + std::to_string(files), {"ls", "-f", MakeFolder(files)});
}
BENCHMARK(BM_LsF)->Arg(1000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_EmptyWindow(benchmark::State& state) { TimeProcess(state, "empty", {gSelf, "--empty"}); }
BENCHMARK(BM_EmptyWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ViewerStart(benchmark::State& state) {
    const int files = int(state.range(0));
    TimeProcess(state, "start" + std::to_string(files), {gSelf, "--window", MakeFolder(files)});
}
BENCHMARK(BM_ViewerStart)->Arg(1000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Shows the window and ends the process as soon as it is exposed.
int ShowAndQuit(QWidget& window) {
    window.show();
    QDeadlineTimer deadline(30000);
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    std::fflush(stdout);
    _exit(deadline.hasExpired() ? 1 : 0);
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    gSelf = std::filesystem::canonical("/proc/self/exe").string();
    if (argc >= 2 && (std::strcmp(argv[1], "--window") == 0 || std::strcmp(argv[1], "--empty") == 0)) {
        QApplication app(argc, argv);
        if (std::strcmp(argv[1], "--empty") == 0) {
            QWidget empty;
            empty.resize(800, 491);
            return ShowAndQuit(empty);
        }
        QApplication::setApplicationName("Corvane");
        gIEPlatformBitmapFactory = IECreateQtPlatformBitmap;
        if (argc >= 3) TForm1::StartPath = argv[2];
        TForm1 form1;
        Form1 = &form1;
        TFormAbout formAbout(&form1);
        FormAbout = &formAbout;
        return ShowAndQuit(form1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto& s = Seconds();
    auto get = [&](const std::string& k) {
        auto it = s.find(k);
        return it == s.end() ? 0.0 : it->second;
    };
    for (int files : {1000, 100000}) {
        const std::string n = std::to_string(files);
        if (get("start" + n) <= 0) continue;
        const double base = get("ls" + n) + get("empty");
        std::printf("start on %d files: %.1f ms; ls -f %.1f ms + empty window %.1f ms; ratio %.2f (goal: %s)\n", files,
                    get("start" + n) * 1e3, get("ls" + n) * 1e3, get("empty") * 1e3,
                    base > 0 ? get("start" + n) / base : 0.0, files == 1000 ? "under 150 ms" : "ratio at most 2");
    }
    return 0;
}

#else
int main() {
    std::puts("bench_start: built without Qt");
    return 0;
}
#endif
