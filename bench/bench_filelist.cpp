// The file list over a folder of 100,000 files, made once per run under /tmp: opening it in owner-data
// mode beside `ls -f` and a bare readdir of the same folder, scrolling, the size sort and the refresh
// after one new file. The ratios the list must keep are printed after the run.
#include <benchmark/benchmark.h>

#include <cstdio>

#if __has_include(<QApplication>)

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QScrollBar>
#include <QWindow>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "browse/kfiledir.h"

using namespace corvane;

namespace {

constexpr int kFiles = 100000;

// Empty until MakeFolder has made the folder; RemoveFolder relies on that to know whether there is
// something to delete.
std::string& Folder() {
    static std::string folder;
    return folder;
}

// Names like a camera's and a few others, sizes from 0 to some kilobytes; written once per run.
bool MakeFolder() {
    char templ[] = "/tmp/corvane-bench-filelist-XXXXXX";
    if (!mkdtemp(templ)) return false;
    Folder() = templ;
    std::string data(4096, 'x');
    char name[64];
    for (int i = 0; i < kFiles; ++i) {
        // Nine names in ten look like IMG_000010.JPG; every tenth holds a space and a longer
        // extension, such as holiday 9.jpeg.
        if (i % 10 == 9)
            std::snprintf(name, sizeof name, "/holiday %d.jpeg", i);
        else
            std::snprintf(name, sizeof name, "/IMG_%06d.JPG", i);
        int fd = open((Folder() + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        // Sizes run from 0 to 4096, the length of data, and since 4097 and 7919 share no factor,
        // any 4097 files in a row all differ in size. File 1 gets 3822 bytes, file 2 gets 3547.
        size_t size = static_cast<size_t>((i * 7919) % 4097);
        // A short write counts as a failure too; main then deletes what was made so far.
        bool ok = write(fd, data.data(), size) == static_cast<ssize_t>(size);
        close(fd);
        if (!ok) return false;
    }
    return true;
}

void RemoveFolder() {
    std::error_code ec;
    if (!Folder().empty()) std::filesystem::remove_all(Folder(), ec);
}

// A list as the window has it: owner-data, read-only files shown, on screen.
struct TShownList {
    TFileListView List;
    TShownList() {
        List.SetVirtual(true);
        List.SetShowROFiles(true);
        List.resize(400, 600);
        List.show();
        // Painting starts once the window is exposed.
        QDeadlineTimer deadline(10000);
        // The native window may not exist yet, so its handle is tested first. After ten seconds
        // the wait is given up and the list is used as it is.
        while (!(List.windowHandle() && List.windowHandle()->isExposed()) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // One row is added for a partly visible one: 580 pixels of 20-pixel rows give 30. The lower
    // bound of 1 keeps the divisor positive even when Qt answers -1 for a missing row.
    int RowsShown() { return List.viewport()->height() / std::max(1, List.sizeHintForRow(0)) + 1; }
};

void BM_LsF(benchmark::State& state) {
    for (auto _ : state) {
        QProcess ls;
        ls.setStandardOutputFile(QProcess::nullDevice());
        ls.start("ls", {"-f", QString::fromStdString(Folder())});
        if (!ls.waitForFinished(60000) || ls.exitCode() != 0) state.SkipWithError("ls -f failed");
    }
}
BENCHMARK(BM_LsF)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Readdir(benchmark::State& state) {
    for (auto _ : state) {
        DIR* d = opendir(Folder().c_str());
        // The count takes in the two dot entries, so a full pass ends at kFiles + 2.
        int64_t n = 0;
        while (dirent* e = readdir(d)) n += e->d_name[0] != 0;
        closedir(d);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_Readdir)->Unit(benchmark::kMillisecond)->UseRealTime();

// From SetDirectory to the first rows painted.
void BM_OpenOwnerData(benchmark::State& state) {
    TShownList shown;
    for (auto _ : state) {
        shown.List.SetDirectory(Folder());
        // repaint paints at once, where update would wait for the event loop, so the first rows
        // fall inside the measured time.
        shown.List.viewport()->repaint();
        state.PauseTiming();
        if (shown.List.RowCount() != kFiles) state.SkipWithError("rows missing");
        shown.List.SetDirectory(std::string());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenOwnerData)->Unit(benchmark::kMillisecond)->UseRealTime();

// From one new file to the list having refreshed itself through its watcher.
void BM_RefreshAfterNewFile(benchmark::State& state) {
    TShownList shown;
    shown.List.SetDirectory(Folder());
    shown.List.viewport()->repaint();
    int made = 0;
    int64_t refreshes = 0;
    for (auto _ : state) {
        const int64_t before = TFileListView::Counters.Refreshes;
        const int expected = shown.List.RowCount() + 1;
        std::string path = Folder() + "/new " + std::to_string(made++) + ".jpg";
        close(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        QDeadlineTimer deadline(30000);
        // The list learns of the file through events, so the loop has to keep handling them; after
        // 30 seconds the run is reported as failed.
        while (shown.List.RowCount() != expected && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (shown.List.RowCount() != expected) state.SkipWithError("no refresh after a new file");
        shown.List.viewport()->repaint();
        refreshes += TFileListView::Counters.Refreshes - before;
    }
    // The average per file: 1 means one refresh for each new file, more means that a single file
    // caused several.
    state.counters["refreshes_per_file"] = benchmark::Counter(static_cast<double>(refreshes) / made);
    shown.List.SetDirectory(std::string());
    // The names start again at number 0 in each run, so leftover files would be reopened, add no
    // row and let the wait time out.
    for (int i = 0; i < made; ++i) unlink((Folder() + "/new " + std::to_string(i) + ".jpg").c_str());
}
BENCHMARK(BM_RefreshAfterNewFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RefreshViewDirect(benchmark::State& state) {
    TShownList shown;
    shown.List.SetDirectory(Folder());
    shown.List.viewport()->repaint();
    for (auto _ : state) {
        shown.List.RefreshView();
        shown.List.viewport()->repaint();
    }
}
BENCHMARK(BM_RefreshViewDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

// Scrolling to rows spread over the list: the rows shown are read, no others.
void BM_ScrollToRow(benchmark::State& state) {
    TShownList shown;
    shown.List.SetDirectory(Folder());
    shown.List.viewport()->repaint();
    const int rowsShown = shown.RowsShown();
    uint32_t seed = 12345;
    int64_t maxSizeReads = 0, maxIconLookups = 0;
    for (auto _ : state) {
        seed = seed * 1103515245u + 12345u;
        int row = static_cast<int>((seed >> 8) % kFiles);
        // A copy of the counters, so the differences below belong to this one scroll; the worst
        // scroll is kept, not the sum.
        TFileListCounters before = TFileListView::Counters;
        shown.List.scrollTo(shown.List.model()->index(row, 0), QAbstractItemView::PositionAtTop);
        shown.List.viewport()->repaint();
        maxSizeReads = std::max(maxSizeReads, TFileListView::Counters.SizeReads - before.SizeReads);
        maxIconLookups = std::max(maxIconLookups, TFileListView::Counters.IconLookups - before.IconLookups);
    }
    state.counters["rows_shown"] = rowsShown;
    state.counters["max_size_reads"] = static_cast<double>(maxSizeReads);
    state.counters["max_icon_lookups"] = static_cast<double>(maxIconLookups);
    if (maxSizeReads > rowsShown || maxIconLookups > rowsShown) state.SkipWithError("read more rows than shown");
}
BENCHMARK(BM_ScrollToRow)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The first click on "Size" reads every size once; the next click reads none.
void BM_SortBySize(benchmark::State& state) {
    int64_t firstReads = 0, secondReads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh list for each pass, as one that has sorted before already holds the sizes and
        // the first click would read none.
        auto shown = std::make_unique<TShownList>();
        shown->List.SetDirectory(Folder());
        int64_t before = TFileListView::Counters.SizeReads;
        state.ResumeTiming();
        shown->List.ColClick(1);
        shown->List.viewport()->repaint();
        state.PauseTiming();
        firstReads = TFileListView::Counters.SizeReads - before;
        before = TFileListView::Counters.SizeReads;
        shown->List.ColClick(1);
        secondReads = TFileListView::Counters.SizeReads - before;
        // Closing the window is kept out of the time as well; the clock must run again before the
        // pass ends.
        shown.reset();
        state.ResumeTiming();
    }
    state.counters["size_reads_first_click"] = static_cast<double>(firstReads);
    state.counters["size_reads_second_click"] = static_cast<double>(secondReads);
    // Looks at the counts of the last pass.
    if (firstReads != kFiles || secondReads != 0) state.SkipWithError("sizes read other than once each");
}
BENCHMARK(BM_SortBySize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Prints the console report, then the ratios the list must keep.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    TRatioReporter() : ConsoleReporter(OO_Tabular) {}
    // Keeps the time of each benchmark under its bare function name for Finalize. Times are in the
    // benchmark's own unit, so only those with the same unit may be divided; the ones compared
    // here all use milliseconds.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                fTimes[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // A benchmark left out by a filter has no time, and its ratio is skipped. A limit of 0
        // prints the ratio without a verdict. With 150 ms against 60 ms and a limit of 2.0, the
        // line shows 2.50 and OVER; the exit code does not change.
        auto ratio = [&](const char* a, const char* b, double limit) {
            if (!fTimes.count(a) || !fTimes.count(b)) return;
            double q = fTimes[a] / fTimes[b];
            if (limit > 0)
                std::printf("%-22s / %-16s = %5.2f (limit %.1f) %s\n", a, b, q, limit, q <= limit ? "ok" : "OVER");
            else
                std::printf("%-22s / %-16s = %5.2f\n", a, b, q);
        };
        ratio("BM_OpenOwnerData", "BM_LsF", 2.0);
        ratio("BM_RefreshAfterNewFile", "BM_OpenOwnerData", 1.0);
        ratio("BM_OpenOwnerData", "BM_Readdir", 0);
    }

private:
    std::map<std::string, double> fTimes;
};

} // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is created, which picks its platform then; offscreen needs
    // no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!MakeFolder()) {
        std::fprintf(stderr, "cannot make the folder of %d files under /tmp\n", kFiles);
        RemoveFolder();
        return 1;
    }
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    RemoveFolder();
    return 0;
}

#else

int main() {
    std::puts("bench_filelist needs the window library; built without it");
    return 0;
}

#endif
