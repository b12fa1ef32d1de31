// The window's side of showing a large picture, in the window classes themselves (offscreen):
// selecting a 24-megapixel JPEG until both tables are filled and the window painted, beside the
// bare decode of the same file; giving back a 48-megapixel picture when the next file is chosen;
// and the preview's paint per frame at the fitted zoom, at 100 % and at 300 % while it scrolls;
// stepping through every folder of the sample corpus file by file, beside `identify` over the same
// files in one call.
#include <benchmark/benchmark.h>

#include <cstdio>

#if __has_include(<QApplication>)

#include <QApplication>
#include <QMouseEvent>
#include <QTableWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/unit1.h"
#include "browse/kfiledir.h"
#include "image/iebitmap.h"
#include "imageio/iecodecs.h"
#include "imageio/imageio.h"
#include "view/imageview.h"
#include "view/qtbitmap.h"

using namespace corvane;

namespace {

constexpr const char* kJpeg = "/tmp/corvane-bench-view/photo-24mp.jpg";

// A 6000 x 4000 photograph-like JPEG (shading and grain), made once with ImageMagick.
bool MakeJpeg() {
    if (std::filesystem::exists(kJpeg)) return true;
    std::filesystem::create_directories("/tmp/corvane-bench-view");
    const std::string cmd = std::string(
                                "convert -size 6000x4000 gradient:'#204060-#e0c080' -attenuate 0.25 "
                                "+noise Gaussian -quality 92 -sampling-factor 2x2 ") +
        kJpeg + ".part.jpg && mv " + kJpeg + ".part.jpg " + kJpeg;
    return std::system(cmd.c_str()) == 0 && std::filesystem::exists(kJpeg);
}

std::map<std::string, double>& Seconds() {
    static std::map<std::string, double> s;
    return s;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The reader alone: no view, no tables.
void BM_BareDecode(benchmark::State& state) {
    if (!MakeJpeg()) return state.SkipWithError("cannot make the JPEG file");
    TImageIO io;
    double total = 0;
    for (auto _ : state) {
        const double t0 = Now();
        io.LoadFromFile(kJpeg);
        const double t = Now() - t0;
        total += t;
        state.SetIterationTime(t);
    }
    Seconds()["decode"] = total / double(state.iterations());
}
BENCHMARK(BM_BareDecode)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The window of the selection benchmark; ended before the application object is.
std::unique_ptr<TForm1>& FormHolder() {
    static std::unique_ptr<TForm1> form;
    return form;
}

TForm1& Form() {
    std::unique_ptr<TForm1>& form = FormHolder();
    if (!form) {
        TForm1::StartPath = "/tmp/corvane-bench-view";
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        form->resize(1024, 700);
        form->show();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }
    return *form;
}

// What the user waits for after a click on the file: the load into the preview, the fit, both
// tables, and the window painted with it all.
void BM_SelectFlow(benchmark::State& state) {
    if (!MakeJpeg()) return state.SkipWithError("cannot make the JPEG file");
    TForm1& form = Form();
    form.FileListView1->SelectRow(0);
    QCoreApplication::processEvents();
    double total = 0;
    for (auto _ : state) {
        const double t0 = Now();
        form.FileListView1SelectItem();
        form.repaint();
        const double t = Now() - t0;
        total += t;
        state.SetIterationTime(t);
    }
    if (form.ImageView1->GetBitmap().GetWidth() != 6000) state.SkipWithError("the picture was not shown");
    Seconds()["select"] = total / double(state.iterations());
}
BENCHMARK(BM_SelectFlow)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Leaving a 48-megapixel picture: what the next selection pays before its own load starts.
void BM_Release48MP(benchmark::State& state) {
    TImageView view;
    TImageIO io(&view);
    TIEBitmap& image = *io.GetIEBitmap();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        image.Allocate(8000, 6000, ie24RGB);
        for (int y = 0; y < image.GetHeight(); ++y)
            std::memset(image.GetScanLine(y), y & 0xFF, size_t(image.GetRowLen()));
        view.Update();
        state.ResumeTiming();
        const double t0 = Now();
        image.Allocate(0, 0, image.GetPixelFormat());
        view.RemoveAlphaChannel();
        const double t = Now() - t0;
        total += t;
        state.SetIterationTime(t);
    }
    Seconds()["release48"] = total / double(state.iterations());
}
BENCHMARK(BM_Release48MP)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Paint time per frame of a 1024 x 700 preview of a 6000 x 4000 picture: each frame scrolls by a
// few pixels (a drag), so the shown part is computed anew every time. Arg: zoom in percent, 0 = fit,
// where each frame zooms a little about the fitted scale instead.
void BM_PaintFrame(benchmark::State& state) {
    TImageView view;
    view.resize(1024, 700);
    view.show();
    QCoreApplication::processEvents();
    TIEQtBitmap& raster = view.GetBitmap();
    raster.SetBitCount(24);
    raster.SetSize(6000, 4000);
    for (int y = 0; y < 4000; ++y) {
        uint8_t* row = raster.GetScanLine(y);
        for (int x = 0; x < 6000 * 3; ++x) row[x] = uint8_t((x * 7 + y * 3) ^ (x >> 5));
    }
    view.Update();
    if (state.range(0) == 0)
        view.Fit();
    else
        view.SetZoom(double(state.range(0)));
    view.repaint();
    const double fitZoom = view.GetZoom();
    const QPointF centre(512, 350);
    QMouseEvent press(QEvent::MouseButtonPress, centre, centre, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &press);
    int step = 0;
    double total = 0;
    for (auto _ : state) {
        const double dx = 40.0 * std::sin(step * 0.3), dy = 30.0 * std::cos(step * 0.2);
        ++step;
        const QPointF at = centre + QPointF(dx, dy);
        QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        const double t0 = Now();
        // The fitted picture cannot scroll: there each frame is a small zoom step about the fit.
        if (state.range(0) == 0)
            view.SetZoom(fitZoom * (1.0 + 0.05 * std::sin(step * 0.5)));
        else
            QCoreApplication::sendEvent(&view, &move);
        view.repaint();
        const double t = Now() - t0;
        total += t;
        state.SetIterationTime(t);
    }
    const double perFrame = total / double(state.iterations());
    state.counters["fps"] = 1.0 / perFrame;
    Seconds()["paint" + std::to_string(state.range(0))] = perFrame;
}
BENCHMARK(BM_PaintFrame)->Arg(0)->Arg(100)->Arg(300)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Counts the paints of one widget, to tell that a step was painted and not only computed.
class TPaintCounter : public QObject {
public:
    explicit TPaintCounter(QWidget* w) { w->installEventFilter(this); }
    int64_t Paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++Paints;
        return false;
    }
};

// Every folder of the sample corpus (outside broken/ and oracle/) opened in the window and each of
// its listed files selected in turn, as a user stepping through it with the arrow key: load, both
// tables, and the window painted as the event loop paints it after the step (the parts that
// changed). Arg: passes over the corpus, for the check that twice the files take twice the time.
// The same files then go through ImageMagick's `identify` in one call, the yardstick for many files
// in one process.
void BM_StepCorpus(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path corpus = CORVANE_CORPUS_DIR;
    if (!fs::is_directory(corpus)) return state.SkipWithError("no sample corpus");
    std::vector<std::string> folders;
    for (const auto& e : fs::recursive_directory_iterator(corpus)) {
        if (!e.is_directory()) continue;
        const std::string rel = fs::relative(e.path(), corpus).string();
        if (rel.rfind("broken", 0) == 0 || rel.rfind("oracle", 0) == 0) continue;
        folders.push_back(e.path().string() + "/");
    }
    std::sort(folders.begin(), folders.end());
    const int passes = int(state.range(0));
    TForm1& form = Form();
    const TPaintCounter previewPaints(form.ImageView1);
    const TPaintCounter specialPaints(form.SpecialInfoList->viewport());
    std::vector<std::string> stepped;
    double total = 0;
    int64_t steps = 0;
    for (auto _ : state) {
        stepped.clear();
        const double t0 = Now();
        for (int pass = 0; pass < passes; ++pass)
            for (const std::string& folder : folders) {
                form.OpenPath(folder);
                QCoreApplication::processEvents();
                const int rows = form.FileListView1->RowCount();
                for (int i = 0; i < rows; ++i) {
                    form.FileListView1->SelectRow(i);
                    // What the event loop does once the step returns to it: pending layouts, then
                    // the paint of every part that changed.
                    QCoreApplication::processEvents();
                    if (pass == 0) stepped.push_back(folder + form.FileListView1->ItemAt(i).Caption);
                    ++steps;
                }
            }
        const double t = Now() - t0;
        total += t;
        state.SetIterationTime(t);
    }
    if (previewPaints.Paints < steps || specialPaints.Paints < steps / 2)
        return state.SkipWithError("the steps were not painted");
    state.counters["files"] = double(stepped.size() * size_t(passes));
    if (passes != 1) {
        Seconds()["step" + std::to_string(passes)] = total / double(state.iterations());
        return;
    }
    Seconds()["step"] = total / double(state.iterations());
    Seconds()["stepfiles"] = double(stepped.size());
    const std::string list = "/tmp/corvane-bench-view/stepped.txt";
    fs::create_directories("/tmp/corvane-bench-view");
    {
        std::FILE* f = std::fopen(list.c_str(), "w");
        if (!f) return;
        for (const std::string& p : stepped) std::fprintf(f, "%s\n", p.c_str());
        std::fclose(f);
    }
    const std::string cmd = "tr '\\n' '\\0' <" + list + " | xargs -0 identify >/dev/null 2>&1";
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        const double t0 = Now();
        if (std::system(cmd.c_str()) == -1) return;
        runs.push_back(Now() - t0);
    }
    std::sort(runs.begin(), runs.end());
    Seconds()["identify"] = runs[runs.size() / 2];
}
BENCHMARK(BM_StepCorpus)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    gIEPlatformBitmapFactory = IECreateQtPlatformBitmap;
    IEInstallDefaultCodecs();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FormHolder().reset();
    Form1 = nullptr;
    const auto& s = Seconds();
    auto get = [&](const char* k) {
        auto it = s.find(k);
        return it == s.end() ? 0.0 : it->second;
    };
    if (get("decode") > 0 && get("select") > 0)
        std::printf("selection / bare decode: %.3f (goal at most 1.2)\n", get("select") / get("decode"));
    if (get("release48") > 0) std::printf("release of 48 MP: %.2f ms (goal well under 50)\n", get("release48") * 1e3);
    for (const char* k : {"paint0", "paint100", "paint300"})
        if (get(k) > 0) std::printf("%s: %.2f ms per frame, %.0f fps (goal 60)\n", k, get(k) * 1e3, 1.0 / get(k));
    if (get("step") > 0 && get("identify") > 0)
        std::printf(
            "stepping through %.0f corpus files: %.1f ms, identify over them %.1f ms, ratio %.2f (goal at most 1.0)\n",
            get("stepfiles"), get("step") * 1e3, get("identify") * 1e3, get("step") / get("identify"));
    if (get("step") > 0 && get("step2") > 0)
        std::printf("the corpus twice: %.1f ms, %.2f times once (goal 2.0)\n", get("step2") * 1e3,
                    get("step2") / get("step"));
    return 0;
}

#else
int main() {
    std::puts("bench_view: built without Qt");
    return 0;
}
#endif
